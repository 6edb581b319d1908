// Pictures a colour assistant would call the same shot must hash near each other, and
// different shots far apart.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "app/actions/image/image.h"
#include "similarity/hash.h"
#include "support/pictures.h"

namespace corvane {
namespace {

using test::make_image;

// 640 x 360 matches the 0.5625 aspect that the hashing crops to, so the originals are not cropped.
constexpr std::uint32_t kW = 640, kH = 360;

// Smooth random texture: bilinear interpolation of a coarse random grid.
struct ValueNoise {
  static constexpr int kCells = 6;
  // One extra row and column give the right and bottom neighbours of the last cell: x below kW
  // keeps fx below 6, so x0 + 1 is at most 6.
  int grid[kCells + 2][kCells + 2];
  explicit ValueNoise(unsigned seed) {
    std::mt19937 r(seed);
    for (auto& row : grid)
      for (int& v : row) v = int(r() % 256);
  }
  int operator()(double x, double y) const {
    // Maps the frame onto a 6 x 6 cell grid; x = 320 gives fx = 3 and tx = 0, exactly a grid
    // value.
    const double fx = x * kCells / kW, fy = y * kCells / kH;
    const int x0 = int(fx), y0 = int(fy);
    const double tx = fx - x0, ty = fy - y0;
    const double top = grid[y0][x0] * (1 - tx) + grid[y0][x0 + 1] * tx;
    const double bottom = grid[y0 + 1][x0] * (1 - tx) + grid[y0 + 1][x0 + 1] * tx;
    return int(top * (1 - ty) + bottom * ty);
  }
};

// Real footage has no perfectly flat edge lines; a gentle shading keeps the scenes' edges from
// being trimmed as borders.
RgbImage shaded(const std::function<std::array<int, 3>(std::uint32_t, std::uint32_t)>& px) {
  return make_image(kW, kH, [&](auto x, auto y) {
    auto c = px(x, y);
    // Integer division gives -50 at the top-left corner, rising to +48 at the bottom-right.
    const int shade = int(x * 50 / kW + y * 50 / kH) - 50;
    for (int& v : c) v += shade;
    return c;
  });
}

std::vector<RgbImage> scenes() {
  using P = std::array<int, 3>;
  // One grain generator runs through all scenes, so each scene's grain depends on the scenes built
  // before it.
  std::mt19937 grain(9);
  auto n = [&] { return int(grain() % 7) - 3; };
  std::vector<RgbImage> s;
  s.push_back(shaded([&](auto x, auto y) {  // gradient with a disc on the left
    const double d = std::hypot(double(x) - 160, double(y) - 180);
    return d < 80 ? P{230 + n(), 200, 40} : P{int(x * 255 / kW) + n(), 90, 120};
  }));
  s.push_back(shaded([&](auto x, auto y) {  // vertical gradient, block on the right
    return (x > 420 && x < 580 && y > 60 && y < 300) ? P{20, 30 + n(), 200} : P{80, int(y * 255 / kH) + n(), 60};
  }));
  s.push_back(shaded([&](auto x, auto y) {  // radial falloff
    const double d = std::hypot(double(x) - 320, double(y) - 180);
    const int v = 255 - int(std::min(255.0, d * 1.2));
    return P{v + n(), v + n(), v / 2};
  }));
  s.push_back(shaded([&](auto x, auto) {  // vertical stripes
    const int v = (x / 80) % 2 ? 210 : 50;
    return P{v + n(), v, v};
  }));
  s.push_back(shaded([&](auto x, auto y) {  // large checkerboard
    const int v = ((x / 160) + (y / 120)) % 2 ? 200 : 40;
    return P{v, v + n(), 100};
  }));
  // Two seeds give two different smooth textures, making nine scenes in all.
  for (unsigned seed : {3u, 4u}) {
    const ValueNoise noise(seed);
    s.push_back(shaded([&](auto x, auto y) {  // smooth textures
      const int v = noise(x, y);
      return P{v + n(), v, 255 - v};
    }));
  }
  s.push_back(shaded([&](auto x, auto y) {  // horizon: bright sky, dark ground, a tower
    if (x > 300 && x < 340 && y > 80) return P{30, 30, 30};
    return y < 200 ? P{150, 190 + n(), 240} : P{60 + n(), 80, 40};
  }));
  s.push_back(shaded([&](auto x, auto y) {  // two discs on dark ground
    const bool a = std::hypot(double(x) - 200, double(y) - 120) < 70;
    const bool b = std::hypot(double(x) - 470, double(y) - 250) < 90;
    return a || b ? P{240, 240 + n(), 220} : P{15 + n(), 15, 25};
  }));
  return s;
}

RgbImage brighter(const RgbImage& img, int by) {
  RgbImage out = img;
  // Clamps at 255, so bright areas saturate rather than wrap.
  for (auto& p : out.pixels) p = std::uint8_t(std::min(255, p + by));
  return out;
}

RgbImage grainier(const RgbImage& img, int amplitude) {
  // A fixed seed gives the same grain on every call.
  std::mt19937 rng(77);
  RgbImage out = img;
  for (auto& p : out.pixels) p = std::uint8_t(std::clamp(p + int(rng() % (2 * amplitude + 1)) - amplitude, 0, 255));
  return out;
}

RgbImage letterboxed(const RgbImage& img, std::uint32_t bar) {
  return make_image(img.width, img.height + 2 * bar, [&](auto x, auto y) {
    // Adds bar rows above and below, giving 640 x 480; the trim must remove them to find the
    // original frame.
    if (y < bar || y >= img.height + bar) return std::array<int, 3>{0, 0, 0};
    const auto* p = &img.pixels[(std::size_t(y - bar) * img.width + x) * 3];
    return std::array<int, 3>{p[0], p[1], p[2]};
  });
}

TEST(HashQuality, VariantsOfAShotAreNearerToItThanToAnyOtherShot) {
  const std::vector<RgbImage> originals = scenes();
  std::vector<SharedBytes> pngs;
  for (const auto& img : originals) pngs.push_back(*encode_png_rgb(img));
  // The originals' own hashes are the references each variant is measured against.
  const auto reference = hash_image_batch({}, pngs, 0, 0, 0.5625f, pngs.size());

  struct Variant {
    const char* name;
    RgbImage (*make)(const RgbImage&);
  };
  const Variant variants[] = {
      {"re-encoded", [](const RgbImage& i) { return *decode_png_bytes(*encode_png_rgb(i)); }},
      {"scaled to 94%", [](const RgbImage& i) { return *scale_rgb_area(i, 602, 339); }},
      {"scaled down to a thumbnail", [](const RgbImage& i) { return *scale_rgb_area(i, 256, 144); }},
      {"brighter", [](const RgbImage& i) { return brighter(i, 12); }},
      {"letterboxed", [](const RgbImage& i) { return letterboxed(i, 60); }},
      {"with fresh grain", [](const RgbImage& i) { return grainier(i, 8); }},
  };
  for (const Variant& v : variants) {
    std::vector<SharedBytes> variant_pngs;
    for (const auto& img : originals) variant_pngs.push_back(*encode_png_rgb(v.make(img)));
    const auto hashed = hash_image_batch({}, variant_pngs, 0, 0, 0.5625f, variant_pngs.size());
    for (std::size_t i = 0; i < originals.size(); ++i) {
      ASSERT_TRUE(hashed[i].has_value());
      const float own = hash_pair_distance(*hashed[i], *reference[i]);
      for (std::size_t j = 0; j < originals.size(); ++j) {
        if (j == i) continue;
        // The check is strict: a tie with another scene fails.
        EXPECT_LT(own, hash_pair_distance(*hashed[i], *reference[j]))
            << v.name << " of scene " << i << " is nearer to scene " << j;
      }
      // Beyond being nearest, a variant must lie within 8.0 of its own reference.
      EXPECT_LE(own, 8.0f) << v.name << " of scene " << i;
    }
  }
}

}  // namespace
}  // namespace corvane
