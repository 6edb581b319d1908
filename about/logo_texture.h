// The About window's pictures: RGBA PNG decoding, Lanczos3 fitting into a box, and the upload.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "about/window_context.h"

namespace corvane {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // unpremultiplied RGBA, top row first
};

// First image of a PNG as 8-bit RGBA (opaque alpha when the PNG has none); none when it does
// not decode or is larger than 8192 x 8192.
std::optional<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> bytes);

// The size of an image fitted into a box keeping its aspect ratio: each side scaled by the
// smaller ratio, rounded to nearest, at least 1.
std::pair<std::uint32_t, std::uint32_t> fit_within(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t box_width, std::uint32_t box_height);

// Separable Lanczos3 scaling of every channel to width x height (both at least 1).
RgbaImage resize_lanczos3(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

// Decodes, fits into width x height (no resampling when the image already has that size) and
// uploads under `name`; none when decoding or the upload fails.
std::optional<UiTexture> load_logo_texture(std::string_view name, std::span<const std::uint8_t> png,
                                           std::uint32_t width, std::uint32_t height, const WindowContext& ctx);

}  // namespace corvane
