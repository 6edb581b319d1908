#include "similarity/hash.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "similarity/popcount.h"

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Hamming, CountsDifferingBitsOverTheCommonLength) {
  struct Case { Bytes a, b; std::uint32_t bits; };
  const Case cases[] = {
      {{}, {}, 0},
      {{0xff}, {}, 0},
      {{0x0f}, {0xf0}, 8},
      {{0x01, 0xff, 0xff}, {0x00}, 1},                                 // bytes past the shorter one
      {Bytes(9, 0x00), Bytes(9, 0xff), 72},                            // word plus a tail byte
      {Bytes(18, 0xaa), Bytes(18, 0x55), 144},
      {Bytes(32, 0x00), [] { Bytes b(32, 0); b[31] = 0x80; b[8] = 1; return b; }(), 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hamming_distance(c.a, c.b), c.bits);
    EXPECT_EQ(hamming_distance(c.b, c.a), c.bits);
  }
}

TEST(HashDistance, ShotDistanceFollowsTheWeightedFormula) {
  const HashPair zero{Bytes(32, 0), Bytes(18, 0)};
  const HashPair all{Bytes(32, 0xff), Bytes(18, 0xff)};
  HashPair half_gradient = zero;
  for (int i = 0; i < 16; ++i) half_gradient.gradient_hash[i] = 0xff;  // 128 of 256 bits
  HashPair dg_only = zero;
  dg_only.double_gradient_hash.assign(18, 0xff);

  struct Case { HashPair a, b; float distance; };
  const Case cases[] = {
      {zero, zero, 0.0f},
      {zero, all, 128.0f},
      {zero, half_gradient, 0.5f * 0.3f * 128.0f},
      {zero, dg_only, 0.7f * 128.0f},
      {HashPair{}, HashPair{}, 0.0f},  // no common length: both terms count 0
      // Only the common 2 bytes of the double gradient count: 16 of 16 bits differ.
      {HashPair{Bytes(32, 0), Bytes{0, 0}}, HashPair{Bytes(32, 0), Bytes(18, 0xff)}, 0.7f * 128.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(hash_pair_distance(c.a, c.b), c.distance);
}

TEST(HashDistance, ClusterDistanceIsWeightedBitsAndTheLargerCount) {
  HashPair a{Bytes(32, 0), Bytes(18, 0)};
  HashPair b = a;
  b.gradient_hash[0] = 0xff;         // 8 gradient bits
  b.double_gradient_hash[0] = 0x03;  // 2 double-gradient bits
  const ClusterDistance d = cluster_distance(a, b);
  EXPECT_FLOAT_EQ(d.weighted, 0.7f * 2 + 0.3f * 8);
  EXPECT_EQ(d.maximum, 8.0f);
  EXPECT_EQ(cluster_distance(a, a).weighted, 0.0f);
  EXPECT_EQ(cluster_distance(a, a).maximum, 0.0f);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The loops built a second time for the popcount instruction count exactly as the copy built
// for every CPU.
TEST(Popcount, BothCopiesOfALoopCountAlike) {
  std::mt19937_64 rng(3);
  std::vector<std::uint64_t> words = {0, ~std::uint64_t{0}, std::uint64_t{1} << 63, 0x5555555555555555ull};
  for (int i = 0; i < 1000; ++i) words.push_back(rng());
  std::uint64_t reference = 0;
  for (std::uint64_t w : words) reference += static_cast<std::uint64_t>(std::popcount(w));
  std::uint64_t total = 0;
  const auto count = [&]() CORVANE_ALWAYS_INLINE_LAMBDA {
    total = 0;
    for (std::uint64_t w : words) total += bit_count(w);
  };
  with_popcount(count);  // on the instruction where this CPU has it
  EXPECT_EQ(total, reference);
  count();  // as built
  EXPECT_EQ(total, reference);
}

}  // namespace
}  // namespace corvane
