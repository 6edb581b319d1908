/*
 * Checks the perceptual hashes against pictures built pixel by pixel: fixed byte sizes for any
 * picture size, zero bits for flat pictures, which bits ramps and a single edge set, exact
 * resampling of constant pictures, and frozen golden bytes. Small helpers read the hashes back.
 * hex prints the bytes in stored order, bit reads one packed bit, and ones counts set bits in a
 * range. The tests only call the public hash functions and compare their outputs, so they share no
 * state.
 */
#include "similarity/image_hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "similarity/hash.h"
#include "support/pictures.h"

namespace corvane {
namespace {

using test::make_image;
using test::uniform;

// Each byte becomes two lowercase hex digits in stored order, so a golden string compares byte for
// byte.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  // Two digits plus the terminating NUL that snprintf writes.
  char buf[3];
  for (auto b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    s += buf;
  }
  return s;
}

// Bit k lives in byte k / 8 at position k % 8, least significant first. For example, k = 10 reads
// bit 2 of byte 1.
bool bit(const std::vector<std::uint8_t>& bytes, std::size_t k) { return (bytes[k >> 3] >> (k & 7)) & 1; }

// Counts set bits in the half-open range [from, to). For example, (72, 144) is the second half of
// the 18-byte double-gradient hash.
std::size_t ones(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) {
  std::size_t n = 0;
  for (std::size_t k = from; k < to; ++k) n += bit(bytes, k);
  return n;
}

// Zero-width and zero-height pictures still give 32 and 18 bytes, so a caller never has to check
// hash lengths.
TEST(ImageHash, ByteSizesHoldForEveryPictureSizeIncludingDegenerateOnes) {
  struct Case { std::uint32_t w, h; };
  for (Case c : {Case{1, 1}, Case{2, 2}, Case{17, 16}, Case{640, 360}, Case{1921, 1081}, Case{0, 0},
                 Case{5, 0}, Case{0, 7}}) {
    const RgbImage img = make_image(c.w, c.h, [](auto x, auto y) {
      return std::array<int, 3>{int(x * 7 % 256), int(y * 13 % 256), int((x + y) % 256)};
    });
    const HashPair p = perceptual_hash_pair(img);
    EXPECT_EQ(p.gradient_hash.size(), 32u) << c.w << "x" << c.h;
    EXPECT_EQ(p.double_gradient_hash.size(), 18u) << c.w << "x" << c.h;
  }
  // Fewer bytes than the size claims: hashed as a uniform picture, never read past the end.
  RgbImage short_buffer{100, 100, std::vector<std::uint8_t>(10, 200)};
  EXPECT_EQ(perceptual_hash_pair(short_buffer), perceptual_hash_pair(uniform(4, 4, 9, 9, 9)));
}

// A flat picture sets no bit, so a bit is set only for a strict increase.
TEST(ImageHash, UniformPictureGivesAllZeroBits) {
  const HashPair p = perceptual_hash_pair(uniform(640, 360, 120, 80, 40));
  EXPECT_EQ(p.gradient_hash, std::vector<std::uint8_t>(32, 0));
  EXPECT_EQ(p.double_gradient_hash, std::vector<std::uint8_t>(18, 0));
}

TEST(ImageHash, RampsSetTheBitsOfTheirDirectionAndMirrorsGiveComplements) {
  struct Case {
    const char* name;
    std::function<int(std::uint32_t, std::uint32_t)> grey;
    std::size_t gradient_ones, horizontal_ones, vertical_ones;
  };
  // The falling ramps expect no bits at all. Only the rising ramps set bits, which shows that a
  // set bit means brightness grows along that direction.
  const std::uint32_t w = 340, h = 320;
  const Case cases[] = {
      {"left to right", [&](auto x, auto) { return int(x * 255 / (w - 1)); }, 256, 72, 0},
      {"right to left", [&](auto x, auto) { return int((w - 1 - x) * 255 / (w - 1)); }, 0, 0, 0},
      {"top to bottom", [&](auto, auto y) { return int(y * 255 / (h - 1)); }, 0, 0, 72},
      {"bottom to top", [&](auto, auto y) { return int((h - 1 - y) * 255 / (h - 1)); }, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const RgbImage img = make_image(w, h, [&](auto x, auto y) {
      const int v = c.grey(x, y);
      return std::array<int, 3>{v, v, v};
    });
    const HashPair p = perceptual_hash_pair(img);
    EXPECT_EQ(ones(p.gradient_hash, 0, 256), c.gradient_ones) << c.name;
    EXPECT_EQ(ones(p.double_gradient_hash, 0, 72), c.horizontal_ones) << c.name;
    EXPECT_EQ(ones(p.double_gradient_hash, 72, 144), c.vertical_ones) << c.name;
  }
}

TEST(ImageHash, BitsArePackedRowMajorLeastSignificantFirst) {
  // One rising edge between thumbnail columns 7 and 8, only in the top (or bottom) band of rows.
  struct Case { bool top; std::size_t edge_bit; std::size_t lo, hi; };
  // A top-band edge may only set bits in thumbnail rows 0 to 3. A bottom-band edge may only set
  // bits in rows 12 to 15. Each row spans 16 bits, so the edge bit is row * 16 + 7.
  for (Case c : {Case{true, 7, 0, 4 * 16}, Case{false, 15 * 16 + 7, 12 * 16, 256}}) {
    const RgbImage img = make_image(170, 160, [&](auto x, auto y) {
      // The bands are the top and bottom 10 of 160 pixel rows. The bright part starts at x = 80 of
      // 170.
      const bool band = c.top ? y < 10 : y >= 150;
      const int v = (band && x >= 80) ? 250 : 10;
      return std::array<int, 3>{v, v, v};
    });
    const std::vector<std::uint8_t> g = gradient_hash(img);
    EXPECT_TRUE(bit(g, c.edge_bit));
    EXPECT_EQ(ones(g, c.lo, c.hi), ones(g, 0, 256)) << "bits outside the edge's rows";
  }
}

TEST(ImageHash, ConstantPicturesResampleToTheSameConstantUpAndDown) {
  struct Case { std::uint32_t w, h; };
  for (Case c : {Case{1, 1}, Case{3, 2}, Case{17, 16}, Case{100, 7}, Case{1920, 1080}}) {
    const RgbImage img = uniform(c.w, c.h, 201, 201, 201);
    // Both thumbnail sizes must reproduce 201 exactly, whether the picture is scaled down or up
    // from 1 x 1. Any rounding drift would set spurious bits on flat areas.
    EXPECT_EQ(hash_thumbnail(img, 17, 16), std::vector<std::uint8_t>(17 * 16, 201)) << c.w << "x" << c.h;
    EXPECT_EQ(hash_thumbnail(img, 9, 9), std::vector<std::uint8_t>(81, 201)) << c.w << "x" << c.h;
  }
}

TEST(ImageHash, SmallPicturesAreResampledUp) {
  // A 2 x 2 picture with a dark left column: upsampled, the gradient rises left to right.
  const RgbImage img = make_image(2, 2, [](auto x, auto) {
    const int v = x == 0 ? 20 : 230;
    return std::array<int, 3>{v, v, v};
  });
  const HashPair p = perceptual_hash_pair(img);
  // More than 16 set bits means the step shows up in more than one thumbnail row after upsampling.
  EXPECT_GT(ones(p.gradient_hash, 0, 256), 16u);
  // Each column is constant, so no vertical double-gradient bit may be set.
  EXPECT_EQ(ones(p.double_gradient_hash, 72, 144), 0u);
}

TEST(ImageHash, PairEqualsTheTwoSeparateHashes) {
  const RgbImage img = make_image(333, 211, [](auto x, auto y) {
    return std::array<int, 3>{int((x * x + y) % 256), int((x ^ y) % 256), int((y * 3) % 256)};
  });
  const HashPair p = image_hashes(img);
  EXPECT_EQ(p.gradient_hash, gradient_hash(img));
  EXPECT_EQ(p.double_gradient_hash, double_gradient_hash(img));
}

// These bytes are stored in saved jobs: if this test fails, the hash has changed and every
// saved job would silently match wrong. Do not update the values; restore the algorithm.
TEST(ImageHash, GoldenValuesAreFrozen) {
  const RgbImage scene = make_image(64, 36, [](auto x, auto y) {
    const int dx = int(x) - 40, dy = int(y) - 14;
    const bool disc = dx * dx + dy * dy < 100;
    return std::array<int, 3>{disc ? 230 : int(x * 3), disc ? 40 : int(y * 6), int((x * y) % 97)};
  });
  const RgbImage bars = make_image(64, 36, [](auto x, auto y) {
    const int v = ((x / 8) % 2 == 0) ? 60 + int(y) : 180 - int(x);
    return std::array<int, 3>{v, 255 - v, (v * 7) % 256};
  });
  const HashPair a = perceptual_hash_pair(scene);
  const HashPair b = perceptual_hash_pair(bars);
  // The hex strings are compared exactly and must not be edited.
  EXPECT_EQ(hex(a.gradient_hash), "ffffffeeefe3b7e5fbcdfdc1fff1fff5fff0fff8fffcffffffffffffffffffff");
  EXPECT_EQ(hex(a.double_gradient_hash), "ff9f9fdfffefffffffffff7ffffcffffffff");
  EXPECT_EQ(hex(b.gradient_hash), "9819981998199919981998199819980598119811981198119819981998199919");
  EXPECT_EQ(hex(b.double_gradient_hash), "5a5a5a5a121a5a5a5afdfa0100f0af57ad7e");
}

}  // namespace
}  // namespace corvane
