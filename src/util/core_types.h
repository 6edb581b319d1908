// Records shared by the media analysis core and the subsystems built on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// One video event of an EDL, in frames at the EDL's rate from 00:00:00:00.
struct EdlEvent {
  std::uint64_t rec_in = 0;
  std::uint64_t rec_out = 0;
  std::uint64_t src_in = 0;
  std::uint64_t src_out = 0;
  std::optional<std::string> clip_name;

  friend bool operator==(const EdlEvent&, const EdlEvent&) = default;
};

// One timeline's EDL.
struct EdlData {
  std::uint32_t fps_num = 24;
  std::uint32_t fps_den = 1;
  std::optional<bool> drop_frame;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::vector<EdlEvent> events;

  friend bool operator==(const EdlData&, const EdlData&) = default;
};

// One event handed to the EDL writer.
struct SyntheticEdlEvent {
  std::uint64_t rec_in = 0;
  std::uint64_t rec_out = 0;
  std::uint64_t src_in = 0;
  std::uint64_t src_out = 0;
  std::string reel;

  friend bool operator==(const SyntheticEdlEvent&, const SyntheticEdlEvent&) = default;
};

// What a Resolve timeline says about its format.
struct TimelineSettings {
  std::optional<std::uint32_t> width;   // absent when unreadable or 0
  std::optional<std::uint32_t> height;  // same rule
  std::uint32_t fps_num = 24;
  std::uint32_t fps_den = 1;
  bool drop_frame = false;

  friend bool operator==(const TimelineSettings&, const TimelineSettings&) = default;
};

// An 8-bit RGB picture, rows from the top, three bytes per pixel, nothing between rows.
struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  friend bool operator==(const RgbImage&, const RgbImage&) = default;
};

// The two perceptual hashes of one shot's picture. Stored jobs may hold hashes of any
// length, so both are plain byte strings.
struct HashPair {
  std::vector<std::uint8_t> gradient_hash;         // 32 bytes when computed here
  std::vector<std::uint8_t> double_gradient_hash;  // 18 bytes when computed here

  friend bool operator==(const HashPair&, const HashPair&) = default;
};

// The colour management of a project or timeline.
enum class ColorWorkflow : std::uint8_t { Aces = 0, Rcmv2 = 1, Other = 2, Unknown = 3 };

// The link mode of the SDI video-monitor output.
enum class SdiLinkMode : std::uint8_t { Single = 0, Dual = 1, Quad = 2 };

}  // namespace corvane
