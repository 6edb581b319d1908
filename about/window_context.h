// What the About and update windows need of the GUI platform beside ImGui itself: texture
// uploads, opening addresses, repaint requests and the fonts the program registered. Drawing
// goes through ImGui only, so the windows run the same without a GPU renderer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

namespace corvane {

// A texture made by the platform; dropping the last copy of `owner` frees it.
struct UiTexture {
  std::string name;
  ImTextureID id = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<void> owner;
};

using TextureUpload = std::function<std::optional<UiTexture>(
    std::string_view name, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba)>;
using UrlOpener = std::function<void(std::string_view address)>;

// Hands the address to the desktop's default handler (xdg-open, started without a shell) and
// returns at once; failures are ignored.
void open_url(std::string_view address);

struct WindowContext {
  TextureUpload upload_texture;         // unpremultiplied RGBA, linear filtering
  UrlOpener open_url = corvane::open_url;
  std::function<void()> request_repaint;  // asked for while a busy animation shows
  ImFont* strong_font = nullptr;        // bold text; the current font when absent
  ImFont* title_font = nullptr;         // 22-point bold; the strong font when absent
};

}  // namespace corvane
