// Textures in the current OpenGL context. A handle's owner deletes its texture; the App and the
// About window hold the handles and go before the context does.
#pragma once

#include <span>
#include <string_view>

#include "about/window_context.h"
#include "app/ui/ui_context.h"

namespace corvane {

class GlTextureFactory final : public TextureFactory {
 public:
  GlTextureFactory();

  std::optional<TextureHandle> make_rgb_texture(std::string_view name, std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> rgb) override;
  std::uint32_t max_texture_side() const override { return max_side_; }

  // An RGBA texture for the About window's pictures.
  std::optional<UiTexture> make_rgba_texture(std::string_view name, std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> rgba);

 private:
  std::uint32_t max_side_ = 0;
};

}  // namespace corvane
