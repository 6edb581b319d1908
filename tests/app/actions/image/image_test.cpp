/*
 * Tests the picture routines behind image hashing: PNG decoding and encoding, row flipping,
 * averaging, border trimming, aspect cropping, area scaling and batch hashing. Synthetic scenes
 * come from seeded generators, so every run sees the same pixels. PNGs are built by the spng
 * fixture or by splicing hand-made chunks whose CRCs are recomputed, so the decoder rejects them
 * for their content rather than for checksum failures. The batch tests compare hash_image_batch
 * with perceptual_hash_pair applied to the same pictures after trimming and cropping, which ties
 * the batch path to those single steps.
 */
#include "app/actions/image/image.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>

#include "png_fixture.h"
#include "similarity/hash.h"
#include "support/pictures.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using test::make_image;
using test::make_png;
using test::PngShape;
using test::uniform;

// A gradient with a disc whose centre is drawn from the seed and whose radius is a fifth of the
// width; different seeds give different shots of the same kind.
RgbImage scene(std::uint32_t w, std::uint32_t h, unsigned seed = 1) {
  std::mt19937 rng(seed);
  const int cx = int(rng() % w), cy = int(rng() % h), r = int(w / 5);
  return make_image(w, h, [&](auto x, auto y) {
    const int dx = int(x) - cx, dy = int(y) - cy;
    const bool disc = dx * dx + dy * dy < r * r;
    // The per-pixel noise comes from the same generator that placed the disc, so the whole picture
    // is fixed by seed and size.
    const int n = int(rng() % 9) - 4;
    return std::array<int, 3>{disc ? 220 + n : int(x * 200 / w) + n, int(y * 180 / h) + n,
                              disc ? 30 : 90 + n};
  });
}

// ---- PNG decoding -------------------------------------------------------------------------

std::vector<std::uint8_t> be16(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) {
    const std::uint16_t s = std::uint16_t(v);
    std::uint8_t b[2];
    // Each value becomes two bytes in host order, so 0x1234 expects a decoded grey of 0x12 from
    // its high byte.
    std::memcpy(b, &s, 2);  // host-endian, as the fixture encoder takes it
    out.push_back(b[0]);
    out.push_back(b[1]);
  }
  return out;
}

