#include "similarity/hash.h"

#include <algorithm>
#include <cstring>

#include "similarity/image_hash.h"
#include "similarity/popcount.h"

namespace corvane {

HashPair perceptual_hash_pair(const RgbImage& image) { return image_hashes(image); }

namespace {

CORVANE_ALWAYS_INLINE std::uint32_t differing_bits(const std::uint8_t* a, const std::uint8_t* b,
                                                   std::size_t n) {
  std::uint32_t bits = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    bits += bit_count(x ^ y);
  }
  if (i < n) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + i, n - i);
    std::memcpy(&y, b + i, n - i);
    bits += bit_count(x ^ y);
  }
  return bits;
}

}  // namespace

std::uint32_t hamming_distance(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::uint32_t bits = 0;
  with_popcount([&]() CORVANE_ALWAYS_INLINE_LAMBDA { bits = differing_bits(a.data(), b.data(), n); });
  return bits;
}

namespace {

// One term of the shot distance: the differing bits over the bit count of the common length.
float bit_fraction(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const std::size_t common = std::min(a.size(), b.size());
  if (common == 0) return 0.0f;
  return static_cast<float>(hamming_distance(a, b)) / static_cast<float>(8 * common);
}

}  // namespace

float hash_pair_distance(const HashPair& a, const HashPair& b) {
  const float d = bit_fraction(a.double_gradient_hash, b.double_gradient_hash) * 0.7f;
  const float g = bit_fraction(a.gradient_hash, b.gradient_hash) * 0.3f;
  return (d + g) * 128.0f;
}

ClusterDistance cluster_distance(const HashPair& a, const HashPair& b) {
  return cluster_distance_from_bits(hamming_distance(a.double_gradient_hash, b.double_gradient_hash),
                                    hamming_distance(a.gradient_hash, b.gradient_hash));
}

}  // namespace corvane
