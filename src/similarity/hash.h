// Hash pairs of shots and the distances between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "util/core_types.h"

namespace corvane {

// The gradient and double-gradient hashes of a picture, in this order.
HashPair perceptual_hash_pair(const RgbImage& image);

// Differing bits over the common length of two byte strings; bytes past the shorter one do
// not count. The one Hamming routine of the program: every distance is built on it.
std::uint32_t hamming_distance(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Shot distance from 0 (identical) to 128 (every bit differs).
float hash_pair_distance(const HashPair& a, const HashPair& b);

// The shot distance in its steps, for code that counts the bits itself (the packed tables):
// the same operations in the same order give the same float.
inline constexpr float kDoubleGradientWeight = 0.7f;
inline constexpr float kGradientWeight = 0.3f;

// One term: the differing bits over the bits of the common length, times the weight; 0 when
// the common length is 0.
constexpr float shot_distance_term(std::uint32_t differing, std::size_t common_bytes, float weight) {
  const float fraction =
      common_bytes == 0 ? 0.0f : static_cast<float>(differing) / static_cast<float>(8 * common_bytes);
  return fraction * weight;
}

constexpr float shot_distance_from_terms(float double_gradient, float gradient) {
  return (double_gradient + gradient) * 128.0f;
}

// The bit distances that clustering and ordering compare with the threshold.
struct ClusterDistance {
  float weighted = 0.0f;  // 0.7 x double-gradient bits + 0.3 x gradient bits
  float maximum = 0.0f;   // the larger of the two bit counts
};

ClusterDistance cluster_distance(const HashPair& a, const HashPair& b);

// The cluster distances of a pair whose hashes differ in these many bits: the one place the
// weights are applied, in the order written above.
constexpr ClusterDistance cluster_distance_from_bits(std::uint32_t double_gradient_bits,
                                                     std::uint32_t gradient_bits) {
  const float weighted =
      0.7f * static_cast<float>(double_gradient_bits) + 0.3f * static_cast<float>(gradient_bits);
  const std::uint32_t larger = double_gradient_bits > gradient_bits ? double_gradient_bits : gradient_bits;
  return ClusterDistance{weighted, static_cast<float>(larger)};
}

}  // namespace corvane
