#include "similarity/hash_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "similarity/hash.h"

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

HashPair filled(std::size_t dg_bytes, std::size_t g_bytes, std::uint8_t value) {
  return HashPair{Bytes(g_bytes, value), Bytes(dg_bytes, value)};
}

HashPair random_pair(std::mt19937& rng, std::size_t dg_bytes, std::size_t g_bytes) {
  HashPair p = filled(dg_bytes, g_bytes, 0);
  for (auto& b : p.gradient_hash) b = std::uint8_t(rng());
  for (auto& b : p.double_gradient_hash) b = std::uint8_t(rng());
  return p;
}

// The program's own lengths, with the edge hashes among ordinary ones; absent entries between.
HashPairs uniform_list(std::mt19937& rng) {
  HashPairs list = {filled(18, 32, 0x00), std::nullopt, filled(18, 32, 0xff), filled(18, 32, 0x00)};
  for (int i = 0; i < 120; ++i) {
    if (i % 9 == 0) list.emplace_back();
    list.push_back(i % 5 == 0 ? filled(18, 32, 0xff) : random_pair(rng, 18, 32));
  }
  return list;
}

// Lengths that differ from entry to entry, as stored jobs may hold: they compare over their
// common length; an empty hash gives a term of 0. Long enough that a whole sorted row takes
// the linear-time sort, with repeats so that distances tie.
HashPairs mixed_list(std::mt19937& rng) {
  HashPairs list = {filled(18, 32, 0xff), filled(9, 32, 0x00), std::nullopt, filled(0, 0, 0),
                    filled(18, 5, 0xff),  filled(40, 64, 0xff)};
  for (int i = 0; i < 150; ++i) {
    list.push_back(i % 6 == 0 ? list[i % 2] : std::optional{random_pair(rng, 1 + rng() % 24, 1 + rng() % 40)});
  }
  return list;
}

