/*
 * Converts between frame counts and timecode text at a rational frame rate. Every path first
 * reduces the rate to whole frames per second with rounded_frame_rate and then asks
 * drop_frame_in_force whether drop-frame counting applies, so the text's separator never decides
 * it. Formatting and counting use the same per-minute constants from drop_frame_constants, which
 * keeps the two directions consistent.
 */
#include "timecode/timecode.h"

#include <cmath>
#include <cstdio>

#include "util/text.h"

namespace corvane {

std::uint32_t rounded_frame_rate(std::uint32_t fps_num, std::uint32_t fps_den) noexcept {
  if (fps_den == 0) return 0;  // outside the supported range; never divide by zero
  const double rounded = std::round(static_cast<double>(fps_num) / static_cast<double>(fps_den));
  if (!(rounded > 0.0)) return 0;
  if (rounded >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(rounded);
}

bool drop_frame_in_force(std::uint32_t rounded_rate, bool drop_frame) noexcept {
  // So 30, 60 and 120 can drop, while 24, 25 and 0 never do.
  return drop_frame && rounded_rate != 0 && rounded_rate % 30 == 0;
}

namespace {

// Drop-frame constants for a rounded rate r = 30k: labels dropped per minute, frames in a
// dropping minute, frames in ten minutes. Unsigned arithmetic throughout, so counts beyond
// the supported range wrap instead of being undefined.
struct DropFrame {
  std::uint64_t d;
  std::uint64_t f1;
  std::uint64_t f10;
};

DropFrame drop_frame_constants(std::uint64_t r) noexcept {
  const std::uint64_t d = r / 15;  // 2 labels per 30 frames per second
  // At r = 30: d = 2, f1 = 1798, f10 = 17982; at r = 60: d = 4, f1 = 3596, f10 = 35964.
  return {d, 60 * r - d, 600 * r - 9 * d};
}

void append_field(std::string& out, std::uint64_t value) {
  char buffer[24];
  // %02 pads to two digits but never truncates, so hours of 100 or more print in full.
  const int n = std::snprintf(buffer, sizeof buffer, "%02llu", static_cast<unsigned long long>(value));
  out.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace

std::string frames_to_timecode(std::uint64_t frames, std::uint32_t fps_num, std::uint32_t fps_den,
                               bool drop_frame) {
  const std::uint32_t rounded = rounded_frame_rate(fps_num, fps_den);
  // A rate of 0 becomes 1 only for the divisions; df still sees the unclamped 0, so it is never
  // drop frame.
  const std::uint64_t r = rounded < 1 ? 1 : rounded;
  const bool df = drop_frame_in_force(rounded, drop_frame);

  std::uint64_t hours, minutes, seconds, ff;
  if (df) {
    const DropFrame c = drop_frame_constants(r);
    const std::uint64_t blocks = frames / c.f10;
    const std::uint64_t rest = frames % c.f10;
    // Adds back the labels skipped in earlier ten-minute blocks; 17982 at r = 30 gives label
    // 18000, shown as 00:10:00;00.
    std::uint64_t label = frames + 9 * c.d * blocks;
    // The first minute of a block is d frames longer than f1, so rest - d counts the whole
    // dropping minutes passed. At r = 30, frame 1800 gives rest 1800 and label 1800 + 2 = 1802,
    // shown as 00:01:00;02.
    if (rest > c.d) label += c.d * ((rest - c.d) / c.f1);
    ff = label % r;
    seconds = (label / r) % 60;
    minutes = (label / (60 * r)) % 60;
    hours = label / (3600 * r);
  } else {
    const std::uint64_t total_seconds = frames / r;
    ff = frames % r;
    hours = total_seconds / 3600;
    minutes = (total_seconds % 3600) / 60;
    seconds = total_seconds % 60;
  }

  std::string text;
  text.reserve(12);
  append_field(text, hours);
  text.push_back(':');
  append_field(text, minutes);
  text.push_back(':');
  append_field(text, seconds);
  text.push_back(df ? ';' : ':');
  append_field(text, ff);
  return text;
}

std::optional<TimecodeFields> parse_timecode_fields(std::string_view text) noexcept {
  std::uint64_t fields[4];
  std::size_t count = 0;
  std::size_t start = 0;
  // Pieces after the fourth are ignored and not checked.
  for (std::size_t i = 0; i <= text.size() && count < 4; ++i) {
    // Letting i reach text.size() treats the end of the text as a final separator, and ':' and ';'
    // are interchangeable.
    if (i == text.size() || text[i] == ':' || text[i] == ';') {
      const auto value = parse_u64_decimal(text.substr(start, i - start));
      if (!value) return std::nullopt;
      fields[count++] = *value;
      start = i + 1;
    }
  }
  if (count < 4) return std::nullopt;
  return TimecodeFields{fields[0], fields[1], fields[2], fields[3]};
}

std::uint64_t timecode_fields_to_frames(const TimecodeFields& f, std::uint32_t fps_num,
                                        std::uint32_t fps_den, bool drop_frame) noexcept {
  return timecode_fields_to_frames_at(f, rounded_frame_rate(fps_num, fps_den), drop_frame);
}

std::uint64_t timecode_fields_to_frames_at(const TimecodeFields& f, std::uint32_t rounded_rate,
                                           bool drop_frame) noexcept {
  // A rounded rate of 0 is used as it is here, so only the frames field counts.
  const std::uint64_t r = rounded_rate;
  if (drop_frame_in_force(rounded_rate, drop_frame)) {
    const DropFrame c = drop_frame_constants(r);
    const std::uint64_t total_minutes = 60 * f.hours + f.minutes;
    // A dropping minute m of a block starts at frame m * f1 + d and its labels start at d, so the
    // d terms cancel: 00:01:00;02 at r = 30 gives 2 + 1798 = 1800. A dropped label such as
    // 00:01:00;00 gives 1798, the same as 00:00:59;28.
    return f.frames + f.seconds * r + (total_minutes % 10) * c.f1 + (total_minutes / 10) * c.f10;
  }
  return (3600 * f.hours + 60 * f.minutes + f.seconds) * r + f.frames;
}

std::optional<std::uint64_t> timecode_to_frames(std::string_view text, std::uint32_t fps_num,
                                                std::uint32_t fps_den, bool drop_frame) noexcept {
  const auto fields = parse_timecode_fields(text);
  if (!fields) return std::nullopt;
  return timecode_fields_to_frames(*fields, fps_num, fps_den, drop_frame);
}

}  // namespace corvane
