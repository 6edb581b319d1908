// Sections: packing; the query and one entry's distance; the row loop; the kernels.
#include "similarity/hash_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "similarity/hash.h"
#include "similarity/packed_pairs.h"

namespace corvane {

// Every pair of bit counts of one pair of lengths, numbered by its distance (equal distances
// share a number), so that ordering by number is ordering by distance.
struct DistanceRanks {
  // Rows of the rank table are a power of two long, so that a pair's place is a shift and an
  // add; every row holds the 8 x gradient length + 1 counts of the gradient words.
  unsigned gradient_shift = 0;
  std::vector<float> distance;  // by rank
  // Rank by double-gradient bits << gradient_shift | gradient bits.
  std::vector<std::uint16_t> rank;
};

namespace {

// The row length of the rank table for hashes of this many gradient words.
constexpr unsigned rank_row_shift(std::size_t gradient_words) {
  return static_cast<unsigned>(std::bit_width(64 * gradient_words));
}

// Terms are tabulated for hashes up to this many bytes (the program's own have 18 and 32).
constexpr std::size_t kMostTabulatedBytes = 256;

const HashPair* entry_of(const HashPairs& list, std::size_t i) {
  return i < list.size() && list[i] ? &*list[i] : nullptr;
}

HashLengths lengths_of(const HashPair& p) { return {p.double_gradient_hash.size(), p.gradient_hash.size()}; }

std::vector<float> term_table(std::size_t bytes, float weight) {
  std::vector<float> terms(8 * bytes + 1);
  for (std::size_t b = 0; b < terms.size(); ++b) {
    terms[b] = shot_distance_term(static_cast<std::uint32_t>(b), bytes, weight);
  }
  return terms;
}

// ---- distance ranks -----------------------------------------------------------------------------


constexpr std::size_t kMostRankedPairs = 65536;  // numbers fit 16 bits
constexpr std::size_t kMostRankedLengths = 16;   // kept per process, for the lengths met first

DistanceRanks make_ranks(std::span<const float> dg_terms, std::span<const float> g_terms) {
  DistanceRanks r;
  // g_terms.size() - 1 is 8 x the gradient length, at most 64 x its words.
  r.gradient_shift = rank_row_shift((g_terms.size() - 1 + 63) / 64);
  const std::size_t pairs = dg_terms.size() * g_terms.size();
  std::vector<std::uint64_t> by_distance(pairs);  // distance bits, then the pair's index
  for (std::size_t a = 0; a < dg_terms.size(); ++a)
    for (std::size_t b = 0; b < g_terms.size(); ++b) {
      const float d = shot_distance_from_terms(dg_terms[a], g_terms[b]);
      const std::size_t index = a * g_terms.size() + b;
      by_distance[index] = (std::uint64_t{std::bit_cast<std::uint32_t>(d)} << 32) | index;
    }
  std::sort(by_distance.begin(), by_distance.end());  // distances are not negative: bits order like values
  r.rank.resize(dg_terms.size() << r.gradient_shift);
  for (const std::uint64_t e : by_distance) {
    const float d = std::bit_cast<float>(static_cast<std::uint32_t>(e >> 32));
    if (r.distance.empty() || r.distance.back() != d) r.distance.push_back(d);
    const std::size_t index = static_cast<std::size_t>(e & 0xFFFFFFFFu);
    const std::size_t a = index / g_terms.size(), b = index % g_terms.size();
    r.rank[a << r.gradient_shift | b] = static_cast<std::uint16_t>(r.distance.size() - 1);  // below kMostRankedPairs
  }
  return r;
}

// The ranks of these term lists' lengths, made once per process; none when the pairs of
// counts are too many.
const DistanceRanks* shared_distance_ranks(std::span<const float> dg, std::span<const float> g) {
  if (dg.empty() || dg.size() * g.size() > kMostRankedPairs) return nullptr;
  static std::mutex lock;
  static std::map<std::pair<std::size_t, std::size_t>, std::unique_ptr<const DistanceRanks>> made;
  const std::lock_guard<std::mutex> hold(lock);
  const auto key = std::pair{dg.size(), g.size()};
  if (const auto found = made.find(key); found != made.end()) return found->second.get();
  if (made.size() >= kMostRankedLengths) return nullptr;
  return made.emplace(key, std::make_unique<const DistanceRanks>(make_ranks(dg, g))).first->second.get();
}

}  // namespace

// ---- packing ----------------------------------------------------------------------------------

template <class Entry>
void HashPairTable::pack(std::size_t count, const Entry& entry) {
  HashLengths longest;
  bool one_length = true;
  for (std::size_t i = 0; i < count; ++i) {
    const HashPair* p = entry(i);
    if (!p) continue;
    const HashLengths l = lengths_of(*p);
    if (uniform_ && l != *uniform_) one_length = false;
    if (!uniform_) uniform_ = l;
    longest.double_gradient = std::max(longest.double_gradient, l.double_gradient);
    longest.gradient = std::max(longest.gradient, l.gradient);
  }
  if (!one_length) uniform_.reset();
  longest_ = longest;
  double_gradient_words_ = (longest.double_gradient + 7) / 8;
  gradient_words_ = (longest.gradient + 7) / 8;
  words_.assign(count * stride(), 0);
  lengths_.assign(count, HashLengths{});
  present_.assign(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const HashPair* p = entry(i);
    if (!p) continue;
    present_[i] = 1;
    ++present_count_;
    lengths_[i] = lengths_of(*p);
    auto* out = reinterpret_cast<unsigned char*>(words_.data() + i * stride());
    std::copy(p->double_gradient_hash.begin(), p->double_gradient_hash.end(), out);
    std::copy(p->gradient_hash.begin(), p->gradient_hash.end(), out + 8 * double_gradient_words_);
  }
  if (uniform_ && uniform_->double_gradient <= kMostTabulatedBytes && uniform_->gradient <= kMostTabulatedBytes) {
    double_gradient_terms_ = term_table(uniform_->double_gradient, kDoubleGradientWeight);
    gradient_terms_ = term_table(uniform_->gradient, kGradientWeight);
    ranks_ = shared_distance_ranks(double_gradient_terms_, gradient_terms_);
  }
}

template <class Entry>
bool HashPairTable::same(std::size_t count, const Entry& entry) const {
  if (count != size()) return false;
  const auto same_bytes = [](const unsigned char* packed, const std::vector<std::uint8_t>& bytes) {
    return bytes.empty() || std::memcmp(packed, bytes.data(), bytes.size()) == 0;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const HashPair* p = entry(i);
    if ((p != nullptr) != present(i)) return false;
    if (!p) continue;
    if (lengths_[i] != lengths_of(*p)) return false;
    const auto* packed = reinterpret_cast<const unsigned char*>(words_.data() + i * stride());
    if (!same_bytes(packed, p->double_gradient_hash) ||
        !same_bytes(packed + 8 * double_gradient_words_, p->gradient_hash)) {
      return false;
    }
  }
  return true;
}

HashPairTable::HashPairTable(const HashPairs& pairs) {
  pack(pairs.size(), [&](std::size_t i) { return entry_of(pairs, i); });
}

HashPairTable::HashPairTable(const HashPairs& preferred, const HashPairs& fallback) {
  pack(std::max(preferred.size(), fallback.size()), [&](std::size_t i) {
    const HashPair* p = entry_of(preferred, i);
    return p ? p : entry_of(fallback, i);
  });
}

HashPairTable::HashPairTable(const std::vector<const HashPair*>& pairs) {
  pack(pairs.size(), [&](std::size_t i) { return pairs[i]; });
}

bool HashPairTable::holds(const HashPairs& pairs) const {
  return same(pairs.size(), [&](std::size_t i) { return entry_of(pairs, i); });
}

bool HashPairTable::holds(const HashPairs& preferred, const HashPairs& fallback) const {
  return same(std::max(preferred.size(), fallback.size()), [&](std::size_t i) {
    const HashPair* p = entry_of(preferred, i);
    return p ? p : entry_of(fallback, i);
  });
}

// ---- the query and one entry's distance ---------------------------------------------------------

namespace {

// The query in the table's layout: its bytes up to the table's longest hashes (the common
// length with any entry is never longer, and past it both sides are zero), and its own lengths.
struct PackedQuery {
  // The program's own hashes take 7 words: those stay on the stack.
  static constexpr std::size_t kInlineWords = 16;
  std::array<std::uint64_t, kInlineWords> inline_words{};
  std::vector<std::uint64_t> heap_words;
  std::uint64_t* words;
  HashLengths lengths;

