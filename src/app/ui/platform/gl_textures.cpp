/*
 * Uploads 8-bit RGB or RGBA pixel buffers as linear-filtered, edge-clamped 2D textures in the
 * current OpenGL context and hands them out behind shared owners. Both make_ methods first check
 * the sides against the limit the constructor read once and the buffer length against the sides,
 * then call upload, which clears earlier GL errors, uploads, and gives null if any GL error
 * followed. A texture is deleted when its last owner goes, so owners have to go while the context
 * is still current.
 */
#include "app/ui/platform/gl_textures.h"

#include <GL/gl.h>

#include <memory>
#include <string>

namespace corvane {
namespace {

// The texture and the name it was made under, kept for diagnostics.
struct GlTexture {
  GLuint id = 0;
  std::string name;
  // glDeleteTextures skips the name 0, so a texture whose generation never happened deletes
  // nothing.
  ~GlTexture() { glDeleteTextures(1, &id); }
};

std::shared_ptr<const GlTexture> upload(std::string_view name, std::uint32_t width, std::uint32_t height,
                                        GLenum format, const std::uint8_t* pixels) {
  // Drains errors left by earlier GL calls, so the single check after glTexImage2D sees only this
  // upload's errors.
  while (glGetError() != GL_NO_ERROR) {
  }
  // Made before glGenTextures, so any early return of null still runs the destructor and deletes
  // the generated name.
  auto texture = std::make_shared<GlTexture>();
  texture->name = std::string(name);
  glGenTextures(1, &texture->id);
  glBindTexture(GL_TEXTURE_2D, texture->id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Rows of RGB pictures are not 4-byte aligned in general.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // A row length of 0 means each row is exactly `width` pixels, tightly packed together with the
  // alignment of 1.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // The stored format is always RGBA8; `format` only says how the source bytes are laid out,
  // GL_RGB or GL_RGBA.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, format,
               GL_UNSIGNED_BYTE, pixels);
  // Puts back OpenGL's initial unpack alignment of 4 for any later upload that expects it.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Returning null drops the only owner, which deletes the texture.
  if (glGetError() != GL_NO_ERROR) return nullptr;
  return texture;
}

}  // namespace

GlTextureFactory::GlTextureFactory() {
  GLint side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  // When the query gives no positive size, 2048 is assumed.
  max_side_ = side > 0 ? static_cast<std::uint32_t>(side) : 2048u;
}

std::optional<TextureHandle> GlTextureFactory::make_rgb_texture(std::string_view name, std::uint32_t width,
                                                                std::uint32_t height, std::span<const std::uint8_t> rgb) {
  // The product is taken in 64 bits after the sides are bounded; a 1920 by 1080 picture needs
  // exactly 6,220,800 bytes, and one byte more or less is refused.
  if (width == 0 || height == 0 || width > max_side_ || height > max_side_ ||
      rgb.size() != std::uint64_t{width} * height * 3) {
    return std::nullopt;
  }
  // Sampled from an RGB source, the alpha is 1: the picture is opaque.
  auto texture = upload(name, width, height, GL_RGB, rgb.data());
  if (!texture) return std::nullopt;
  return TextureHandle{texture->id, width, height, texture};
}

std::optional<UiTexture> GlTextureFactory::make_rgba_texture(std::string_view name, std::uint32_t width,
                                                             std::uint32_t height, std::span<const std::uint8_t> rgba) {
  if (width == 0 || height == 0 || width > max_side_ || height > max_side_ ||
      rgba.size() != std::uint64_t{width} * height * 4) {
    return std::nullopt;
  }
  auto texture = upload(name, width, height, GL_RGBA, rgba.data());
  if (!texture) return std::nullopt;
  // The GL name goes through uintptr_t to become Dear ImGui's texture id; the owner is passed on
  // with const removed.
  return UiTexture{std::string(name), reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture->id)), width,
                   height, std::const_pointer_cast<GlTexture>(texture)};
}

}  // namespace corvane
