// The user-interface values that the application state holds.
#pragma once

#include <cstdint>

namespace corvane {

enum class ViewMode : std::uint8_t {
  TimelineEditList = 0,
  GroupsSets = 1,
  Compare = 2,
  IdtColourManagement = 3,
};

enum class SetsDisplay : std::uint8_t { Lightbox = 0, List = 1 };

// A GPU texture made from a thumbnail by the GUI platform.
struct TextureHandle {
  std::uint64_t id = 0;
  friend bool operator==(const TextureHandle&, const TextureHandle&) = default;
};

}  // namespace corvane