  PackedQuery(const HashPair& query, const HashPairTable& table) : words(inline_words.data()), lengths(lengths_of(query)) {
    if (table.stride() > kInlineWords) {
      heap_words.assign(table.stride(), 0);
      words = heap_words.data();
    }
    auto* out = reinterpret_cast<unsigned char*>(words);
    const std::size_t dg = std::min(query.double_gradient_hash.size(), table.longest_lengths().double_gradient);
    const std::size_t g = std::min(query.gradient_hash.size(), table.longest_lengths().gradient);
    std::copy_n(query.double_gradient_hash.begin(), dg, out);
    std::copy_n(query.gradient_hash.begin(), g, out + 8 * table.double_gradient_words());
  }
  PackedQuery(const PackedQuery&) = delete;
  PackedQuery& operator=(const PackedQuery&) = delete;
  const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(words); }
};

// Entry j's distance over the common lengths, for any lengths. j is present.
CORVANE_ALWAYS_INLINE float entry_distance(const PackedQuery& q, const HashPairTable& table, std::size_t j) {
  const HashLengths e = table.lengths(j);
  const std::size_t dg = std::min(q.lengths.double_gradient, e.double_gradient);
  const std::size_t g = std::min(q.lengths.gradient, e.gradient);
  const auto* entry = reinterpret_cast<const unsigned char*>(table.words() + j * table.stride());
  const std::size_t g_at = 8 * table.double_gradient_words();
  const float d = shot_distance_term(differing_bits(q.bytes(), entry, dg), dg, kDoubleGradientWeight);
  const float t = shot_distance_term(differing_bits(q.bytes() + g_at, entry + g_at, g), g, kGradientWeight);
  return shot_distance_from_terms(d, t);
}

// ---- the row loop -------------------------------------------------------------------------------

// Whether the common lengths of a query of these lengths with every entry are the entries' own
// (they all have one length per kind and the query is not shorter) and the table lists their
// terms: a pair's two terms are then looked up by bit count instead of divided out.
bool tabulated(const HashLengths& query, const HashPairTable& table) {
  const std::optional<HashLengths>& one = table.uniform_lengths();
  return one && !table.double_gradient_terms().empty() && query.double_gradient >= one->double_gradient &&
         query.gradient >= one->gradient;
}

// Calls visit(j, d) for every present entry j below `end`, in index order, with its distance d
// to the query. `visit` must be a CORVANE_ALWAYS_INLINE_LAMBDA.
template <class Visit>
void for_each_distance(const HashPair& query, const HashPairTable& table, std::size_t end, Visit&& visit) {
  end = std::min(end, table.size());
  if (end == 0) return;
  const PackedQuery q(query, table);
  if (tabulated(q.lengths, table)) {
    const float* dg_terms = table.double_gradient_terms().data();
    const float* g_terms = table.gradient_terms().data();
    with_uniform_pairs(table, [&](const auto& pairs) {
      with_popcount([&]() CORVANE_ALWAYS_INLINE_LAMBDA {
        const std::uint64_t* qw = q.words;
        for (std::size_t j = 0; j < end; ++j) {
          const PairBits b = pairs.bits(qw, pairs.of(j));
          const float d = shot_distance_from_terms(dg_terms[b.double_gradient], g_terms[b.gradient]);
          if (table.present(j)) visit(j, d);
        }
      });
    });
    return;
  }
  with_popcount([&]() CORVANE_ALWAYS_INLINE_LAMBDA {
    for (std::size_t j = 0; j < end; ++j) {
      if (table.present(j)) visit(j, entry_distance(q, table, j));
    }
  });
}

bool nearer(const IndexDistance& a, const IndexDistance& b) { return a.second < b.second; }

// Sorted keys (rank << 16 | index) read as entries, to make a list of them in one go (the
// list only copies what it reads, so a read gives a value).
struct KeyedEntries {
  using iterator_category = std::forward_iterator_tag;
  using value_type = IndexDistance;
  using difference_type = std::ptrdiff_t;
  using pointer = const IndexDistance*;
  using reference = IndexDistance;
  const std::uint32_t* key;
  const float* distance;  // by rank
  IndexDistance operator*() const { return {*key & 0xFFFFu, distance[*key >> 16]}; }
  KeyedEntries& operator++() {
    ++key;
    return *this;
  }
  KeyedEntries operator++(int) {
    KeyedEntries was = *this;
    ++key;
    return was;
  }
  friend bool operator==(const KeyedEntries& a, const KeyedEntries& b) { return a.key == b.key; }
};

// Every present entry below `end` (at most 65536) within the limit, by distance and index: the
// entries are keyed by rank and index in 32 bits, in index order, then two stable byte passes
// over the 16-bit ranks order the keys, and the entries are read from them.
std::vector<IndexDistance> sorted_by_rank(const HashPair& query, const HashPairTable& table, std::size_t end,
                                          float limit, const DistanceRanks& ranks) {
  const std::size_t ranks_within = static_cast<std::size_t>(
      std::partition_point(ranks.distance.begin(), ranks.distance.end(), [&](float d) { return d <= limit; }) -
      ranks.distance.begin());
  if (ranks_within == 0) return {};
  const PackedQuery q(query, table);
  // rank << 16 | index (the rank alone from the row loop when it keeps every entry), unset;
  // kept by the thread, as every row of a strip needs as many.
  thread_local std::vector<std::uint32_t> keys;
  if (keys.size() < 2 * end) keys.resize(2 * end);
  // Byte counts of the ranks in one array: the low bytes, counted by the row loop, then per
  // high byte the counts of the four quarters of the low bytes (see the second pass), which
  // rank >> 6 numbers in order, counted by the first pass, which leaves the row loop lighter.
  // Both parts become their passes' positions by one running sum each.
  std::array<std::uint32_t, 5 * 256> tally{};
  const std::size_t high_bytes = ((ranks_within - 1) >> 8) + 1;
  std::size_t kept = 0;
  // With every entry present and every rank within the limit (no cutoff below the farthest
  // distance, as the view asks) the loop keeps each entry: no test, no compaction.
  const bool keep_every = table.present_count() == table.size() && ranks_within == ranks.distance.size();
  const auto row = [&](auto every) {
    with_uniform_pairs(table, [&](const auto& pairs) {
      with_popcount([&]() CORVANE_ALWAYS_INLINE_LAMBDA {
        // Locals, so that the loop keeps them in registers.
        const std::uint64_t* qw = q.words;
        const std::uint16_t* rank_of = ranks.rank.data();
        const std::uint8_t* present = table.presence();
        // A constant for the program's own hashes.
        const unsigned shift = rank_row_shift(pairs.g_words());
        const auto within = static_cast<std::uint32_t>(ranks_within);
        std::uint32_t* low_tallies = tally.data();
        std::uint32_t* out = keys.data();
        std::size_t n = 0;
        for (std::size_t j = 0; j < end; ++j) {
          const PairBits b = pairs.bits(qw, pairs.of(j));
          const std::uint32_t r = rank_of[std::size_t{b.double_gradient} << shift | b.gradient];
          if constexpr (!decltype(every)::value) {
            if (present[j] == 0 || r >= within) continue;
          }
          ++low_tallies[r & 0xFF];
          // Keeping every entry, the n-th is entry n: the first pass adds the index.
          if constexpr (decltype(every)::value) {
            out[n++] = r;
          } else {
            out[n++] = r << 16 | static_cast<std::uint32_t>(j);
          }
        }
        kept = n;
      });
    });
  };
  if (keep_every) {
    row(std::true_type{});
  } else {
    row(std::false_type{});
  }
  // The first pass orders by low byte, so its output is four runs, one per quarter of the low
  // bytes. The high bytes of one row's ranks bunch together: scattered from one run at a time,
  // neighbours would keep landing on the same counter and wait on each other, so the second
  // pass takes the four runs in turn, each with its own positions. Within a high byte, the
  // runs go in order, which keeps the pass stable.
  const auto running_sum = [](std::uint32_t* counts, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t b = 0; b < n; ++b) sum += std::exchange(counts[b], sum);
  };
  std::uint32_t* const low_at = tally.data();
  std::uint32_t* const high_at = tally.data() + 256;
  running_sum(low_at, 256);
  std::uint32_t* const first = keys.data();
  std::uint32_t* const second = keys.data() + end;
  const auto first_pass = [&](auto every) {
    for (std::size_t k = 0; k < kept; ++k) {
      const std::uint32_t key = decltype(every)::value ? first[k] << 16 | static_cast<std::uint32_t>(k) : first[k];
      second[low_at[(key >> 16) & 0xFF]++] = key;
      ++high_at[key >> 22];
    }
  };
  if (keep_every) {
    first_pass(std::true_type{});
  } else {
    first_pass(std::false_type{});
  }
  running_sum(high_at, 4 * high_bytes);
  // low_at[b] now ends the entries of low byte b: each run ends where its quarter's last byte does.
  const std::array<std::uint32_t, 5> run_at{0, low_at[63], low_at[127], low_at[191], low_at[255]};
  // The second pass writes the keys back over the first half, in order; the entries are then
  // made from them front to back, each written once.
  const auto scatter = [&](std::size_t run, std::uint32_t k) {
    const std::uint32_t key = second[k];
    first[high_at[4 * (key >> 24) + run]++] = key;
  };
  std::uint32_t shortest = run_at[1];
  for (std::size_t run = 1; run < 4; ++run) shortest = std::min(shortest, run_at[run + 1] - run_at[run]);
  for (std::uint32_t k = 0; k < shortest; ++k) {
    for (std::size_t run = 0; run < 4; ++run) scatter(run, run_at[run] + k);
  }
  for (std::size_t run = 0; run < 4; ++run) {
    for (std::uint32_t k = run_at[run] + shortest; k < run_at[run + 1]; ++k) scatter(run, k);
  }
  return std::vector<IndexDistance>(KeyedEntries{first, ranks.distance.data()},
                                    KeyedEntries{first + kept, ranks.distance.data()});
}

