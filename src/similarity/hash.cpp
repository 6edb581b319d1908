#include "similarity/hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "similarity/image_hash.h"

namespace corvane {

HashPair perceptual_hash_pair(const RgbImage& image) { return image_hashes(image); }

std::uint32_t hamming_distance(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::uint32_t bits = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    bits += static_cast<std::uint32_t>(std::popcount(x ^ y));
  }
  for (; i < n; ++i) bits += static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(a[i] ^ b[i])));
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
  const std::uint32_t dg = hamming_distance(a.double_gradient_hash, b.double_gradient_hash);
  const std::uint32_t g = hamming_distance(a.gradient_hash, b.gradient_hash);
  const float weighted = 0.7f * static_cast<float>(dg) + 0.3f * static_cast<float>(g);
  return ClusterDistance{weighted, static_cast<float>(std::max(dg, g))};
}

}  // namespace corvane
