// Lanczos3 resampling weights along one axis, shared by the hash facility and picture scaling.
#pragma once

#include <cstdint>
#include <vector>

namespace corvane {

// For every output sample i: the taps are source samples first[i] .. first[i] + count[i] - 1,
// weighted by weights[start[i] ..], normalised to sum 1 (see image_hash.cpp for the mapping).
struct AxisTaps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> count;
  std::vector<float> weights;
};

// The taps that resample `src` samples to `dst` samples; both must be at least 1.
AxisTaps lanczos3_taps(std::uint32_t src, std::uint32_t dst);

}  // namespace corvane
