/*
 * Decodes PNG files or buffers into 8-bit RGB, encodes RGB back to PNG, and prepares thumbnails
 * for perceptual hashing. For hashing, a raw bottom-up thumbnail is flipped or a PNG is decoded,
 * flat borders are trimmed, the picture is cropped toward a height-to-width aspect, and the result
 * is hashed. Decoding limits memory twice: once by a size check on the header, and again by
 * growing buffers only as rows arrive. The geometry helpers return the whole-image rectangle for
 * degenerate input, so callers crop only when the rectangle differs. Batch hashing runs entries in
 * parallel.
 */
#include "app/actions/image/image.h"

#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "similarity/hash.h"

namespace corvane {
namespace {

// The codec's chunk and working memory; the decoded picture is bounded separately.
constexpr std::size_t kCodecMemoryLimit = 64u << 20;
// Pictures whose RGB bytes (or, when interlaced, whose undecoded samples) exceed this are
// refused as undecodable: a header alone must never make us allocate gigabytes.
constexpr std::uint64_t kMaxPictureBytes = 1ull << 30;

// The arithmetic is done in 64 bits: width*height cannot overflow there, but the multiply by 3
// can, giving nullopt. Example: 1920x1080 gives 6,220,800 bytes.
std::optional<std::uint64_t> rgb_size(std::uint32_t width, std::uint32_t height) {
  std::uint64_t area = 0;
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(width), height, &area)) return std::nullopt;
  if (__builtin_mul_overflow(area, std::uint64_t{3}, &bytes)) return std::nullopt;
  return bytes;
}

// unique_ptr deleter that frees the codec context.
struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

// unique_ptr deleter that closes the file.
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Appends one row of untransformed samples (big-endian when 16-bit) as RGB bytes.
void append_rgb_row(const std::uint8_t* src, std::uint32_t width, int channels, int sample_bytes,
                    Bytes& out) {
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(width) * 3);
  std::uint8_t* dst = out.data() + at;
  const std::size_t step = static_cast<std::size_t>(channels) * sample_bytes;
  // Eight-bit RGB rows are already in output form and are copied whole.
  if (channels == 3 && sample_bytes == 1) {
    std::memcpy(dst, src, static_cast<std::size_t>(width) * 3);
    return;
  }
  for (std::uint32_t x = 0; x < width; ++x, src += step, dst += 3) {
    if (channels <= 2) {
      // For 1 or 2 channels the grey sample is copied to all three channels and alpha is dropped;
      // with 16-bit samples src[0] is the big-endian high byte, so depth is reduced by truncation.
      dst[0] = dst[1] = dst[2] = src[0];
    } else {
      dst[0] = src[0];
      // Green and blue start one and two samples in, and again only their high bytes are kept; a
      // fourth (alpha) sample is skipped by `step`.
      dst[1] = src[sample_bytes];
      dst[2] = src[2 * sample_bytes];
    }
  }
}

