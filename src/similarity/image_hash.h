// The perceptual image-hash facility: gradient and double-gradient hashes of a picture at
// hash size 16 x 16 with Lanczos3 resampling. The exact algorithm is frozen (see
// image_hash.cpp): stored jobs keep these bytes and compare them with fresh ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "util/core_types.h"

namespace corvane {

inline constexpr std::size_t kGradientHashBytes = 32;        // 16 x 16 comparisons
inline constexpr std::size_t kDoubleGradientHashBytes = 18;  // 8 x 9 + 9 x 8 comparisons

// Difference hash of a 17 x 16 grey thumbnail: 256 bits in 32 bytes.
std::vector<std::uint8_t> gradient_hash(const RgbImage& image);

// Horizontal and vertical difference hash of a 9 x 9 grey thumbnail: 144 bits in 18 bytes.
std::vector<std::uint8_t> double_gradient_hash(const RgbImage& image);

// Both hashes from one pass over the picture; equal to calling the two functions above.
HashPair image_hashes(const RgbImage& image);

// The grey thumbnail a hash compares, row by row (for tests and diagnostics).
std::vector<std::uint8_t> hash_thumbnail(const RgbImage& image, std::uint32_t width,
                                         std::uint32_t height);

}  // namespace corvane
