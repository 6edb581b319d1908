// XMP packet extraction, the pull reader and the reference reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "media_source/infer.h"
#include "media_source/ingredients.h"
#include "media_source/xml_pull.h"
#include "media_source/xmp.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  corvane::XmlPullReader reader(bytes);
  for (;;) {
    auto event = reader.next();
    // The loop ends at the End event or as soon as next() yields no event, so malformed input
    // stops the scan; every attribute's raw value on the way goes through xml_unescape.
    if (!event || event->kind == corvane::XmlEventKind::End) break;
    for (const auto& attribute : event->attributes) (void)corvane::xml_unescape(attribute.raw_value);
  }

  corvane::AtomWalkState state;
  corvane::extract_xmp_packets_from_bytes(bytes, state);
  // The whole input is appended as a lossy UTF-8 packet, so the reference parser sees arbitrary
  // text even when extraction finds no packet.
  state.xmp_packets.push_back(corvane::utf8_lossy(bytes));
  const corvane::MediaScan scan = corvane::parse_xmp_references(state.xmp_packets);
  (void)corvane::ingredient_identity_keys_for_range(std::string("/clip.mov"), scan,
                                                    std::make_pair(std::int64_t{0}, std::int64_t{100}),
                                                    24000, 1001);
  // Each identity key the scan reports is fed back into the selection, so every key it returns
  // gets looked up again.
  for (const auto& key : scan.ingredient_identity_keys) {
    (void)corvane::select_ingredients_by_identity(scan, key);
  }
  (void)corvane::infer_media_source(corvane::utf8_lossy(bytes.substr(0, 256)), std::nullopt, scan,
                                    corvane::ColorWorkflow::Aces);
  return 0;
}