std::optional<RgbImage> decode_from(spng_ctx* ctx) {
  // The limits are set before the header is read, so every chunk read is already bounded.
  spng_set_chunk_limits(ctx, kCodecMemoryLimit, kCodecMemoryLimit);
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx, &ihdr) != 0) return std::nullopt;
  int channels = 0;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE: channels = 1; break;
    case SPNG_COLOR_TYPE_TRUECOLOR: channels = 3; break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: channels = 2; break;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: channels = 4; break;
    default: return std::nullopt;  // palette images are refused
  }
  // Grey with 1, 2 or 4 bits packs several pixels per byte: too few bytes for an RGB picture.
  if (ihdr.bit_depth != 8 && ihdr.bit_depth != 16) return std::nullopt;
  // Gives 1 or 2 bytes per sample.
  const int sample_bytes = ihdr.bit_depth / 8;
  const auto out_bytes = rgb_size(ihdr.width, ihdr.height);
  // A zero area is refused, as is a picture over 1 GiB, e.g. 20000x20000 needs 1.2e9 bytes and is
  // refused.
  if (!out_bytes || *out_bytes == 0 || *out_bytes > kMaxPictureBytes) return std::nullopt;

  std::size_t raw_size = 0;
  if (spng_decoded_image_size(ctx, SPNG_FMT_RAW, &raw_size) != 0) return std::nullopt;
  const std::size_t row_bytes = raw_size / ihdr.height;
  // The codec's raw size must agree with the header, e.g. 16-bit RGBA 100 wide needs 800 bytes per
  // row.
  if (row_bytes != static_cast<std::size_t>(ihdr.width) * channels * sample_bytes) return std::nullopt;
  const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
  if (interlaced && raw_size > kMaxPictureBytes) return std::nullopt;
  // A progressive decode only starts the stream; rows are then pulled one at a time with
  // spng_decode_row.
  if (spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RAW, SPNG_DECODE_PROGRESSIVE) != 0) return std::nullopt;

  RgbImage image;
  image.width = ihdr.width;
  image.height = ihdr.height;
  // Buffers grow with the rows actually decoded, so a header that lies about the size costs
  // little memory before the data runs out.
  image.pixels.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*out_bytes, kCodecMemoryLimit)));
  int err = 0;
  // One row buffer is reused. SPNG_EOI arrives together with the last row; arriving earlier means
  // the stream was truncated.
  if (!interlaced) {
    std::vector<std::uint8_t> row(row_bytes);
    for (std::uint32_t y = 0; y < ihdr.height; ++y) {
      err = spng_decode_row(ctx, row.data(), row.size());
      if (err != 0 && err != SPNG_EOI) return std::nullopt;
      append_rgb_row(row.data(), ihdr.width, channels, sample_bytes, image.pixels);
      if (err == SPNG_EOI && y + 1 != ihdr.height) return std::nullopt;
    }
  } else {
    // Passes revisit rows, so the samples are gathered whole first.
    std::vector<std::uint8_t> raw;
    do {
      spng_row_info info{};
      // For interlaced images, each decoded pass row lands in the slot of the image row that row
      // info names, and raw grows only up to that slot.
      if (spng_get_row_info(ctx, &info) != 0) break;
      // A row number past the header's height is refused, so raw never grows beyond height rows.
      if (info.row_num >= ihdr.height) return std::nullopt;
      const std::size_t end = (static_cast<std::size_t>(info.row_num) + 1) * row_bytes;
      if (raw.size() < end) raw.resize(end);
      err = spng_decode_row(ctx, raw.data() + end - row_bytes, row_bytes);
    } while (err == 0);
    // The passes must end with SPNG_EOI and must have filled every row.
    if (err != SPNG_EOI || raw.size() != raw_size) return std::nullopt;
    for (std::uint32_t y = 0; y < ihdr.height; ++y)
      append_rgb_row(raw.data() + static_cast<std::size_t>(y) * row_bytes, ihdr.width, channels,
                     sample_bytes, image.pixels);
  }
  // A non-interlaced stream that has not reported its end after the last row is refused.
  if (err != SPNG_EOI) return std::nullopt;
  return image;
}

// Statistics of one row or column: about 64 evenly spaced samples.
struct LineStats {
  int mean[3] = {0, 0, 0};
  int spread = 0;
};

LineStats line_stats(const std::uint8_t* first, std::size_t stride, std::uint32_t length) {
  const std::uint32_t len = std::max<std::uint32_t>(length, 1);
  // Example: length 1920 gives step 30 and 64 samples at 0, 30, ..., 1890; length 100 gives step 1
  // and 100 samples. Clamping len to 1 keeps the division defined for length 0, which gives zero
  // means.
  const std::uint32_t step = std::max<std::uint32_t>(1, len / 64);
  const std::uint32_t count = (len + step - 1) / step;
  std::uint64_t sum[3] = {0, 0, 0};
  for (std::uint64_t k = 0; k < length; k += step)
    for (int c = 0; c < 3; ++c) sum[c] += first[k * stride + c];
  LineStats s;
  for (int c = 0; c < 3; ++c) s.mean[c] = static_cast<int>(sum[c] / count);
  for (std::uint64_t k = 0; k < length; k += step)
    for (int c = 0; c < 3; ++c) s.spread = std::max(s.spread, std::abs(first[k * stride + c] - s.mean[c]));
  return s;
}

bool is_border_line(const LineStats& line, const LineStats& ref) {
  // A line counts as border when it is flat (spread at most 16) and each channel mean is within 12
  // of the edge line it is compared with.
  if (line.spread > 16) return false;
  for (int c = 0; c < 3; ++c)
    if (std::abs(line.mean[c] - ref.mean[c]) > 12) return false;
  return true;
}

