// The user-interface values that the application state holds.
#pragma once

#include <cstdint>
#include <memory>

namespace corvane {

enum class ViewMode : std::uint8_t {
  TimelineEditList = 0,
  GroupsSets = 1,
  Compare = 2,
  IdtColourManagement = 3,
};

enum class SetsDisplay : std::uint8_t { Lightbox = 0, List = 1 };

// A GPU texture made from a thumbnail by the GUI platform. The handle owns the texture: the
// last copy to go frees it, so handles live on the UI thread only and never enter a job
// snapshot. `id` is what the renderer draws (an ImTextureID).
struct TextureHandle {
  std::uint64_t id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<const void> owner;

  friend bool operator==(const TextureHandle& a, const TextureHandle& b) { return a.id == b.id; }
};

}  // namespace corvane
