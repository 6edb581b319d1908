// The inferred camera source of one shot, as the camera workflow receives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

struct ShotSourceDetection {
  std::string clip_name;
  std::optional<std::string> file_path;
  std::optional<std::string> camera;     // first word of the label of a confident answer
  std::optional<std::string> transform;  // the inferred input transform
  std::optional<std::string> label;
  std::optional<std::string> reason;  // first reason of the best candidate
  std::optional<std::string> status;  // why the shot was not analysed, or what is doubtful
  std::uint64_t shot_index = 0;       // 0-based position in the working EDL
  float confidence = 0.0f;
  bool ambiguous = false;  // no single best source was found

  friend bool operator==(const ShotSourceDetection&, const ShotSourceDetection&) = default;
};

using ShotSourceInfo = ShotSourceDetection;

}  // namespace corvane
