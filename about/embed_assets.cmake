# Writes OUTPUT, a C++ source defining the functions of assets.h from the asset files.
function(corvane_embed_bytes var path)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" len)
  math(EXPR count "${len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" body "${body}")
  set(${var} "{\n${body}\n}" PARENT_SCOPE)
  set(${var}_size ${count} PARENT_SCOPE)
endfunction()

corvane_embed_bytes(icon ${ASSET_DIR}/icon.png)
corvane_embed_bytes(logo ${ASSET_DIR}/logo.png)
corvane_embed_bytes(licences ${ASSET_DIR}/third_party_licenses.txt)
file(WRITE ${OUTPUT}.tmp "// Generated from about/assets by embed_assets.cmake.
#include \"about/assets.h\"

namespace corvane {
namespace {
const std::uint8_t kIcon[${icon_size}] = ${icon};
const std::uint8_t kLogo[${logo_size}] = ${logo};
const char kLicences[${licences_size}] = ${licences};
}  // namespace

std::span<const std::uint8_t> embedded_icon_png() { return kIcon; }
std::span<const std::uint8_t> embedded_logo_png() { return kLogo; }
std::string_view third_party_license_text() { return std::string_view(kLicences, sizeof kLicences); }

}  // namespace corvane
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
