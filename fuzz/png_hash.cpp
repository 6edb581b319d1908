// PNG bytes from disk and job files: decoding, preparing and hashing must never crash, hang or
// allocate without bound, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/actions/image/image.h"
#include "similarity/hash.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto img = decode_png_bytes(bytes)) {
    const HashPair pair = perceptual_hash_pair(*img);
    if (pair.gradient_hash.size() != 32 || pair.double_gradient_hash.size() != 18) __builtin_trap();
    const PixelRect trim = border_trim_rect(*img);
    const RgbImage trimmed = crop_rgb(*img, trim);
    const PixelRect crop = aspect_crop_rect(trimmed.width, trimmed.height, 0.5625f);
    if (crop.left + crop.width > trimmed.width || crop.top + crop.height > trimmed.height) __builtin_trap();
    (void)scale_rgb_area(*img, 17, 9);
    if (auto png = encode_png_rgb(*img)) {
      if (decode_png_bytes(*png) != img) __builtin_trap();
    }
  }
  // The same bytes as a batch entry: once as a PNG, once as a raw buffer of a guessed size.
  const std::vector<SharedBytes> pngs = {Bytes(bytes.begin(), bytes.end())};
  std::vector<SharedBytes> raws;
  std::uint32_t w = 0, h = 0;
  if (size >= 2) {
    w = 1 + data[0] % 32;
    h = 1 + data[1] % 32;
    Bytes raw(bytes.begin() + 2, bytes.end());
    raw.resize(std::size_t{w} * h * 3);
    raws.push_back(std::move(raw));
  }
  (void)hash_image_batch(raws, pngs, w, h, size > 2 ? float(data[2]) / 128.0f : 0.0f, 2);
  return 0;
}
