// Frozen choices of the hash facility. Saved jobs store hash bytes and compare them with hashes
// computed later, so none of this may change; the golden tests pin it.
//
//  1. Grey: integer luma Y = (77 R + 150 G + 29 B + 128) >> 8, taken at full size before any
//     resampling. A picture with no pixels (or fewer bytes than width x height x 3) hashes as
//     a uniform one: all bits 0.
//  2. Resampling: separable Lanczos3, L(x) = sinc(x) sinc(x / 3) for |x| < 3, else 0. Per axis,
//     scale = src / dst and f = max(scale, 1) (the kernel widens when shrinking, so every
//     source pixel counts); output i is centred on c = (i + 0.5) scale; its taps are the source
//     pixels j with |j + 0.5 - c| < 3 f inside the picture (a truncated window, no clamped
//     repeats), weighted L((j + 0.5 - c) / f). Weights are computed in double, normalised to sum
//     1, then stored as float. If a window's weights do not sum above 0 the nearest pixel is
//     taken alone.
//  3. Pass order: the vertical pass first (grey rows to thumbnail rows, source rows added in
//     increasing order), then the horizontal pass, in float, with no rounding between passes;
//     additions run in increasing source index.
//  4. The thumbnail is quantised to 0..255 as floor(v + 0.5), clamped, before any comparison,
//     so flat areas give stable bits.
//  5. A bit is 1 when the left pixel is strictly darker than its right neighbour (the upper
//     pixel strictly darker than the lower one for vertical comparisons); equal pixels give 0.
//  6. Packing: comparison k sets bit (k & 7) of byte k >> 3 (least significant bit first).
//     Gradient: 17 x 16 thumbnail, k = row * 16 + column. Double gradient: 9 x 9 thumbnail,
//     first the horizontal comparisons k = row * 8 + column, then the vertical ones
//     k = 72 + row * 9 + column (row against row + 1).
#include "similarity/image_hash.h"

