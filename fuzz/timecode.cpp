// Parses arbitrary text as a timecode at a rate taken from the input, and checks that
// formatting a parsed count and parsing it again gives the count back.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "timecode/timecode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  std::uint32_t num, den;
  std::memcpy(&num, data, 4);
  std::memcpy(&den, data + 4, 4);
  const bool df = data[8] & 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 9), size - 9);
  const auto frames = corvane::timecode_to_frames(text, num, den, df);
  const std::uint32_t rounded = corvane::rounded_frame_rate(num, den);
  // The round trip holds within the supported range: rates of at least 1, no 64-bit overflow.
  if (frames && rounded >= 1 && *frames < (1ull << 40) && rounded < 100000) {
    const auto back = corvane::timecode_to_frames(corvane::frames_to_timecode(*frames, num, den, df), num, den, df);
    if (back != frames) __builtin_trap();
  }
  return 0;
}
