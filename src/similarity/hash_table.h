// Hash pairs packed for comparing one pair against many at speed.
//
// A `HashPairTable` holds a list of optional hash pairs as contiguous 64-bit words: per entry
// the double-gradient hash, then the gradient hash, each zero-padded to the words of the
// longest hash of its kind in the table. Every entry keeps its own two lengths, so hashes of
// other lengths (stored jobs may hold any) still compare over their common length, and absent
// entries stay absent. A table is a copy of its list: make it once and keep it while the list
// is unchanged (`holds` tells).
//
// The row kernels measure one pair (the query) against the entries of a table on the popcount
// instruction where the CPU has it (popcount.h). Each distance is the float that
// `hash_pair_distance` gives for the pair, and ties go to the lower index, as a plain loop over
// the list in index order with "strictly nearer replaces" would decide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "util/core_types.h"

namespace corvane {

using HashPairs = std::vector<std::optional<HashPair>>;

struct DistanceRanks;  // hash_table.cpp

struct HashLengths {
  std::size_t double_gradient = 0;  // bytes
  std::size_t gradient = 0;
  friend bool operator==(const HashLengths&, const HashLengths&) = default;
};

class HashPairTable {
 public:
  HashPairTable() = default;
  explicit HashPairTable(const HashPairs& pairs);
  // Entry i is preferred[i] when that is present, else fallback[i]; as long as the longer list.
  HashPairTable(const HashPairs& preferred, const HashPairs& fallback);
  // Null pointers are absent entries.
  explicit HashPairTable(const std::vector<const HashPair*>& pairs);

  // Whether the table holds exactly what would be made from these lists now.
  bool holds(const HashPairs& pairs) const;
  bool holds(const HashPairs& preferred, const HashPairs& fallback) const;

  std::size_t size() const { return lengths_.size(); }
  bool present(std::size_t i) const { return present_[i] != 0; }
  const std::uint8_t* presence() const { return present_.data(); }  // 1 per present entry
  std::size_t present_count() const { return present_count_; }
  HashLengths lengths(std::size_t i) const { return lengths_[i]; }
  // The lengths of every present entry when they are all the same and one is present.
  const std::optional<HashLengths>& uniform_lengths() const { return uniform_; }
  // The longest hash of each kind; entries are zero past their own lengths up to the words.
  HashLengths longest_lengths() const { return longest_; }

  std::size_t double_gradient_words() const { return double_gradient_words_; }
  std::size_t gradient_words() const { return gradient_words_; }
  std::size_t stride() const { return double_gradient_words_ + gradient_words_; }
  const std::uint64_t* words() const { return words_.data(); }

  // The two distance terms of the uniform lengths, by number of differing bits; empty when
  // the lengths are too long to tabulate.
  std::span<const float> double_gradient_terms() const { return double_gradient_terms_; }
  std::span<const float> gradient_terms() const { return gradient_terms_; }
  // The distances of the uniform lengths numbered in order, shared by every table of those
  // lengths; none without term lists or when there are too many pairs of counts.
  const DistanceRanks* distance_ranks() const { return ranks_; }

 private:
  template <class Entry>
  void pack(std::size_t count, const Entry& entry);
  template <class Entry>
  bool same(std::size_t count, const Entry& entry) const;

  std::size_t double_gradient_words_ = 0;
  std::size_t gradient_words_ = 0;
  std::vector<std::uint64_t> words_;
  std::vector<HashLengths> lengths_;
  std::vector<std::uint8_t> present_;
  std::size_t present_count_ = 0;
  std::optional<HashLengths> uniform_;
  HashLengths longest_;
  std::vector<float> double_gradient_terms_;
  std::vector<float> gradient_terms_;
  const DistanceRanks* ranks_ = nullptr;  // owned by the process-wide list of ranks
};

using IndexDistance = std::pair<std::uint64_t, float>;  // entry index, distance

// The nearest present entry below `end`, the lower index on ties; none when no entry below
// `end` is present.
std::optional<IndexDistance> nearest_entry(const HashPair& query, const HashPairTable& table, std::size_t end);

// The present entries below `end` within the cutoff (every one without a cutoff), nearest
// first, the lower index first among equal distances, at most `count` of them.
std::vector<IndexDistance> nearest_entries(const HashPair& query, const HashPairTable& table, std::size_t end,
                                           std::size_t count, std::optional<float> cutoff);

// Of the listed entries (in any order, repeats allowed) that lie in the table and are
// present, the nearest; the lower index among equal distances.
std::optional<IndexDistance> nearest_listed_entry(const HashPair& query, const HashPairTable& table,
                                                  std::span<const std::uint64_t> entries);

}  // namespace corvane
