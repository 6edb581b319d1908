// Pictures made in code for the image and hash tests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "util/core_types.h"

namespace corvane::test {

using PixelFn = std::function<std::array<int, 3>(std::uint32_t x, std::uint32_t y)>;

// A width x height picture whose pixel (x, y) is px(x, y), each channel clamped to 0..255.
inline RgbImage make_image(std::uint32_t width, std::uint32_t height, const PixelFn& px) {
  RgbImage img{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto c = px(x, y);
      for (int k = 0; k < 3; ++k)
        img.pixels[(static_cast<std::size_t>(y) * width + x) * 3 + k] =
            static_cast<std::uint8_t>(c[k] < 0 ? 0 : c[k] > 255 ? 255 : c[k]);
    }
  return img;
}

inline RgbImage uniform(std::uint32_t width, std::uint32_t height, int r, int g, int b) {
  return make_image(width, height, [&](auto, auto) { return std::array<int, 3>{r, g, b}; });
}

}  // namespace corvane::test
