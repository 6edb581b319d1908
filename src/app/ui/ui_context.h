// UiContext: what the frame function and the panels need beside the App and Dear ImGui: the
// window facilities, texture uploads, the action calls, the registered fonts, and the few
// things the interface remembers between frames that are no part of the App.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "about/window_context.h"
#include "app/ui/action_calls.h"
#include "app/ui/ui_types.h"
#include "app/ui/window.h"

namespace corvane {

// Makes textures. The platform uploads to the GPU; tests and benchmarks count.
class TextureFactory {
 public:
  virtual ~TextureFactory() = default;
  // An opaque texture from 8-bit RGB pixels, top row first, width x height x 3 bytes, with
  // linear filtering, clamped edges and no mipmaps; none when it cannot be made.
  virtual std::optional<TextureHandle> make_rgb_texture(std::string_view name, std::uint32_t width,
                                                        std::uint32_t height, std::span<const std::uint8_t> rgb) = 0;
  // The largest texture side the GPU takes.
  virtual std::uint32_t max_texture_side() const = 0;
};

// The fonts registered at start; the atlas's default font where one could not be loaded.
struct UiFonts {
  ImFont* regular = nullptr;
  ImFont* strong = nullptr;
  ImFont* mono = nullptr;
  ImFont* heading = nullptr;
  ImFont* small_italic = nullptr;  // badges beside a name
  ImFont* title = nullptr;         // the program's name in the About window
};

// The picture buffers of one shot that could not be made into a texture. A buffer is tried
// again once it was replaced (the model only replaces picture bytes whole).
struct FailedThumb {
  std::weak_ptr<const std::vector<std::uint8_t>> raw;
  std::weak_ptr<const std::vector<std::uint8_t>> png;
};

// Which thumbnail list: the working timeline, the Primary, or timeline slot s.
enum class ThumbListKind : std::uint8_t { Secondary, Primary, Slot };
using ThumbListKey = std::pair<ThumbListKind, std::size_t>;

struct UiMemory {
  std::map<ThumbListKey, std::vector<std::optional<FailedThumb>>> failed_thumbs;
  float toolbar_height = 0.0f;  // measured in the previous frame
};

struct UiContext {
  Window& window;
  TextureFactory& textures;
  const ActionCalls& actions;
  WindowContext about;  // the About and update windows' view of the platform
  UiFonts fonts;
  bool command_is_super = false;  // the command modifier is Cmd (macOS), not Ctrl
  UiMemory memory;
};

}  // namespace corvane