// Each case is a 2 x 1 picture, so a case's expected RGB is six bytes; nullopt marks colour types
// or depths the decoder must refuse.
TEST(DecodePng, ColourTypesAndBitDepths) {
  struct Case {
    const char* name;
    PngShape shape;
    std::optional<std::vector<std::uint8_t>> rgb;  // 2 x 1 pixels
  };
  const Case cases[] = {
      {"grey 8", {2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, false, {10, 200}},
       std::vector<std::uint8_t>{10, 10, 10, 200, 200, 200}},
      {"grey 16 keeps the high byte", {2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 16, false, be16({0x1234, 0xfe01})},
       std::vector<std::uint8_t>{0x12, 0x12, 0x12, 0xfe, 0xfe, 0xfe}},
      {"grey 1 bit is refused", {2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 1, false, {0x80}}, std::nullopt},
      {"grey 4 bits is refused", {2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 4, false, {0xf0}}, std::nullopt},
      {"grey with alpha drops alpha", {2, 1, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, false, {50, 0, 60, 255}},
       std::vector<std::uint8_t>{50, 50, 50, 60, 60, 60}},
      {"grey with alpha 16", {2, 1, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 16, false, be16({0xab00, 0, 0x0100, 0xffff})},
       std::vector<std::uint8_t>{0xab, 0xab, 0xab, 1, 1, 1}},
      {"rgb 8", {2, 1, SPNG_COLOR_TYPE_TRUECOLOR, 8, false, {1, 2, 3, 4, 5, 6}},
       std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}},
      {"rgb 16 keeps the high bytes",
       {2, 1, SPNG_COLOR_TYPE_TRUECOLOR, 16, false, be16({0x0100, 0x0200, 0x0300, 0xff00, 0x80ff, 0x00ff})},
       std::vector<std::uint8_t>{1, 2, 3, 0xff, 0x80, 0}},
      {"rgba drops alpha without compositing", {2, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, {9, 8, 7, 0, 1, 2, 3, 128}},
       std::vector<std::uint8_t>{9, 8, 7, 1, 2, 3}},
      {"rgba 16", {2, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, false,
                   be16({0x1100, 0x2200, 0x3300, 0, 0x4400, 0x5500, 0x6600, 0xffff})},
       std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
      {"palette is refused", {2, 1, SPNG_COLOR_TYPE_INDEXED, 8, false, {0, 1}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto png = make_png(c.shape);
    // Guards against an empty fixture output, so a refusal below comes from the decoder and not
    // from empty input.
    ASSERT_FALSE(png.empty()) << c.name;
    const auto img = decode_png_bytes(png);
    if (!c.rgb) {
      EXPECT_FALSE(img.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(img.has_value()) << c.name;
    EXPECT_EQ(img->width, 2u);
    EXPECT_EQ(img->height, 1u);
    EXPECT_EQ(img->pixels, *c.rgb) << c.name;
  }
}

TEST(DecodePng, InterlacedPicturesDecodeLikePlainOnes) {
  // The odd sizes 37 x 23 leave the interlace passes with uneven pixel counts, which the decoder
  // must reassemble exactly.
  const RgbImage img = scene(37, 23);
  PngShape shape{37, 23, SPNG_COLOR_TYPE_TRUECOLOR, 8, true, img.pixels};
  const auto png = make_png(shape);
  ASSERT_FALSE(png.empty());
  const auto back = decode_png_bytes(png);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, img);
}

TEST(DecodePng, EncodeThenDecodeIsTheIdentity) {
  const RgbImage img = scene(131, 77);
  const auto png = encode_png_rgb(img);
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(decode_png_bytes(*png), img);
  // The fast effort must produce different bytes from the default effort, yet decode to the same
  // pixels.
  const auto fast = encode_png_rgb(img, PngEffort::Fast);
  ASSERT_TRUE(fast.has_value());
  EXPECT_NE(*fast, *png);
  EXPECT_EQ(decode_png_bytes(*fast), img);
  test::TempDir dir;
  const auto path = dir.write("still.png", std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
  EXPECT_EQ(decode_png_file(path), img);
  // A missing file and a directory path both give none instead of a picture.
  EXPECT_FALSE(decode_png_file(dir.path() / "missing.png").has_value());
  EXPECT_FALSE(decode_png_file(dir.path()).has_value());
}

// Sets the CRC of the chunk starting at `at` (its length field) to match its contents.
void fix_crc(std::vector<std::uint8_t>& png, std::size_t at);

TEST(DecodePng, DamagedOrAbsurdFilesGiveNone) {
  const auto good = *encode_png_rgb(scene(64, 48));
  // Cutting at half length drops the later chunks, including the end marker.
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  std::vector<std::uint8_t> bad_crc = good;
  bad_crc[29] ^= 0xff;  // inside the IHDR CRC
  std::vector<std::uint8_t> bad_data = good;
  bad_data[good.size() / 2] ^= 0x5a;  // inside the image data: its CRC no longer matches
  std::vector<std::uint8_t> huge = good;  // a header claiming 100000 x 100000
  // Offsets 16 and 20 are the IHDR width and height fields: an 8-byte signature, then 4 bytes of
  // length and 4 of type.
  for (std::size_t at : {16u, 20u}) {
    huge[at] = 0x00; huge[at + 1] = 0x01; huge[at + 2] = 0x86; huge[at + 3] = 0xa0;
  }
  // IHDR starts right after the 8-byte signature; refreshing its CRC means only the size check can
  // reject this file.
  fix_crc(huge, 8);
  std::vector<std::uint8_t> tall = good;  // 18000 x 18000: under the size limits, data far too short
  for (std::size_t at : {16u, 20u}) {
    tall[at] = 0x00; tall[at + 1] = 0x00; tall[at + 2] = 0x46; tall[at + 3] = 0x50;
  }
  fix_crc(tall, 8);
  std::vector<std::uint8_t> not_png = {'h', 'e', 'l', 'l', 'o'};
  for (const auto* bytes : {&truncated, &bad_crc, &bad_data, &huge, &tall, &not_png})
    EXPECT_FALSE(decode_png_bytes(*bytes).has_value());
  // Empty input must also give none rather than reading past the end.
  EXPECT_FALSE(decode_png_bytes({}).has_value());
}

std::uint32_t crc32_of(const std::uint8_t* p, std::size_t n) {
  // Bit-at-a-time reflected CRC-32, the form PNG chunks carry, with the usual all-ones start and
  // final inversion.
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return c ^ 0xffffffffu;
}

void fix_crc(std::vector<std::uint8_t>& png, std::size_t at) {
  // Chunk lengths are big-endian; the CRC covers the 4 type bytes plus len data bytes, and is
  // written big-endian right after the data.
  const std::uint32_t len = (std::uint32_t(png[at]) << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
  const std::uint32_t crc = crc32_of(png.data() + at + 4, len + 4);
  for (int k = 0; k < 4; ++k) png[at + 8 + len + k] = std::uint8_t(crc >> (24 - 8 * k));
}

// A chunk with its length and CRC, to splice into a PNG.
std::vector<std::uint8_t> chunk(const char type[4], const std::vector<std::uint8_t>& data) {
  // 12 bytes of framing: length, type and CRC, 4 bytes each, around the data.
  std::vector<std::uint8_t> c(12 + data.size(), 0);
  for (int k = 0; k < 4; ++k) {
    c[k] = std::uint8_t(data.size() >> (24 - 8 * k));
    c[4 + k] = std::uint8_t(type[k]);
  }
  std::copy(data.begin(), data.end(), c.begin() + 8);
  // Offset 0 because the built chunk starts with its own length field.
  fix_crc(c, 0);
  return c;
}

TEST(DecodePng, AnimatedPngGivesItsFirstFrame) {
  const RgbImage first = scene(20, 10, 1);
  std::vector<std::uint8_t> png = *encode_png_rgb(first);
  // acTL after the header, an fcTL before the image data and a second frame's fdAT after it.
  const auto actl = chunk("acTL", {0, 0, 0, 2, 0, 0, 0, 0});
  const auto fctl = chunk("fcTL", std::vector<std::uint8_t>(26, 0));
  const auto fdat = chunk("fdAT", {0, 0, 0, 1, 0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  // The signature is 8 bytes and IHDR is 25 (12 of framing plus 13 of data), so this is where the
  // first chunk after IHDR begins.
  const std::size_t after_ihdr = 8 + 25;
  // IEND has no data, so it is the last 12 bytes.
  const std::size_t iend = png.size() - 12;
  // The tail insert comes first so that the front inserts do not shift iend; acTL goes in last at
  // the same offset, so it lands before fcTL.
  png.insert(png.begin() + iend, fdat.begin(), fdat.end());
  png.insert(png.begin() + after_ihdr, fctl.begin(), fctl.end());
  png.insert(png.begin() + after_ihdr, actl.begin(), actl.end());
  EXPECT_EQ(decode_png_bytes(png), first);
}

// The codec's 64 MiB limit bounds its own memory, not the picture: 8K stills decode.
TEST(DecodePng, EightKStillsDecode) {
  // 7680 x 4320 x 3 is 99,532,800 bytes, above 64 MiB (67,108,864), yet the decode must succeed.
  const RgbImage big = uniform(7680, 4320, 12, 34, 56);
  const auto png = encode_png_rgb(big);
  ASSERT_TRUE(png.has_value());
  const auto back = decode_png_bytes(*png);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->width, 7680u);
  EXPECT_EQ(back->height, 4320u);
  EXPECT_EQ(back->pixels, big.pixels);
}

TEST(EncodePng, RefusesPicturesWhoseBytesDoNotMatchTheirSize) {
  EXPECT_FALSE(encode_png_rgb(RgbImage{}).has_value());
  // A 2 x 2 picture needs exactly 12 bytes; one byte short or one byte over is refused.
  EXPECT_FALSE(encode_png_rgb(RgbImage{2, 2, std::vector<std::uint8_t>(11)}).has_value());
  EXPECT_FALSE(encode_png_rgb(RgbImage{2, 2, std::vector<std::uint8_t>(13)}).has_value());
}

// ---- Averaging and flipping -----------------------------------------------------------------

TEST(AvgTwoRgb, FloorsTheMeanWithoutOverflow) {
  const RgbImage a{2, 1, {255, 0, 1, 7, 100, 254}};
  const RgbImage b{2, 1, {255, 1, 0, 8, 101, 255}};
  // Traced per channel: (255+255)/2 stays 255 without wrapping, (0+1)/2 and (1+0)/2 floor to 0,
  // (7+8)/2 to 7 and (254+255)/2 to 254.
  EXPECT_EQ(avg_two_rgb(a, b), (RgbImage{2, 1, {255, 0, 0, 7, 100, 254}}));
  const RgbImage other{1, 2, {1, 2, 3, 4, 5, 6}};
  EXPECT_EQ(avg_two_rgb(a, other), a);  // different sizes: the first picture, unchanged
}

TEST(FlipRgbRows, ReversesRowsOrGivesNone) {
  const std::vector<std::uint8_t> rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 2
  EXPECT_EQ(flip_rgb_rows(rows, 2, 2), (std::vector<std::uint8_t>{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
  // A single row has nothing to swap, so the bytes come back unchanged.
  EXPECT_EQ(flip_rgb_rows(rows, 4, 1), rows);
  // 2 x 3 needs 18 bytes but only 12 are given.
  EXPECT_FALSE(flip_rgb_rows(rows, 2, 3).has_value());
  EXPECT_FALSE(flip_rgb_rows(std::span(rows).first(11), 2, 2).has_value());
  EXPECT_FALSE(flip_rgb_rows({}, 0, 5).has_value());
  // width x height x 3 overflows here, and this must be caught rather than wrapping to a small
  // size.
  EXPECT_FALSE(flip_rgb_rows(rows, 0xffffffffu, 0xffffffffu).has_value());  // size overflows
}

// ---- Border trim and aspect crop -------------------------------------------------------------

TEST(BorderTrim, CasesOfBarsNoiseAndUniformPictures) {
  std::mt19937 rng(5);
  // Draws a value from base-amp to base+amp inclusive.
  auto noise = [&](int base, int amp) { return base + int(rng() % (2 * amp + 1)) - amp; };
  struct Case {
    const char* name;
    RgbImage img;
    PixelRect rect;
  };
  const RgbImage content = scene(160, 70, 3);
  // Puts the 160 x 70 content between two bars of bar rows each; the expected rect is {0, bar,
  // 160, 70}.
  auto letterbox = [&](std::uint32_t bar, int bar_grey, int amp) {
    return make_image(160, 70 + 2 * bar, [&](auto x, auto y) {
      if (y < bar || y >= 70 + bar) {
        const int v = noise(bar_grey, amp);
        return std::array<int, 3>{v, v, v};
      }
      const auto* p = &content.pixels[((y - bar) * 160 + x) * 3];
      return std::array<int, 3>{p[0], p[1], p[2]};
    });
  };
  const Case cases[] = {
      {"black letterbox bars are removed exactly", letterbox(15, 0, 0), {0, 15, 160, 70}},
      {"slightly noisy bars still count as bars", letterbox(9, 16, 6), {0, 9, 160, 70}},
      {"a noisy top row keeps the top edge",
       make_image(100, 60, [&](auto x, auto y) {
         // Alternating 0 and 200 makes row 0 non-uniform, so the top walk stops at once and only
         // the bottom black rows 50 to 59 are trimmed.
         if (y == 0) { const int v = int(x % 2) * 200; return std::array<int, 3>{v, v, v}; }
         if (y < 10 || y >= 50) return std::array<int, 3>{0, 0, 0};
         return std::array<int, 3>{int(x * 2), int(y * 3), 100};
       }),
       {0, 0, 100, 50}},
      {"pillarbox bars", make_image(120, 50, [&](auto x, auto y) {
         if (x < 20 || x >= 110) return std::array<int, 3>{5, 5, 5};
         return std::array<int, 3>{int(x * 2), int(y * 4), 30};
       }), {20, 0, 90, 50}},
      {"a uniform picture is kept whole", uniform(64, 36, 40, 40, 40), {0, 0, 64, 36}},
      {"a 1-pixel-high picture is never trimmed", make_image(50, 1, [](auto x, auto) {
         // Although the first 10 columns are black, a one-row picture keeps its full rect.
         return std::array<int, 3>{x < 10 ? 0 : 200, 0, 0}; }), {0, 0, 50, 1}},
      {"nothing may leave less than 2 rows", make_image(8, 5, [](auto, auto y) {
         // Only row 2 differs; trimming the black rows would leave a single row, so the picture is
         // kept whole.
         const int v = y == 2 ? 100 : 0; return std::array<int, 3>{v, v, v}; }), {0, 0, 8, 5}},
      {"a bar colour drifting past 12 from the outer line stops the walk",
       make_image(40, 40, [](auto x, auto y) {
         // Rows 0 to 3 have values 0, 4, 8 and 12, all within 12 of the outer line, so they go;
         // row 4 at 16 stops the walk, giving y 4 and height 40 - 4 = 36.
         if (y < 8) { const int v = int(y) * 4; return std::array<int, 3>{v, v, v}; }
         return std::array<int, 3>{int(x * 6), int(y * 6), 0};
       }),
       {0, 4, 40, 36}},
  };
  for (const Case& c : cases) EXPECT_EQ(border_trim_rect(c.img), c.rect) << c.name;
}

TEST(AspectCrop, CentresTheCropToTheTargetAspect) {
  // The aspect is height over width; 0.5625 is 9/16.
  struct Case { std::uint32_t w, h; float aspect; PixelRect rect; };
  // Traced: 1440 x 0.5625 = 810 rows, centred at (1080 - 810) / 2 = 135; 800 / 0.5625 = 1422.2
  // gives 1422 columns at (1920 - 1422) / 2 = 249; 1000 wide needs 1.78 rows, which rounds up to 2
  // columns at offset 499 for the 1000 x 1 case.
  const Case cases[] = {
      {1920, 1040, 0.5625f, {0, 0, 1920, 1040}},  // 0.0208 away: kept
      {1440, 1080, 0.5625f, {0, 135, 1440, 810}},
      {1920, 800, 0.5625f, {249, 0, 1422, 800}},
      {1920, 1080, 0.0f, {0, 0, 1920, 1080}},
      {1920, 1080, -1.0f, {0, 0, 1920, 1080}},
      {1, 1000, 0.5625f, {0, 499, 1, 1}},         // at least one row
      {1000, 1, 0.5625f, {499, 0, 2, 1}},
      {0, 10, 0.5625f, {0, 0, 0, 10}},
  };
  for (const Case& c : cases) EXPECT_EQ(aspect_crop_rect(c.w, c.h, c.aspect), c.rect) << c.w << "x" << c.h;
}

// ---- Area-average scaling ---------------------------------------------------------------------

TEST(ScaleRgbArea, AveragesExactlyCoveredAreas) {
  // 4 x 2 to 2 x 1: every output pixel is the rounded mean of a 2 x 2 block.
  const RgbImage img{4, 2, {0, 10, 255, 1, 11, 255, 100, 0, 0, 101, 0, 0,
                            0, 10, 255, 2, 12, 254, 100, 0, 1, 100, 0, 1}};
  // Block means: red (0+1+0+2)/4 = 0.75 gives 1, blue (255+255+255+254)/4 = 254.75 gives 255, and
  // the second block's blue (0+0+1+1)/4 = 0.5 gives 1, so halves round up.
  EXPECT_EQ(scale_rgb_area(img, 2, 1), (RgbImage{2, 1, {1, 11, 255, 100, 0, 1}}));
  EXPECT_EQ(scale_rgb_area(img, 4, 2), img);
  // Uniform pictures stay uniform through both downscaling and upscaling, and the two axes scale
  // independently.
  EXPECT_EQ(scale_rgb_area(uniform(7, 5, 9, 99, 199), 3, 11), uniform(3, 11, 9, 99, 199));
  EXPECT_EQ(scale_rgb_area(RgbImage{1, 1, {40, 50, 60}}, 2, 2), uniform(2, 2, 40, 50, 60));
  EXPECT_FALSE(scale_rgb_area(img, 0, 1).has_value());
  EXPECT_FALSE(scale_rgb_area(RgbImage{}, 2, 2).has_value());
  // Three bytes cannot fill a 2 x 2 picture, so the input is refused.
  EXPECT_FALSE(scale_rgb_area(RgbImage{2, 2, {1, 2, 3}}, 1, 1).has_value());
}

// Thumbnails and hashing pictures are made with this scaling; the hashes of saved jobs depend on
// it, so its output is frozen like the hashes.
TEST(ScaleRgbArea, GoldenValuesAreFrozen) {
  const RgbImage img = make_image(7, 5, [](auto x, auto y) {
    return std::array<int, 3>{int(x * 37 + y * 11), int((x * y * 23) % 256), int(250 - x * 30)};
  });
  // Neither 7 to 3 nor 5 to 2 divides evenly, so output pixels take fractional shares of input
  // pixels; any change to those weights shows up here.
  EXPECT_EQ(scale_rgb_area(img, 3, 2)->pixels,
            (std::vector<std::uint8_t>{35, 13, 229, 120, 55, 160, 204, 75, 91, 62, 53, 229, 146, 118, 160, 229, 118, 91}));
  EXPECT_EQ(scale_rgb_area(img, 3, 7)->pixels,
            (std::vector<std::uint8_t>{26, 0, 229, 111, 0, 160, 196, 0, 91, 33, 10, 229, 118, 41, 160, 202, 73, 91,
                                     40, 20, 229, 124, 83, 160, 209, 124, 91, 48, 33, 229, 133, 138, 160,
                                     218, 133, 91, 57, 46, 229, 142, 135, 160, 226, 114, 91, 64, 56, 229,
                                     148, 118, 160, 231, 113, 91, 70, 66, 229, 155, 93, 160, 235, 121, 91}));
}

// ---- Batch hashing ------------------------------------------------------------------------------

TEST(HashImageBatch, ChoosesRawThenPngAndKeepsEntriesAbsentOtherwise) {
  const std::uint32_t w = 64, h = 36;
  const RgbImage a = scene(w, h, 11);
  const RgbImage b = scene(w, h, 12);
  const Bytes a_png = *encode_png_rgb(a);
  const Bytes b_png = *encode_png_rgb(b);
  const Bytes a_raw_bottom_up = *flip_rgb_rows(a.pixels, w, h);
  Bytes short_raw = a_raw_bottom_up;
  short_raw.pop_back();
  const Bytes broken_png(a_png.begin(), a_png.begin() + 40);

  // Five raw entries and six PNG entries against a count of 8; entry i takes raw i if it holds
  // exactly w x h x 3 bytes, otherwise PNG i.
  const std::vector<SharedBytes> raws = {a_raw_bottom_up, short_raw, short_raw, std::nullopt, std::nullopt};
  const std::vector<SharedBytes> pngs = {b_png, b_png, std::nullopt, broken_png, std::nullopt, a_png};
  const auto out = hash_image_batch(raws, pngs, w, h, 0.0f, 8);
  ASSERT_EQ(out.size(), 8u);
  const HashPair ha = perceptual_hash_pair(a);
  const HashPair hb = perceptual_hash_pair(b);
  EXPECT_EQ(out[0], ha) << "raw buffers are bottom row first and win over the PNG";
  EXPECT_EQ(out[1], hb) << "a raw buffer one byte short falls back to the PNG";
  EXPECT_FALSE(out[2].has_value()) << "short raw and no PNG";
  EXPECT_FALSE(out[3].has_value()) << "undecodable PNG";
  EXPECT_FALSE(out[4].has_value());
  EXPECT_EQ(out[5], ha) << "past the raw list, the PNG list still counts";
  EXPECT_FALSE(out[6].has_value());
  EXPECT_FALSE(out[7].has_value());
  EXPECT_TRUE(hash_image_batch({}, {}, w, h, 0.5625f, 0).empty());
  // With a 0 x 0 raw size no raw buffer can match, so entry 0 hashes its PNG.
  EXPECT_EQ(hash_image_batch(raws, pngs, 0, 0, 0.0f, 1)[0], hb);  // no raw size: the PNG
}

TEST(HashImageBatch, TrimsBordersAndCropsBeforeHashing) {
  const RgbImage content = scene(320, 180, 21);
  // Letterboxed into 4:3 with black bars, then offered as PNG.
  const RgbImage boxed = make_image(320, 240, [&](auto x, auto y) {
    if (y < 30 || y >= 210) return std::array<int, 3>{0, 0, 0};
    const auto* p = &content.pixels[((y - 30) * 320 + x) * 3];
    return std::array<int, 3>{p[0], p[1], p[2]};
  });
  // 180 / 0.5625 = 320 columns, centred at (400 - 320) / 2 = 40.
  const RgbImage wide = scene(400, 180, 22);  // cropped to 320 x 180 from column 40
  const auto out = hash_image_batch({}, {*encode_png_rgb(boxed), *encode_png_rgb(wide)}, 0, 0, 0.5625f, 2);
  EXPECT_EQ(out[0], perceptual_hash_pair(crop_rgb(boxed, border_trim_rect(boxed))));
  // Removing the 30-row bars leaves exactly the 320 x 180 content, which already has the target
  // aspect, so no further crop applies.
  EXPECT_EQ(out[0], perceptual_hash_pair(content));
  EXPECT_EQ(out[1], perceptual_hash_pair(crop_rgb(wide, {40, 0, 320, 180})));
}

TEST(HashImageBatch, LargeBatchesEqualOneByOneHashing) {
  std::vector<SharedBytes> pngs;
  // Sizes grow with i from 48 x 27 to 111 x 58, so each entry differs in size and content.
  for (unsigned i = 0; i < 64; ++i) pngs.push_back(*encode_png_rgb(scene(48 + i, 27 + i / 2, 100 + i)));
  const auto batch = hash_image_batch({}, pngs, 0, 0, 0.5625f, pngs.size());
  for (std::size_t i = 0; i < pngs.size(); ++i)
    EXPECT_EQ(batch[i], hash_image_batch({}, {pngs[i]}, 0, 0, 0.5625f, 1)[0]) << i;
}

}  // namespace
}  // namespace corvane
