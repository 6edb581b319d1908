// The inferred camera source of one shot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

struct ShotSourceInfo {
  std::string clip_name;
  std::optional<std::string> camera;
  std::optional<std::string> transform;  // the inferred input transform
  std::optional<std::string> source;
  std::uint64_t shot_index = 0;  // index in the working timeline
  bool ambiguous = false;        // no single best source was found
};

}  // namespace corvane
