// Builds PNG files of any colour type, bit depth and interlacing for the decoder tests.
#pragma once

#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace corvane::test {

struct PngShape {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint8_t color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  std::uint8_t bit_depth = 8;
  bool interlaced = false;
  // Samples in the PNG's own layout; 16-bit samples host-endian, packed depths big-endian bits.
  std::vector<std::uint8_t> samples;
};

inline std::vector<std::uint8_t> make_png(const PngShape& shape) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = shape.width;
  ihdr.height = shape.height;
  ihdr.bit_depth = shape.bit_depth;
  ihdr.color_type = shape.color_type;
  ihdr.interlace_method = shape.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  spng_set_ihdr(ctx, &ihdr);
  if (shape.color_type == SPNG_COLOR_TYPE_INDEXED) {
    spng_plte plte{};
    plte.n_entries = 2;
    plte.entries[1] = {255, 0, 0, 255};
    spng_set_plte(ctx, &plte);
  }
  std::vector<std::uint8_t> out;
  if (spng_encode_image(ctx, shape.samples.data(), shape.samples.size(), SPNG_FMT_PNG,
                        SPNG_ENCODE_FINALIZE) == 0) {
    std::size_t len = 0;
    int err = 0;
    auto* buf = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &len, &err));
    if (buf != nullptr) out.assign(buf, buf + len);
    std::free(buf);
  }
  spng_ctx_free(ctx);
  return out;
}

}  // namespace corvane::test