// Distances are finite and not negative, so their bit patterns order like the numbers: a
// byte-wise radix sort gives std::stable_sort's order in linear time.
void stable_sort_by_distance(std::vector<IndexDistance>& entries) {
  const bool sortable = std::all_of(entries.begin(), entries.end(),
                                    [](const IndexDistance& c) { return c.second >= 0.0f && std::isfinite(c.second); });
  if (!sortable || entries.size() < 64) {
    std::stable_sort(entries.begin(), entries.end(), nearer);
    return;
  }
  std::vector<IndexDistance> buffer(entries.size());
  for (int shift = 0; shift < 32; shift += 8) {
    std::array<std::size_t, 257> start{};
    for (const IndexDistance& c : entries) ++start[((std::bit_cast<std::uint32_t>(c.second) >> shift) & 0xFF) + 1];
    if (std::any_of(start.begin() + 1, start.end(), [&](std::size_t n) { return n == entries.size(); })) {
      continue;  // every key has this byte: the pass would change nothing
    }
    for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    for (const IndexDistance& c : entries) buffer[start[(std::bit_cast<std::uint32_t>(c.second) >> shift) & 0xFF]++] = c;
    entries.swap(buffer);
  }
}

}  // namespace

// ---- the kernels --------------------------------------------------------------------------------

