// Generated stills for the benchmarks: gradients, shapes and film-like grain.
#pragma once

#include <cstdint>
#include <random>

#include "util/core_types.h"

namespace corvane::bench {

// Each seed picks one disc on a gradient background and its own grain, so the same seed always
// gives the same image.
inline RgbImage grainy_scene(std::uint32_t w, std::uint32_t h, unsigned seed) {
  std::mt19937 rng(seed);
  // The radius lies from w/6 to w/3 - 1; at w = 1920 that is 320 to 639 pixels.
  const std::uint32_t cx = rng() % w, cy = rng() % h, r = w / 6 + rng() % (w / 6);
  const int tint = int(rng() % 120);
  RgbImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
  // The grain has its own generator, so the per-pixel draws do not shift the disc's position,
  // radius or tint.
  std::minstd_rand grain(seed);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Signed 64-bit differences keep pixels left of or above the centre from wrapping.
      const std::int64_t dx = std::int64_t(x) - cx, dy = std::int64_t(y) - cy;
      const bool disc = dx * dx + dy * dy < std::int64_t(r) * r;
      // The grain lies from -4 to +4 and is added to all three channels of the pixel.
      const int n = int(grain() % 9) - 4;
      int c[3] = {disc ? 210 : int(x * 180 / w) + tint / 2, int(y * 160 / h) + 40, disc ? 60 : 200 - tint};
      std::uint8_t* p = &img.pixels[(std::size_t{y} * w + x) * 3];
      for (int k = 0; k < 3; ++k) p[k] = std::uint8_t(std::clamp(c[k] + n, 0, 255));
    }
  return img;
}

}  // namespace corvane::bench
