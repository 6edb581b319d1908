// Bit counts of packed hash pairs: the word loops that clustering and the table rows share.
// Everything here is CORVANE_ALWAYS_INLINE, so that it compiles into `with_popcount` copies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "similarity/hash_table.h"
#include "similarity/popcount.h"

namespace corvane {

struct PairBits {
  std::uint32_t double_gradient = 0;
  std::uint32_t gradient = 0;
};

// Bit counts of entries of a table whose entries all have one length per kind. The program's
// own hashes (18 and 32 bytes) take fixed word counts, so the counts unroll into independent
// instructions.
template <std::size_t kDoubleGradientWords = 0, std::size_t kGradientWords = 0>
struct PackedPairs {
  // Hashes of one length each: the bit counts are true distances (triangle inequality).
  static constexpr bool kMetric = true;
  const std::uint64_t* words;
  std::size_t double_gradient_words;  // used when the fixed counts are 0
  std::size_t gradient_words;

  CORVANE_ALWAYS_INLINE std::size_t dg_words() const {
    return kDoubleGradientWords != 0 ? kDoubleGradientWords : double_gradient_words;
  }
  CORVANE_ALWAYS_INLINE std::size_t g_words() const {
    return kGradientWords != 0 ? kGradientWords : gradient_words;
  }
  CORVANE_ALWAYS_INLINE const std::uint64_t* of(std::size_t i) const {
    return words + i * (dg_words() + g_words());
  }
  CORVANE_ALWAYS_INLINE PairBits bits(const std::uint64_t* a, const std::uint64_t* b) const {
    PairBits out;
    for (std::size_t w = 0; w < dg_words(); ++w) out.double_gradient += bit_count(a[w] ^ b[w]);
    a += dg_words();
    b += dg_words();
    for (std::size_t w = 0; w < g_words(); ++w) out.gradient += bit_count(a[w] ^ b[w]);
    return out;
  }
  CORVANE_ALWAYS_INLINE PairBits bits(std::size_t i, std::size_t j) const { return bits(of(i), of(j)); }
  std::uint32_t most_double_gradient_bits() const { return static_cast<std::uint32_t>(64 * dg_words()); }
  std::uint32_t most_gradient_bits() const { return static_cast<std::uint32_t>(64 * g_words()); }
};

// Calls `f` with the pair counter of the table and gives true when its present entries all
// have one length per kind; false, without calling, otherwise.
template <class F>
bool with_uniform_pairs(const HashPairTable& table, F&& f) {
  if (!table.uniform_lengths()) return false;
  if (table.double_gradient_words() == 3 && table.gradient_words() == 4) {
    f(PackedPairs<3, 4>{table.words(), 3, 4});
  } else {
    f(PackedPairs<>{table.words(), table.double_gradient_words(), table.gradient_words()});
  }
  return true;
}

}  // namespace corvane
