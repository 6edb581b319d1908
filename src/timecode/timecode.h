// Frame counts and timecode text at a rational frame rate, with SMPTE drop-frame counting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// numerator / denominator rounded half away from zero, clamped to 0..4294967295; a zero
// denominator or a NaN quotient gives 0.
std::uint32_t rounded_frame_rate(std::uint32_t fps_num, std::uint32_t fps_den) noexcept;

// True when the flag asks for drop frame and the rounded rate is a non-zero multiple of 30.
bool drop_frame_in_force(std::uint32_t rounded_rate, bool drop_frame) noexcept;

// "HH:MM:SS:FF", or "HH:MM:SS;FF" when drop frame is in force; hours are not wrapped.
std::string frames_to_timecode(std::uint64_t frames, std::uint32_t fps_num, std::uint32_t fps_den,
                               bool drop_frame);

// The four fields of a timecode text, read but not yet counted at a rate.
struct TimecodeFields {
  std::uint64_t hours = 0;
  std::uint64_t minutes = 0;
  std::uint64_t seconds = 0;
  std::uint64_t frames = 0;
};

// Splits at every ":" and ";" and reads the first four pieces; none when there are fewer
// or one of them is not an unsigned decimal number.
std::optional<TimecodeFields> parse_timecode_fields(std::string_view text) noexcept;

// The frame count of read fields at a rate; no field is range-checked.
std::uint64_t timecode_fields_to_frames(const TimecodeFields& fields, std::uint32_t fps_num,
                                        std::uint32_t fps_den, bool drop_frame) noexcept;

// The same at an already rounded rate (rounded_frame_rate), for loops over many fields.
std::uint64_t timecode_fields_to_frames_at(const TimecodeFields& fields, std::uint32_t rounded_rate,
                                           bool drop_frame) noexcept;

// The frame count of a timecode text, or none when it does not read as one.
std::optional<std::uint64_t> timecode_to_frames(std::string_view text, std::uint32_t fps_num,
                                                std::uint32_t fps_den, bool drop_frame) noexcept;

}  // namespace corvane