// Rounds half away from zero into 0..u32 max, as the crop sizes need.
std::uint32_t round_to_u32(float v) {
  const double r = std::round(static_cast<double>(v));
  // NaN and values that round to zero or below all become 0.
  if (!(r > 0.0)) return 0;
  if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

// Exact coverage of source pixels by one output pixel along an axis, in units of 1 / dst.
struct Coverage {
  std::uint32_t first = 0;
  std::vector<std::uint64_t> weights;
};

std::vector<Coverage> area_coverage(std::uint32_t src, std::uint32_t dst) {
  std::vector<Coverage> out(dst);
  for (std::uint32_t i = 0; i < dst; ++i) {
    const std::uint64_t lo = static_cast<std::uint64_t>(i) * src;
    const std::uint64_t hi = lo + src;
    const std::uint64_t j0 = lo / dst;
    const std::uint64_t j1 = (hi - 1) / dst;
    out[i].first = static_cast<std::uint32_t>(j0);
    for (std::uint64_t j = j0; j <= j1; ++j) {
      const std::uint64_t a = std::max(lo, j * dst);
      const std::uint64_t b = std::min(hi, (j + 1) * dst);
      out[i].weights.push_back(b - a);
    }
  }
  return out;
}

bool consistent(const RgbImage& image) {
  const auto need = rgb_size(image.width, image.height);
  // The buffer must be non-empty and hold exactly width*height*3 bytes.
  return need && *need != 0 && image.pixels.size() == *need;
}

}  // namespace

RgbImage avg_two_rgb(const RgbImage& a, const RgbImage& b) {
  // When the sizes differ, a is returned unchanged.
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return a;
  RgbImage out{a.width, a.height, Bytes(a.pixels.size())};
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    out.pixels[i] = static_cast<std::uint8_t>((unsigned{a.pixels[i]} + unsigned{b.pixels[i]}) >> 1);
  return out;
}

std::optional<Bytes> flip_rgb_rows(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                   std::uint32_t height) {
  const auto need = rgb_size(width, height);
  if (!need || *need == 0 || bytes.size() != *need) return std::nullopt;
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  Bytes out(bytes.size());
  // Output row r is source row height-1-r.
  for (std::uint32_t r = 0; r < height; ++r)
    std::memcpy(out.data() + static_cast<std::size_t>(r) * row,
                bytes.data() + static_cast<std::size_t>(height - 1 - r) * row, row);
  return out;
}

std::optional<RgbImage> decode_png_file(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  std::setvbuf(file.get(), nullptr, _IOFBF, 8192);
  // The context is declared after the file, so it is destroyed first, before the file is closed.
  Ctx ctx(spng_ctx_new(0));
  if (!ctx || spng_set_png_file(ctx.get(), file.get()) != 0) return std::nullopt;
  return decode_from(ctx.get());
}

std::optional<RgbImage> decode_png_bytes(std::span<const std::uint8_t> bytes) {
  // An empty buffer is refused before any context is made.
  if (bytes.empty()) return std::nullopt;
  Ctx ctx(spng_ctx_new(0));
  if (!ctx || spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0) return std::nullopt;
  return decode_from(ctx.get());
}

std::optional<Bytes> encode_png_rgb(const RgbImage& image, PngEffort effort) {
  // An image whose buffer does not match its size is refused before the encoder is made.
  if (!consistent(image)) return std::nullopt;
  Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return std::nullopt;
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // Fast uses compression level 1 and only the Sub filter; otherwise the codec's defaults apply.
  if (effort == PngEffort::Fast) {
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
  }
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  ihdr.interlace_method = SPNG_INTERLACE_NONE;
  if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  if (spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                        SPNG_ENCODE_FINALIZE) != 0)
    return std::nullopt;
  std::size_t len = 0;
  int err = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &len, &err);
  // The buffer belongs to the caller and is released with free on both paths.
  if (buffer == nullptr || err != 0) {
    std::free(buffer);
    return std::nullopt;
  }
  const auto* begin = static_cast<const std::uint8_t*>(buffer);
  Bytes out(begin, begin + len);
  std::free(buffer);
  return out;
}

