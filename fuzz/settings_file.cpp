// The settings reader on arbitrary bytes: it must never crash or hang, and whatever it
// accepts must, normalised as loading does and written again, read back to the same record.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/persistence/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = corvane::parse_app_settings(text);
  if (!parsed) return 0;
  corvane::normalize_app_settings(*parsed);
  const std::string written = corvane::format_app_settings(*parsed);
  auto again = corvane::parse_app_settings(written);
  if (!again) std::abort();  // the writer produced a file the reader refuses
  corvane::normalize_app_settings(*again);
  if (!(*again == *parsed)) std::abort();
  return 0;
}
