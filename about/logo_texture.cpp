/*
 * Turns PNG bytes into a texture for the About window. decode_png_rgba decodes with libspng into
 * 8-bit RGBA within size limits, and fit_within picks a size inside the requested box that keeps
 * the aspect ratio. resize_lanczos3 resamples in two separable passes, and load_logo_texture
 * chains these steps, resampling only when the size changes, then hands the pixels to
 * ctx.upload_texture.
 */
#include "about/logo_texture.h"

#include <spng.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "similarity/lanczos3.h"

namespace corvane {
namespace {

constexpr std::uint32_t kMaxSide = 8192;
// 64 MiB, passed to libspng as both the chunk size limit and the cache limit.
constexpr std::size_t kCodecMemoryLimit = std::size_t{64} << 20;

// Deleter that frees the libspng context on every return path.
struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

}  // namespace

std::optional<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  std::unique_ptr<spng_ctx, CtxFree> ctx(spng_ctx_new(0));
  if (!ctx || spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0) return std::nullopt;
  spng_set_chunk_limits(ctx.get(), kCodecMemoryLimit, kCodecMemoryLimit);
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  // Zero sides and sides above kMaxSide are refused before any pixel buffer is allocated.
  if (ihdr.width == 0 || ihdr.height == 0 || ihdr.width > kMaxSide || ihdr.height > kMaxSide) return std::nullopt;
  std::size_t size = 0;
  // libspng reports the RGBA8 buffer size, which is width x height x 4.
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return std::nullopt;
  RgbaImage image{ihdr.width, ihdr.height, std::vector<std::uint8_t>(size)};
  // SPNG_DECODE_TRNS turns a tRNS chunk into alpha.
  if (spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0)
    return std::nullopt;
  return image;
}

std::pair<std::uint32_t, std::uint32_t> fit_within(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t box_width, std::uint32_t box_height) {
  // A zero-sized source has no ratio, so the box itself is returned with each side at least 1.
  if (width == 0 || height == 0) return {std::max(box_width, 1u), std::max(box_height, 1u)};
  // The smaller ratio keeps both sides inside the box and may be above 1, which enlarges the
  // image. Fitting 1294 x 447 into 220 x 104 gives a ratio of 220/1294 ≈ 0.170 and a result of 220
  // x 76.
  const double scale = std::min(static_cast<double>(box_width) / width, static_cast<double>(box_height) / height);
  auto side = [&](std::uint32_t n) {
    const double v = std::round(n * scale);
    return v < 1.0 ? 1u : static_cast<std::uint32_t>(std::min(v, 4294967295.0));
  };
  return {side(width), side(height)};
}

RgbaImage resize_lanczos3(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  const AxisTaps rows = lanczos3_taps(image.height, height);
  const AxisTaps columns = lanczos3_taps(image.width, width);
  // Vertical pass into float rows of the source width, then the horizontal pass.
  const std::size_t src_row = static_cast<std::size_t>(image.width) * 4;
  // Holds the vertically filtered rows as floats (output height by source width by 4 channels), so
  // nothing is rounded between the passes.
  std::vector<float> partial(static_cast<std::size_t>(height) * src_row, 0.0f);
  for (std::uint32_t o = 0; o < height; ++o) {
    float* acc = partial.data() + o * src_row;
    // For output row o, count[o] weights starting at start[o] are applied to consecutive source
    // rows beginning at first[o]; the columns use the same layout.
    for (std::uint32_t k = 0; k < rows.count[o]; ++k) {
      const float w = rows.weights[rows.start[o] + k];
      const std::uint8_t* src = image.pixels.data() + (rows.first[o] + k) * src_row;
      for (std::size_t x = 0; x < src_row; ++x) acc[x] += w * src[x];
    }
  }
  RgbaImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  for (std::uint32_t o = 0; o < height; ++o) {
    const float* row = partial.data() + o * src_row;
    for (std::uint32_t i = 0; i < width; ++i) {
      for (int c = 0; c < 4; ++c) {
        float v = 0.0f;
        for (std::uint32_t k = 0; k < columns.count[i]; ++k)
          v += columns.weights[columns.start[i] + k] * row[(columns.first[i] + k) * 4 + c];
        out.pixels[(static_cast<std::size_t>(o) * width + i) * 4 + c] =
            static_cast<std::uint8_t>(std::clamp(std::floor(v + 0.5f), 0.0f, 255.0f));
      }
    }
  }
  return out;
}

std::optional<UiTexture> load_logo_texture(std::string_view name, std::span<const std::uint8_t> png,
                                           std::uint32_t width, std::uint32_t height, const WindowContext& ctx) {
  auto image = decode_png_rgba(png);
  // A missing upload callback means no texture; this is checked only after decoding.
  if (!image || !ctx.upload_texture) return std::nullopt;
  const auto [w, h] = fit_within(image->width, image->height, width, height);
  // Resamples only when the fitted size differs from the decoded size.
  if (w != image->width || h != image->height) *image = resize_lanczos3(*image, w, h);
  return ctx.upload_texture(name, image->width, image->height, image->pixels);
}

}  // namespace corvane