// Each side grows inward while its lines match that side's edge line. Bottom is bounded by h-top
// and right by w-left, so opposite sides never cross. A flat edge line matches itself, which
// counts as one trimmed line.
PixelRect border_trim_rect(const RgbImage& image) {
  const std::uint32_t w = image.width;
  const std::uint32_t h = image.height;
  const PixelRect whole{0, 0, w, h};
  if (w < 2 || h < 2 || !consistent(image)) return whole;
  const std::uint8_t* p = image.pixels.data();
  const std::size_t row = static_cast<std::size_t>(w) * 3;
  auto row_stats = [&](std::uint32_t y) { return line_stats(p + y * row, 3, w); };
  auto column_stats = [&](std::uint32_t x) { return line_stats(p + std::size_t{x} * 3, row, h); };

  std::uint32_t top = 0;
  for (const LineStats ref = row_stats(0); top < h && is_border_line(row_stats(top), ref);) ++top;
  std::uint32_t bottom = 0;
  for (const LineStats ref = row_stats(h - 1);
       bottom < h - top && is_border_line(row_stats(h - 1 - bottom), ref);)
    ++bottom;
  std::uint32_t left = 0;
  for (const LineStats ref = column_stats(0); left < w && is_border_line(column_stats(left), ref);) ++left;
  std::uint32_t right = 0;
  for (const LineStats ref = column_stats(w - 1);
       right < w - left && is_border_line(column_stats(w - 1 - right), ref);)
    ++right;

  const std::uint32_t rows = h - top - bottom;
  const std::uint32_t cols = w - left - right;
  // The whole image is returned when nothing was trimmed or fewer than 2 rows or columns remain;
  // an image that is uniform throughout ends up here.
  if ((top | bottom | left | right) == 0 || rows < 2 || cols < 2) return whole;
  return PixelRect{left, top, cols, rows};
}

PixelRect aspect_crop_rect(std::uint32_t width, std::uint32_t height, float aspect) {
  const PixelRect whole{0, 0, width, height};
  // `aspect` is height over width. A non-positive or NaN aspect, or an empty size, leaves the
  // picture whole.
  if (!(aspect > 0.0f) || width == 0 || height == 0) return whole;
  const float r = static_cast<float>(height) / static_cast<float>(width);
  if (std::fabs(r - aspect) <= 0.05f) return whole;
  if (r > aspect) {
    // A picture too tall loses rows evenly from top and bottom: 1000x1000 at 0.5625 keeps 563 rows
    // (562.5 rounded), starting at row 218.
    const std::uint32_t new_h = std::clamp<std::uint32_t>(round_to_u32(static_cast<float>(width) * aspect), 1, height);
    const std::uint32_t top = std::min(height, (height - new_h) / 2);
    return PixelRect{0, top, width, std::min(height - top, new_h)};
  }
  // A picture too wide loses columns from both sides: 1920x800 at 0.5625 keeps round(1422.2) =
  // 1422 columns, starting at column 249.
  const std::uint32_t new_w = std::clamp<std::uint32_t>(round_to_u32(static_cast<float>(height) / aspect), 1, width);
  const std::uint32_t left = (width - new_w) / 2;
  return PixelRect{left, 0, std::min(width - left, new_w), height};
}

// The rect must lie inside the image, as border_trim_rect and aspect_crop_rect guarantee for their
// own inputs.
RgbImage crop_rgb(const RgbImage& image, const PixelRect& rect) {
  RgbImage out{rect.width, rect.height, Bytes(static_cast<std::size_t>(rect.width) * rect.height * 3)};
  const std::size_t src_row = static_cast<std::size_t>(image.width) * 3;
  const std::size_t dst_row = static_cast<std::size_t>(rect.width) * 3;
  for (std::uint32_t y = 0; y < rect.height; ++y)
    std::memcpy(out.pixels.data() + y * dst_row,
                image.pixels.data() + (std::size_t{rect.top} + y) * src_row + std::size_t{rect.left} * 3,
                dst_row);
  return out;
}