std::optional<IndexDistance> nearest_entry(const HashPair& query, const HashPairTable& table, std::size_t end) {
  std::size_t best = table.size();
  // Shot distances are finite, so the first present entry always replaces +inf.
  float best_distance = std::numeric_limits<float>::infinity();
  for_each_distance(query, table, end, [&](std::size_t j, float d) CORVANE_ALWAYS_INLINE_LAMBDA {
    if (d < best_distance) {
      best = j;
      best_distance = d;
    }
  });
  if (best == table.size()) return std::nullopt;
  return IndexDistance{best, best_distance};
}

std::vector<IndexDistance> nearest_entries(const HashPair& query, const HashPairTable& table, std::size_t end,
                                           std::size_t count, std::optional<float> cutoff) {
  std::vector<IndexDistance> out;
  if (count == 0) return out;
  end = std::min(end, table.size());
  const float limit = cutoff.value_or(std::numeric_limits<float>::infinity());
  if (count >= end) {
    const DistanceRanks* ranks = tabulated(lengths_of(query), table) ? table.distance_ranks() : nullptr;
    if (ranks && end <= 0x10000u) return sorted_by_rank(query, table, end, limit, *ranks);
    out.reserve(end);
    for_each_distance(query, table, end, [&](std::size_t j, float d) CORVANE_ALWAYS_INLINE_LAMBDA {
      if (d <= limit) out.emplace_back(j, d);
    });
    stable_sort_by_distance(out);
    return out;
  }
  // A sorted list of at most `count`: an entry joins after those at its distance, and enters a
  // full list only when strictly nearer than its last one.
  out.reserve(count + 1);
  for_each_distance(query, table, end, [&](std::size_t j, float d) CORVANE_ALWAYS_INLINE_LAMBDA {
    if (!(d <= limit)) return;
    if (out.size() == count && !(d < out.back().second)) return;
    const IndexDistance e{j, d};
    out.insert(std::upper_bound(out.begin(), out.end(), e, nearer), e);
    if (out.size() > count) out.pop_back();
  });
  return out;
}

std::optional<IndexDistance> nearest_listed_entry(const HashPair& query, const HashPairTable& table,
                                                  std::span<const std::uint64_t> entries) {
  std::optional<IndexDistance> best;
  const PackedQuery q(query, table);
  with_popcount([&]() CORVANE_ALWAYS_INLINE_LAMBDA {
    for (const std::uint64_t j : entries) {
      if (j >= table.size() || !table.present(static_cast<std::size_t>(j))) continue;
      const float d = entry_distance(q, table, static_cast<std::size_t>(j));
      if (std::isnan(d)) continue;
      if (!best || d < best->second || (d == best->second && j < best->first)) best = IndexDistance{j, d};
    }
  });
  return best;
}

}  // namespace corvane
