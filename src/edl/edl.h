// The EDL reader and writer: a small CMX 3600 dialect of video cut events, with comment
// lines that carry the exact frame rate and resolution so the writer's files read back as
// they were written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "util/core_types.h"
#include "util/result.h"

namespace corvane {

// Reads the video events of an EDL file with its frame rate, drop-frame flag and, when the
// file says so, resolution. A given override replaces the rate and flag, and the width and
// height where it has them.
Result<EdlData> read_edl(const std::filesystem::path& path,
                         const std::optional<TimelineSettings>& override_settings = std::nullopt);

// Writes one video cut per event, in the given order, creating or truncating the file.
Result<void> write_edl(const std::filesystem::path& path, const std::vector<SyntheticEdlEvent>& events,
                       std::uint32_t fps_num, std::uint32_t fps_den, bool drop_frame,
                       std::optional<std::uint32_t> width, std::optional<std::uint32_t> height);

// The rate a decimal frame-rate value stands for: an NTSC rate (n × 1000 / 1001) when the
// value lies within 0.02 of one, else the value rounded; both clamped to 1..240.
struct FrameRate {
  std::uint32_t num;
  std::uint32_t den;
  friend bool operator==(const FrameRate&, const FrameRate&) = default;
};
FrameRate frame_rate_from_decimal(double value) noexcept;

}  // namespace corvane
