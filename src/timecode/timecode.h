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

// The frame count of a timecode text, or none when it does not read as one.
std::optional<std::uint64_t> timecode_to_frames(std::string_view text, std::uint32_t fps_num,
                                                std::uint32_t fps_den, bool drop_frame) noexcept;

}  // namespace corvane
