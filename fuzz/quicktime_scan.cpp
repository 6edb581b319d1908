// Atom walk over arbitrary bytes standing in for a media file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "media_source/ingredients.h"
#include "media_source/quicktime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  corvane::MemoryMediaReader reader(bytes);
  const corvane::MediaScan scan = corvane::scan_media_reader(reader, size, "fuzz.mov");
  (void)corvane::format_ingredient_summary(scan);
  // A file that claims more bytes than it has: reads past the end must fail cleanly.
  corvane::MemoryMediaReader short_reader(bytes);
  (void)corvane::scan_media_reader(short_reader, size + 4096, "fuzz.mov");
  return 0;
}