#include "similarity/lanczos3.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane {
namespace {

constexpr std::uint32_t kGradientWidth = 17;
constexpr std::uint32_t kGradientHeight = 16;
constexpr std::uint32_t kDoubleSide = 9;

double lanczos3(double x) {
  if (x == 0.0) return 1.0;
  if (x <= -3.0 || x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

}  // namespace

AxisTaps lanczos3_taps(std::uint32_t src, std::uint32_t dst) {
  AxisTaps taps;
  const double scale = static_cast<double>(src) / static_cast<double>(dst);
  const double f = std::max(scale, 1.0);
  const double support = 3.0 * f;
  std::vector<double> raw;
  for (std::uint32_t i = 0; i < dst; ++i) {
    const double c = (static_cast<double>(i) + 0.5) * scale;
    const double lo_edge = std::floor(c - support);
    const double hi_edge = std::ceil(c + support);
    const std::uint32_t lo = lo_edge < 0.0 ? 0u : static_cast<std::uint32_t>(lo_edge);
    const std::uint32_t hi =
        hi_edge > static_cast<double>(src - 1) ? src - 1 : static_cast<std::uint32_t>(hi_edge);
    // The taps with |x| < 3 form one run inside lo..hi.
    raw.clear();
    double sum = 0.0;
    std::uint32_t first = lo;
    for (std::uint32_t j = lo; j <= hi; ++j) {
      const double x = (static_cast<double>(j) + 0.5 - c) / f;
      if (std::fabs(x) >= 3.0) {
        if (raw.empty()) first = j + 1;
        continue;
      }
      const double w = lanczos3(x);
      raw.push_back(w);
      sum += w;
    }
    taps.first.push_back(first);
    taps.start.push_back(static_cast<std::uint32_t>(taps.weights.size()));
    if (raw.empty() || !(sum > 0.0)) {
      const double nearest = std::clamp(std::floor(c), 0.0, static_cast<double>(src - 1));
      taps.first.back() = static_cast<std::uint32_t>(nearest);
      taps.count.push_back(1);
      taps.weights.push_back(1.0f);
      continue;
    }
    taps.count.push_back(static_cast<std::uint32_t>(raw.size()));
    for (double w : raw) taps.weights.push_back(static_cast<float>(w / sum));
  }
  return taps;
}

namespace {

// A grey thumbnail being built: the vertical pass's rows, then the final samples.
struct Grid {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  AxisTaps rows;                 // vertical taps: thumbnail row <- source rows
  AxisTaps columns;              // horizontal taps: thumbnail column <- source columns
  std::vector<float> partial;    // height x source width, after the vertical pass
  std::vector<std::uint8_t> out; // height x width
};

Grid make_grid(std::uint32_t width, std::uint32_t height, std::uint32_t src_w,
               std::uint32_t src_h) {
  Grid g;
  g.width = width;
  g.height = height;
  g.rows = lanczos3_taps(src_h, height);
  g.columns = lanczos3_taps(src_w, width);
  g.partial.assign(static_cast<std::size_t>(height) * src_w, 0.0f);
  return g;
}

void add_source_row(Grid& g, std::uint32_t y, const float* grey, std::uint32_t src_w) {
  for (std::uint32_t o = 0; o < g.height; ++o) {
    const std::uint32_t first = g.rows.first[o];
    if (y < first || y >= first + g.rows.count[o]) continue;
    const float w = g.rows.weights[g.rows.start[o] + (y - first)];
    float* acc = g.partial.data() + static_cast<std::size_t>(o) * src_w;
    for (std::uint32_t x = 0; x < src_w; ++x) acc[x] += w * grey[x];
  }
}

void finish_grid(Grid& g, std::uint32_t src_w) {
  g.out.resize(static_cast<std::size_t>(g.width) * g.height);
  for (std::uint32_t o = 0; o < g.height; ++o) {
    const float* row = g.partial.data() + static_cast<std::size_t>(o) * src_w;
    for (std::uint32_t i = 0; i < g.width; ++i) {
      const float* w = g.columns.weights.data() + g.columns.start[i];
      const float* src = row + g.columns.first[i];
      float v = 0.0f;
      for (std::uint32_t k = 0; k < g.columns.count[i]; ++k) v += w[k] * src[k];
      const float q = std::floor(v + 0.5f);
      g.out[static_cast<std::size_t>(o) * g.width + i] =
          static_cast<std::uint8_t>(std::clamp(q, 0.0f, 255.0f));
    }
  }
}

bool has_pixels(const RgbImage& image) {
  if (image.width == 0 || image.height == 0) return false;
  const std::uint64_t need = static_cast<std::uint64_t>(image.width) * image.height * 3;
  return image.pixels.size() >= need;
}

// Builds the requested thumbnails from one walk over the picture's grey rows.
void build_grids(const RgbImage& image, Grid* a, Grid* b) {
  const std::uint32_t w = image.width;
  std::vector<float> grey(w);
  const std::uint8_t* p = image.pixels.data();
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = p + static_cast<std::size_t>(y) * w * 3;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t r = row[3 * x], gr = row[3 * x + 1], bl = row[3 * x + 2];
      grey[x] = static_cast<float>((77u * r + 150u * gr + 29u * bl + 128u) >> 8);
    }
    if (a != nullptr) add_source_row(*a, y, grey.data(), w);
    if (b != nullptr) add_source_row(*b, y, grey.data(), w);
  }
  if (a != nullptr) finish_grid(*a, w);
  if (b != nullptr) finish_grid(*b, w);
}

void set_bit(std::vector<std::uint8_t>& bytes, std::size_t k, bool on) {
  if (on) bytes[k >> 3] = static_cast<std::uint8_t>(bytes[k >> 3] | (1u << (k & 7)));
}

std::vector<std::uint8_t> pack_gradient(const std::vector<std::uint8_t>& t) {
  std::vector<std::uint8_t> bits(kGradientHashBytes, 0);
  for (std::uint32_t r = 0; r < kGradientHeight; ++r)
    for (std::uint32_t c = 0; c + 1 < kGradientWidth; ++c) {
      const std::size_t at = static_cast<std::size_t>(r) * kGradientWidth + c;
      set_bit(bits, r * 16 + c, t[at] < t[at + 1]);
    }
  return bits;
}

std::vector<std::uint8_t> pack_double_gradient(const std::vector<std::uint8_t>& t) {
  std::vector<std::uint8_t> bits(kDoubleGradientHashBytes, 0);
  constexpr std::uint32_t n = kDoubleSide;
  for (std::uint32_t r = 0; r < n; ++r)
    for (std::uint32_t c = 0; c + 1 < n; ++c) set_bit(bits, r * 8 + c, t[r * n + c] < t[r * n + c + 1]);
  for (std::uint32_t r = 0; r + 1 < n; ++r)
    for (std::uint32_t c = 0; c < n; ++c)
      set_bit(bits, 72 + r * n + c, t[r * n + c] < t[(r + 1) * n + c]);
  return bits;
}

}  // namespace

std::vector<std::uint8_t> hash_thumbnail(const RgbImage& image, std::uint32_t width,
                                         std::uint32_t height) {
  if (width == 0 || height == 0) return {};
  if (!has_pixels(image)) return std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 0);
  Grid g = make_grid(width, height, image.width, image.height);
  build_grids(image, &g, nullptr);
  return g.out;
}

std::vector<std::uint8_t> gradient_hash(const RgbImage& image) {
  return pack_gradient(hash_thumbnail(image, kGradientWidth, kGradientHeight));
}

std::vector<std::uint8_t> double_gradient_hash(const RgbImage& image) {
  return pack_double_gradient(hash_thumbnail(image, kDoubleSide, kDoubleSide));
}

HashPair image_hashes(const RgbImage& image) {
  if (!has_pixels(image)) {
    return HashPair{std::vector<std::uint8_t>(kGradientHashBytes, 0),
                    std::vector<std::uint8_t>(kDoubleGradientHashBytes, 0)};
  }
  Grid gradient = make_grid(kGradientWidth, kGradientHeight, image.width, image.height);
  Grid dbl = make_grid(kDoubleSide, kDoubleSide, image.width, image.height);
  build_grids(image, &gradient, &dbl);
  return HashPair{pack_gradient(gradient.out), pack_double_gradient(dbl.out)};
}

}  // namespace corvane