// An exact area average computed in integers. Each source row is first summed horizontally with
// column weights into `line`, then added, weighted, into every output row it overlaps. Each output
// value carries a total weight of sw*sh.
std::optional<RgbImage> scale_rgb_area(const RgbImage& image, std::uint32_t width,
                                       std::uint32_t height) {
  if (!consistent(image) || width == 0 || height == 0) return std::nullopt;
  const auto out_bytes = rgb_size(width, height);
  if (!out_bytes || *out_bytes > kMaxPictureBytes) return std::nullopt;
  const std::uint32_t sw = image.width;
  const std::uint32_t sh = image.height;
  const std::vector<Coverage> cols = area_coverage(sw, width);
  const std::vector<Coverage> rows = area_coverage(sh, height);
  // Source row k feeds the output rows whose area overlaps it.
  std::vector<std::uint64_t> acc(static_cast<std::size_t>(*out_bytes), 0);
  std::vector<std::uint64_t> line(static_cast<std::size_t>(width) * 3);
  std::uint32_t first_out = 0;
  for (std::uint32_t k = 0; k < sh; ++k) {
    const std::uint8_t* src = image.pixels.data() + static_cast<std::size_t>(k) * sw * 3;
    for (std::uint32_t i = 0; i < width; ++i) {
      std::uint64_t sum[3] = {0, 0, 0};
      const Coverage& cov = cols[i];
      for (std::size_t t = 0; t < cov.weights.size(); ++t) {
        const std::uint8_t* px = src + (static_cast<std::size_t>(cov.first) + t) * 3;
        for (int c = 0; c < 3; ++c) sum[c] += cov.weights[t] * px[c];
      }
      for (int c = 0; c < 3; ++c) line[std::size_t{i} * 3 + c] = sum[c];
    }
    while (rows[first_out].first + rows[first_out].weights.size() <= k) ++first_out;
    // The loop stops at the first output row that starts after k.
    for (std::uint32_t o = first_out; o < height && rows[o].first <= k; ++o) {
      const std::uint64_t wy = rows[o].weights[k - rows[o].first];
      std::uint64_t* dst = acc.data() + static_cast<std::size_t>(o) * width * 3;
      for (std::size_t x = 0; x < line.size(); ++x) dst[x] += wy * line[x];
    }
  }
  const std::uint64_t den = static_cast<std::uint64_t>(sw) * sh;
  RgbImage out{width, height, Bytes(acc.size())};
  for (std::size_t i = 0; i < acc.size(); ++i)
    out.pixels[i] = static_cast<std::uint8_t>((acc[i] + den / 2) / den);
  return out;
}

namespace {

std::optional<HashPair> hash_one(const SharedBytes* raw, const SharedBytes* png,
                                 std::uint32_t width, std::uint32_t height, float aspect) {
  std::optional<RgbImage> picture;
  const auto need = rgb_size(width, height);
  // A raw thumbnail is used only when its size matches exactly; otherwise the PNG is tried.
  if (raw != nullptr && raw->has_value() && need && *need != 0 && (*raw)->size() == *need) {
    // Raw thumbnails are stored bottom row first.
    if (auto top_down = flip_rgb_rows(**raw, width, height))
      picture = RgbImage{width, height, std::move(*top_down)};
  } else if (png != nullptr && png->has_value()) {
    picture = decode_png_bytes(**png);
  }
  if (!picture) return std::nullopt;
  const PixelRect trim = border_trim_rect(*picture);
  // Cropping happens only when the trim or aspect rectangle differs from the whole picture.
  if (trim != PixelRect{0, 0, picture->width, picture->height}) picture = crop_rgb(*picture, trim);
  const PixelRect crop = aspect_crop_rect(picture->width, picture->height, aspect);
  if (crop != PixelRect{0, 0, picture->width, picture->height}) picture = crop_rgb(*picture, crop);
  return perceptual_hash_pair(*picture);
}

}  // namespace

std::vector<std::optional<HashPair>> hash_image_batch(const std::vector<SharedBytes>& raws,
                                                      const std::vector<SharedBytes>& pngs,
                                                      std::uint32_t width, std::uint32_t height,
                                                      float aspect, std::size_t n) {
  // n fixes the result size; indices past either input vector pass nullptr, and an entry with no
  // usable picture stays nullopt.
  std::vector<std::optional<HashPair>> out(n);
  // Entries are independent; each writes only its own slot, so the result does not depend on
  // how the pool schedules them.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i)
      out[i] = hash_one(i < raws.size() ? &raws[i] : nullptr, i < pngs.size() ? &pngs[i] : nullptr,
                        width, height, aspect);
  });
  return out;
}

}  // namespace corvane