std::vector<IndexDistance> scalar_sorted(const HashPair& query, const HashPairs& list, std::optional<float> cutoff) {
  std::vector<IndexDistance> out;
  for (std::size_t j = 0; j < list.size(); ++j) {
    if (!list[j]) continue;
    const float d = hash_pair_distance(query, *list[j]);
    if (!cutoff || d <= *cutoff) out.emplace_back(j, d);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return out;
}

std::optional<IndexDistance> scalar_nearest(const HashPair& query, const HashPairs& list, std::size_t end) {
  std::optional<IndexDistance> best;
  for (std::size_t j = 0; j < std::min(end, list.size()); ++j) {
    if (!list[j]) continue;
    const float d = hash_pair_distance(query, *list[j]);
    if (!best || d < best->second) best = IndexDistance{j, d};
  }
  return best;
}

TEST(HashPairTable, KernelsGiveTheScalarDistancesAndTieOrder) {
  std::mt19937 rng(3);
  for (const bool uniform : {true, false}) {
    const HashPairs list = uniform ? uniform_list(rng) : mixed_list(rng);
    const HashPairTable table(list);
    ASSERT_EQ(table.size(), list.size());
    EXPECT_EQ(table.uniform_lengths().has_value(), uniform);
    // Queries: the edge hashes, shorter and longer ones than the entries, and ordinary ones.
    std::vector<HashPair> queries = {filled(18, 32, 0x00), filled(18, 32, 0xff), filled(0, 0, 0),
                                     filled(9, 16, 0xff),  filled(30, 50, 0xff), random_pair(rng, 18, 32)};
    for (const HashPair& query : queries) {
      const std::string where = std::string(uniform ? "uniform" : "mixed") + " query " +
                                std::to_string(query.double_gradient_hash.size()) + "/" +
                                std::to_string(query.gradient_hash.size()) + " byte " +
                                std::to_string(query.gradient_hash.empty() ? 0 : query.gradient_hash[0]);
      for (const std::optional<float> cutoff : {std::optional<float>{}, std::optional<float>{64.0f}}) {
        const std::vector<IndexDistance> all = scalar_sorted(query, list, cutoff);
        EXPECT_EQ(nearest_entries(query, table, table.size(), table.size(), cutoff), all) << where;
        for (const std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
          const std::vector<IndexDistance> head(all.begin(), all.begin() + std::min(count, all.size()));
          EXPECT_EQ(nearest_entries(query, table, table.size(), count, cutoff), head) << where << " count " << count;
        }
      }
      for (const std::size_t end : {std::size_t{0}, std::size_t{1}, std::size_t{4}, list.size(), list.size() + 5}) {
        EXPECT_EQ(nearest_entry(query, table, end), scalar_nearest(query, list, end)) << where << " end " << end;
      }
      // Listed entries: out of order, repeated, absent and beyond the table.
      const std::vector<std::uint64_t> listed = {5, 2, 3, 0, 5, 1, 999};
      std::optional<IndexDistance> best;
      for (const std::uint64_t j : listed) {
        if (j >= list.size() || !list[j]) continue;
        const float d = hash_pair_distance(query, *list[j]);
        if (!best || d < best->second || (d == best->second && j < best->first)) best = IndexDistance{j, d};
      }
      EXPECT_EQ(nearest_listed_entry(query, table, listed), best) << where;
    }
  }
}

// A full table (no absent entry) of a few hundred shots, scenes of near copies and exact
// repeats among them, so that many distances tie and a row's ranks spread over several bytes:
// the whole sorted row, with a cutoff at the farthest distance or none, and a shorter row. The
// program's own lengths, and others that stored jobs may hold: lengths short of their words,
// and more gradient words than the program's.
TEST(HashPairTable, FullTableRowsSortAsTheScalarPath) {
  struct Lengths {
    std::size_t double_gradient, gradient;
  };
  for (const Lengths lengths : {Lengths{18, 32}, Lengths{24, 25}, Lengths{5, 3}, Lengths{9, 40}}) {
    const std::size_t dg = lengths.double_gradient, g = lengths.gradient;
    std::mt19937 rng(11);
    std::vector<HashPair> scenes;
    for (int i = 0; i < 40; ++i) scenes.push_back(random_pair(rng, dg, g));
    HashPairs list;
    for (int i = 0; i < 700; ++i) {
      HashPair p = scenes[rng() % scenes.size()];
      for (int f = int(rng() % 12); f > 0; --f) p.gradient_hash[rng() % g] ^= std::uint8_t(1u << (rng() % 8));
      list.push_back(i % 7 == 0 ? scenes[0] : p);
    }
    list.push_back(filled(dg, g, 0x00));
    list.push_back(filled(dg, g, 0xff));
    const HashPairTable table(list);
    ASSERT_EQ(table.present_count(), table.size());
    ASSERT_NE(table.distance_ranks(), nullptr);
    const std::vector<HashPair> queries = {scenes[0], scenes[5], filled(dg, g, 0x00), random_pair(rng, dg, g)};
    for (std::size_t q = 0; q < queries.size(); ++q) {
      for (const std::size_t end : {list.size(), std::size_t{333}}) {
        const HashPairs head(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(end));
        for (const std::optional<float> cutoff :
             {std::optional<float>{}, std::optional<float>{128.0f}, std::optional<float>{40.0f}}) {
          EXPECT_EQ(nearest_entries(queries[q], table, end, end, cutoff), scalar_sorted(queries[q], head, cutoff))
              << "lengths " << dg << "/" << g << " query " << q << " end " << end << " cutoff "
              << cutoff.value_or(-1.0f);
        }
      }
    }
  }
}

TEST(HashPairTable, EmptyAndAbsentEntriesGiveNothing) {
  const HashPair zero = filled(18, 32, 0x00);
  const HashPairTable empty;
  EXPECT_FALSE(nearest_entry(zero, empty, 10));
  EXPECT_TRUE(nearest_entries(zero, empty, 10, 10, std::nullopt).empty());
  const HashPairTable absent(HashPairs(4));
  EXPECT_FALSE(nearest_entry(zero, absent, 4));
  EXPECT_TRUE(nearest_entries(zero, absent, 4, 4, std::nullopt).empty());
  EXPECT_TRUE(nearest_entries(zero, HashPairTable(HashPairs{zero}), 1, 0, std::nullopt).empty());
}

TEST(HashPairTable, PreferredEntriesOverFallbackAndHolds) {
  const HashPair zero = filled(18, 32, 0x00);
  const HashPair ones = filled(18, 32, 0xff);
  const HashPairs preferred = {std::nullopt, ones};
  const HashPairs fallback = {zero, zero, zero};
  const HashPairTable table(preferred, fallback);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(nearest_entries(ones, table, 3, 3, std::nullopt),
            (std::vector<IndexDistance>{{1, 0.0f}, {0, 128.0f}, {2, 128.0f}}));
  EXPECT_TRUE(table.holds(preferred, fallback));
  EXPECT_FALSE(table.holds(fallback));
  HashPairs changed = fallback;
  changed[2]->gradient_hash[31] ^= 1;
  EXPECT_FALSE(table.holds(preferred, changed));
}

}  // namespace
}  // namespace corvane
