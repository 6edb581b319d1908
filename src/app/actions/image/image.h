// Image preparation: PNG decoding and encoding, averaging, row flips, border trim, aspect crop,
// area-average scaling and batch hashing. Pure functions; every failure is an absent result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "util/core_types.h"
#include "util/shared_bytes.h"

namespace corvane {

using Bytes = std::vector<std::uint8_t>;

// Pixel-wise floor((a + b) / 2) with a's size. Pictures of different sizes (or with too few
// bytes) give a copy of `a`.
RgbImage avg_two_rgb(const RgbImage& a, const RgbImage& b);

// The rows in reverse order; none when the size overflows, is 0, or does not match the buffer.
std::optional<Bytes> flip_rgb_rows(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                   std::uint32_t height);

// First image of a PNG as 8-bit RGB: grey expanded, alpha dropped, 16-bit samples cut to their
// high byte. None for palette images, grey below 8 bits, codec errors, and pictures over 1 GiB.
std::optional<RgbImage> decode_png_file(const std::filesystem::path& path);
std::optional<RgbImage> decode_png_bytes(std::span<const std::uint8_t> bytes);

// How hard the encoder works. Fast is for thumbnails made in bulk: deflate level 1 with the
// "sub" filter on every row, about a tenth of the default's time for 20-40% more bytes.
enum class PngEffort { Default, Fast };

// An 8-bit RGB, non-interlaced PNG; Default is the codec's default compression.
std::optional<Bytes> encode_png_rgb(const RgbImage& image, PngEffort effort = PngEffort::Default);

// A rectangle inside a picture.
struct PixelRect {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The picture without its uniform borders (letterbox and pillarbox bars); the whole picture
// when nothing is trimmed or less than 2 x 2 would remain.
PixelRect border_trim_rect(const RgbImage& image);

// The centred crop of a width x height picture to the aspect (height / width); the whole
// picture when the aspect is 0 or less, or within 0.05 of the picture's.
PixelRect aspect_crop_rect(std::uint32_t width, std::uint32_t height, float aspect);

// The part of the picture inside the rectangle (which must lie inside it).
RgbImage crop_rgb(const RgbImage& image, const PixelRect& rect);

// Scales to exactly width x height: each output pixel is the mean of the source area it covers,
// weighted by exact coverage, rounded to nearest. None for an empty source or target.
std::optional<RgbImage> scale_rgb_area(const RgbImage& image, std::uint32_t width,
                                       std::uint32_t height);

// n optional hash pairs: entry i from raw buffer i (bottom row first, width x height x 3 bytes)
// when it has exactly that size, else from PNG i; borders trimmed, cropped to the aspect, hashed.
std::vector<std::optional<HashPair>> hash_image_batch(const std::vector<SharedBytes>& raws,
                                                      const std::vector<SharedBytes>& pngs,
                                                      std::uint32_t width, std::uint32_t height,
                                                      float aspect, std::size_t n);

}  // namespace corvane
