// Hash pairs packed for the benchmarks' popcount floors.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "util/core_types.h"

namespace corvane::bench {

// Each pair as seven 64-bit words: the 18-byte double-gradient hash in the first three, the
// 32-byte gradient hash in the last four, zero-padded, so a floor loop XORs and counts whole
// words with no tail.
struct PackedHashes {
  static constexpr std::size_t kStride = 7;
  std::vector<std::uint64_t> words;
  std::size_t count = 0;

  explicit PackedHashes(const std::vector<std::optional<HashPair>>& hashes)
      : words(hashes.size() * kStride, 0), count(hashes.size()) {
    for (std::size_t i = 0; i < count; ++i) {
      auto* out = reinterpret_cast<unsigned char*>(words.data() + i * kStride);
      const HashPair& pair = *hashes[i];
      std::memcpy(out, pair.double_gradient_hash.data(), std::min<std::size_t>(pair.double_gradient_hash.size(), 24));
      std::memcpy(out + 24, pair.gradient_hash.data(), std::min<std::size_t>(pair.gradient_hash.size(), 32));
    }
  }
};

}  // namespace corvane::bench
