/*
 * Computes shot hash pairs and the distances between them, all built on one bit count:
 * hamming_distance counts differing bits over the common length, using the popcount routine that
 * with_popcount selects. hash_pair_distance turns both counts into weighted fractions of their
 * common bits; cluster_distance passes the raw counts on.
 */
#include "similarity/hash.h"

#include <algorithm>

#include "similarity/image_hash.h"
#include "similarity/popcount.h"

namespace corvane {

HashPair perceptual_hash_pair(const RgbImage& image) { return image_hashes(image); }

std::uint32_t hamming_distance(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::uint32_t bits = 0;
  with_popcount([&]() CORVANE_ALWAYS_INLINE_LAMBDA { bits = differing_bits(a.data(), b.data(), n); });
  return bits;
}

namespace {

float term(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, float weight) {
  // The fraction is over the shorter hash: an 18-byte and a 32-byte hash compare over 144 bits.
  return shot_distance_term(hamming_distance(a, b), std::min(a.size(), b.size()), weight);
}

}  // namespace

float hash_pair_distance(const HashPair& a, const HashPair& b) {
  const float d = term(a.double_gradient_hash, b.double_gradient_hash, kDoubleGradientWeight);
  const float g = term(a.gradient_hash, b.gradient_hash, kGradientWeight);
  return shot_distance_from_terms(d, g);
}

// Raw counts, not fractions, so hashes of unequal length are not scaled to each other.
ClusterDistance cluster_distance(const HashPair& a, const HashPair& b) {
  return cluster_distance_from_bits(hamming_distance(a.double_gradient_hash, b.double_gradient_hash),
                                    hamming_distance(a.gradient_hash, b.gradient_hash));
}

}  // namespace corvane
