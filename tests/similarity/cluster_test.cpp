/*
 * Checks the clustering, ordering and matrix functions against hand-built cases whose answers
 * follow from bit counts, and against plain reference versions written straight from pairwise
 * distances. prefix_pair makes hashes whose distances are known differences of bit counts, and
 * clustered_hashes makes random shots gathered around twelve base patterns. reference_clusters and
 * reference_order act as oracles for cluster_shots and order_clusters over random inputs, with and
 * without a ClusterWorkspace. Further tests cover PairCodeBook's bounds and size limits and a
 * workspace across changed hashes, copies, clearing and moves.
 */
#include "similarity/cluster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

#include "similarity/hash.h"

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Hashes = std::vector<std::optional<HashPair>>;

// A pair whose first `g` gradient bits and first `dg` double-gradient bits are set: two such
// pairs differ by |g1 - g2| and |dg1 - dg2| bits.
HashPair prefix_pair(int g, int dg) {
  // The sizes cap g at 256 and dg at 144; larger counts would index past the end of the bytes.
  HashPair p{Bytes(32, 0), Bytes(18, 0)};
  // g = 10 gives byte 0 as 0xff and byte 1 as 0x03.
  for (int k = 0; k < g; ++k) p.gradient_hash[k >> 3] |= std::uint8_t(1u << (k & 7));
  for (int k = 0; k < dg; ++k) p.double_gradient_hash[k >> 3] |= std::uint8_t(1u << (k & 7));
  return p;
}

// Shots drawn around a few random base patterns, each with a handful of flipped bits.
Hashes clustered_hashes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<HashPair> bases;
  for (int b = 0; b < 12; ++b) {
    HashPair p{Bytes(32), Bytes(18)};
    for (auto& x : p.gradient_hash) x = std::uint8_t(rng());
    for (auto& x : p.double_gradient_hash) x = std::uint8_t(rng());
    bases.push_back(p);
  }
  Hashes out;
  for (std::size_t i = 0; i < n; ++i) {
    HashPair p = bases[rng() % bases.size()];
    // Makes 0 to 23 flips per shot, so shots from one base stay close and shots from different
    // random bases stay far apart.
    for (int f = int(rng() % 24); f > 0; --f) {
      if (rng() % 2) p.gradient_hash[rng() % 32] ^= std::uint8_t(1u << (rng() % 8));
      else p.double_gradient_hash[rng() % 18] ^= std::uint8_t(1u << (rng() % 8));
    }
    // Every shot comes out hashed; callers reset some of them to add unhashed shots.
    out.push_back(p);
  }
  return out;
}

// The greedy complete linkage written plainly from pairwise distances, as an oracle.
std::vector<std::uint64_t> reference_clusters(const Hashes& hashes, std::uint32_t threshold) {
  const float limit = float(threshold);
  // UINT64_MAX marks a shot that no set has taken yet.
  std::vector<std::uint64_t> ids(hashes.size(), UINT64_MAX);
  std::uint64_t next = 0;
  for (std::size_t s = 0; s < hashes.size(); ++s) {
    // Seeds are taken in shot order from hashed shots still free, so a shot passed over by earlier
    // sets can seed a later one.
    if (!hashes[s] || ids[s] != UINT64_MAX) continue;
    std::vector<std::size_t> set{s};
    ids[s] = next;
    // Only later shots are tried, because every earlier hashed shot was already either a seed or a
    // member.
    for (std::size_t c = s + 1; c < hashes.size(); ++c) {
      if (!hashes[c] || ids[c] != UINT64_MAX) continue;
      bool ok = true;
      // Complete linkage: a candidate must be within the limit of every member so far, on both the
      // weighted and the maximum distance. Members are never dropped, so the outcome depends on
      // shot order.
      for (std::size_t m : set) {
        const ClusterDistance d = cluster_distance(*hashes[m], *hashes[c]);
        ok = ok && limit >= d.weighted && limit >= d.maximum;
      }
      if (ok) {
        set.push_back(c);
        ids[c] = next;
      }
    }
    ++next;
  }
  // Unhashed shots get ids after all sets, one each in shot order, so {none, p, none, p} gives {1,
  // 0, 2, 0}.
  for (std::size_t s = 0; s < hashes.size(); ++s)
    if (!hashes[s]) ids[s] = next++;
  return ids;
}

TEST(ClusterShots, RulesOfTheGreedyCompleteLinkage) {
  const std::optional<HashPair> none;
  struct Case {
    const char* name;
    Hashes hashes;
    std::uint32_t threshold;
    std::vector<std::uint64_t> ids;
  };
  // As a worked case for complete linkage at threshold 40: the shot at 30 bits joins the shot at
  // 0, but the shot at 60 is only 30 from it and 60 from the first, so it starts set 1.
  const Case cases[] = {
      {"no shots", {}, 50, {}},
      {"threshold 0 joins only identical pairs",
       {prefix_pair(0, 0), prefix_pair(1, 0), prefix_pair(0, 0), prefix_pair(0, 1)}, 0, {0, 1, 0, 2}},
      {"threshold 256 joins every hashed shot",
       {prefix_pair(0, 0), prefix_pair(256, 144), prefix_pair(100, 3)}, 256, {0, 0, 0}},
      {"complete linkage: A-B and B-C close, A-C not",
       {prefix_pair(0, 0), prefix_pair(30, 0), prefix_pair(60, 0)}, 40, {0, 0, 1}},
      {"the larger bit count must be within the threshold too",
       {prefix_pair(0, 0), prefix_pair(50, 0)}, 49, {0, 1}},
      {"a distance exactly at the threshold joins",
       {prefix_pair(0, 0), prefix_pair(50, 0)}, 50, {0, 0}},
      {"unhashed shots get the ids after the sets, in shot order",
       {none, prefix_pair(0, 0), none, prefix_pair(1, 1)}, 50, {1, 0, 2, 0}},
      {"no hashed shot at all", {none, none}, 50, {0, 1}},
      {"a freed shot seeds a later set",
       {prefix_pair(0, 0), prefix_pair(40, 0), prefix_pair(80, 0), prefix_pair(45, 0)}, 40, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(cluster_shots(c.hashes, c.threshold), c.ids) << c.name;
}

TEST(ClusterShots, ParallelAndSequentialMatricesAreEqual) {
  // Runs from 2 shots, which form a single pair, up to 300, so both small and larger tables are
  // compared.
  for (std::size_t n : {2u, 127u, 128u, 300u}) {
    const Hashes hashes = clustered_hashes(n, unsigned(n));
    std::vector<const HashPair*> hashed;
    // Every shot from clustered_hashes is hashed, so dereferencing each one here is valid.
    for (const auto& h : hashes) hashed.push_back(&*h);
    const auto seq = build_distance_matrices(hashed, MatrixThreads::Sequential);
    const auto par = build_distance_matrices(hashed, MatrixThreads::Parallel);
    const auto autom = build_distance_matrices(hashed);
    ASSERT_TRUE(seq && par && autom);
    ASSERT_EQ(seq->size, n);
    // 300 shots give 44,850 codes.
    ASSERT_EQ(seq->codes.size(), n * (n - 1) / 2);  // each pair once
    EXPECT_TRUE(std::equal(seq->codes.begin(), seq->codes.end(), par->codes.begin(), par->codes.end())) << n;
    EXPECT_TRUE(std::equal(seq->codes.begin(), seq->codes.end(), autom->codes.begin(), autom->codes.end())) << n;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        const ClusterDistance d = i == j ? ClusterDistance{} : cluster_distance(*hashed[i], *hashed[j]);
        // Compared with ==, so the parallel matrix must match the direct distance exactly.
        ASSERT_EQ(par->weighted(i, j), d.weighted) << i << "," << j;
        ASSERT_EQ(par->maximum(i, j), d.maximum) << i << "," << j;
      }
  }
}

TEST(PairCodeBook, ABoundAdmitsExactlyThePairsWithinTheThreshold) {
  // Bit counts run up to 144 double-gradient and 256 gradient bits, the full sizes of
  // prefix_pair's 18- and 32-byte hashes.
  const auto book = PairCodeBook::make(144, 256);
  ASSERT_TRUE(book);
  std::vector<std::uint32_t> thresholds(300);
  std::iota(thresholds.begin(), thresholds.end(), 0u);
  // float(2^24 + 1) rounds to 2^24, so the bound has to follow the float comparison; UINT32_MAX is
  // the largest threshold.
  thresholds.insert(thresholds.end(), {(1u << 24) + 1, UINT32_MAX});
  for (std::uint32_t t : thresholds) {
    const float limit = float(t);
    const std::uint32_t bound = book->join_bound(t);
    for (std::uint32_t dg = 0; dg <= 144; ++dg)
      for (std::uint32_t g = 0; g <= 256; ++g) {
        // Each threshold checks all 145 × 257 = 37,265 pairs of counts.
        const ClusterDistance d = cluster_distance_from_bits(dg, g);
        const std::uint16_t code = book->code(dg, g);
        ASSERT_EQ(book->weighted[code], d.weighted);
        ASSERT_EQ(book->maximum[code], d.maximum);
        // The codes below the bound must be exactly the joining pairs, so joining pairs take a
        // prefix of the code range.
        ASSERT_EQ(code < bound, limit >= d.weighted && limit >= d.maximum) << t << " " << dg << " " << g;
      }
  }
}

TEST(PairCodeBook, RefusesMoreCountsThanSixteenBitsHold) {
  // The first count pairs 0 to 254 with 0 to 255, which makes 255 × 256 pairs.
  EXPECT_TRUE(PairCodeBook::make(254, 255));   // 65,280 pairs of counts
  EXPECT_FALSE(PairCodeBook::make(255, 255));  // 65,536
  EXPECT_FALSE(PairCodeBook::make(65536, 0));
  // (2^63) × 2 wraps to 0 in 64-bit arithmetic, so a plain product check would let this through;
  // it must be refused.
  EXPECT_FALSE(PairCodeBook::make(UINT64_MAX / 2, 1));
  EXPECT_TRUE(PairCodeBook::make(0, 0));
}

TEST(ClusterShots, MatchesThePlainGreedyOnBothSidesOfTheThreadingLimit) {
  for (std::size_t n : {127u, 128u, 300u}) {
    // Shots 5, n / 2 and n + 1 are different for each n here, so exactly n hashed shots remain out
    // of n + 3.
    Hashes hashes = clustered_hashes(n + 3, unsigned(n) + 7);
    hashes[5].reset();  // unhashed shots among them; n hashed shots remain at most
    hashes[n / 2].reset();
    hashes[n + 1].reset();
    for (std::uint32_t threshold : {20u, 50u}) {
      const auto ids = cluster_shots(hashes, threshold);
      EXPECT_EQ(ids, reference_clusters(hashes, threshold)) << n << " " << threshold;
    }
  }
}

TEST(OrderClusters, WalksFromTheLargestSetToTheNearestUnvisited) {
  const std::optional<HashPair> none;
  // at(g) has only g gradient bits set, so two such shots are |g1 - g2| gradient bits apart.
  auto at = [](int g) { return std::optional<HashPair>(prefix_pair(g, 0)); };
  struct Case {
    const char* name;
    std::vector<std::uint64_t> ids;
    Hashes hashes;
    std::vector<std::uint64_t> order;
  };
  // A worked case for the medoid rule: in set {0, 10, 100} the shot at 10 has the smallest sum, 10
  // + 90 = 100, so the walk starts from 10, takes set 2 at 12 and then set 1 at 40.
  const Case cases[] = {
      {"no shots", {}, {}, {}},
      {"nearest medoid next: 0 at 100, 2 at 90, then 1 at 0 before 3 at 200",
       {0, 0, 0, 1, 2, 3}, {at(99), at(100), at(101), at(0), at(90), at(200)}, {0, 2, 1, 3}},
      {"sizes 3, 5, 5 start at the first size-5 set",
       {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2},
       {at(0), at(0), at(0), at(50), at(50), at(50), at(50), at(50), at(10), at(10), at(10), at(10), at(10)},
       {1, 2, 0}},
      {"equal distances go to the lowest id", {0, 0, 1, 2}, {at(50), at(50), at(40), at(60)}, {0, 1, 2}},
      {"an id no shot carries is listed once", {0, 0, 2}, {at(0), at(1), at(5)}, {0, 2, 1}},
      {"a set without hashes is reached by the size rule only",
       {0, 0, 0, 1, 1, 2}, {at(0), at(0), at(0), none, none, at(200)}, {0, 2, 1}},
      {"from a set without hashes the size rule picks the next",
       {0, 0, 0, 1, 1, 2, 3, 3}, {none, none, none, at(0), at(0), at(100), at(99), at(101)}, {0, 1, 3, 2}},
      {"shots past the end of the hashes are unhashed", {1, 0, 0}, {at(0)}, {0, 1}},
      {"the medoid has the smallest sum of distances", {0, 0, 0, 1, 2},
       {at(0), at(10), at(100), at(40), at(12)}, {0, 2, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(order_clusters(c.ids, c.hashes), c.order) << c.name;
}

// The walk written plainly from pairwise distances, as an oracle.
std::vector<std::uint64_t> reference_order(const std::vector<std::uint64_t>& ids, const Hashes& hashes) {
  if (ids.empty()) return {};
  // The number of sets follows from the largest id, so unused ids below it still become empty
  // sets.
  const std::size_t c = *std::max_element(ids.begin(), ids.end()) + 1;
  std::vector<std::vector<const HashPair*>> members(c);
  std::vector<std::size_t> size(c, 0);
  for (std::size_t s = 0; s < ids.size(); ++s) {
    ++size[ids[s]];
    // Shots past the end of hashes or without hashes count toward a set's size but give it no
    // member.
    if (s < hashes.size() && hashes[s]) members[ids[s]].push_back(&*hashes[s]);
  }
  std::vector<const HashPair*> medoid(c, nullptr);
  for (std::size_t k = 0; k < c; ++k) {
    float best = 0;
    for (std::size_t i = 0; i < members[k].size(); ++i) {
      float sum = 0;
      for (std::size_t j = 0; j < members[k].size(); ++j)
        if (j != i) sum += cluster_distance(*members[k][i], *members[k][j]).weighted;
      // The strict < keeps the earliest member of equal sums, and a set with no hashed member
      // keeps a null medoid.
      if (i == 0 || sum < best) {
        best = sum;
        medoid[k] = members[k][i];
      }
    }
  }
  std::vector<bool> seen(c, false);
  const auto largest = [&] {
    std::size_t pick = c;
    for (std::size_t k = 0; k < c; ++k)
      if (!seen[k] && (pick == c || size[k] > size[pick])) pick = k;
    return pick;
  };
  std::vector<std::uint64_t> order;
  for (std::size_t at = largest(); at != c;) {
    seen[at] = true;
    order.push_back(at);
    std::size_t next = c;
    float best = INFINITY;
    // A set without a medoid measures nothing, so next stays c and the walk falls back to the
    // largest unvisited set; such sets are never picked as the nearest.
    for (std::size_t k = 0; medoid[at] && k < c; ++k)
      if (!seen[k] && medoid[k]) {
        const float d = cluster_distance(*medoid[at], *medoid[k]).weighted;
        // The strict < keeps the lowest id among equal distances.
        if (d < best) {
          best = d;
          next = k;
        }
      }
    at = next != c ? next : largest();
  }
  return order;
}

TEST(OrderClusters, MatchesThePlainWalkOnRandomIds) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    Hashes hashes = clustered_hashes(200 + seed * 40, seed);
    std::mt19937 rng(seed);
    // Resets one shot at strides of 1 to 9, starting with shot 0.
    for (std::size_t s = 0; s < hashes.size(); s += 1 + rng() % 9) hashes[s].reset();
    ClusterWorkspace ws;
    // The workspace is filled here and then used to order ids that have nothing to do with this
    // clustering.
    cluster_shots(hashes, 30, ws);
    for (std::size_t spread : {1u, 4u, 40u, 400u}) {
      std::vector<std::uint64_t> ids(hashes.size() - seed);  // the last shots carry no id
      for (auto& id : ids) id = rng() % std::min(spread, ids.size());  // ids above the count are refused
      EXPECT_EQ(order_clusters(ids, hashes, ws), reference_order(ids, hashes)) << seed << " " << spread;
      EXPECT_EQ(order_clusters(ids, hashes), reference_order(ids, hashes)) << seed << " " << spread;
    }
  }
}

TEST(ClusterWorkspace, FollowsChangedHashesAndCopiesStartEmpty) {
  Hashes a = clustered_hashes(150, 11);
  Hashes b = a;
  b[3] = b[140];  // one shot's picture changed
  b[70].reset();  // and one lost its hashes
  ClusterWorkspace ws;
  // The first call fills ws from a; the one-off form gives the expected result.
  EXPECT_EQ(cluster_shots(a, 40, ws), cluster_shots(a, 40));
  // b differs from a in two shots, so ws must follow the change instead of reusing a's state.
  EXPECT_EQ(cluster_shots(b, 40, ws), cluster_shots(b, 40));
  const auto ids = cluster_shots(b, 20, ws);
  EXPECT_EQ(order_clusters(ids, a, ws), order_clusters(ids, a));  // ordering other hashes than clustered
  // Whatever the copy holds, it must still give the one-off result for b.
  ClusterWorkspace copy = ws;
  EXPECT_EQ(cluster_shots(b, 25, copy), cluster_shots(b, 25));
  ws.clear();
  EXPECT_EQ(cluster_shots(a, 60, ws), cluster_shots(a, 60));
  ClusterWorkspace moved = std::move(ws);
  // Checked against the plain reference instead, so the moved workspace is held to the oracle.
  EXPECT_EQ(cluster_shots(a, 60, moved), reference_clusters(a, 60));
}

TEST(OrderClusters, RefusesIdsAboveTheShotCount) {
  // Two shots with id 1'000'000 would otherwise mean a million sets to walk.
  EXPECT_TRUE(order_clusters({0, 1'000'000}, {}).empty());
  EXPECT_TRUE(order_clusters({UINT64_MAX}, {}).empty());
  // Id 2 equals the count 2 and is kept; ids 0 to 2 are listed, id 1 too although no shot carries
  // it.
  EXPECT_EQ(order_clusters({0, 2}, {}).size(), 3u);  // an id equal to the shot count is kept
}

TEST(OrderClusters, ClusteredShotsAreEveryIdOnce) {
  const Hashes hashes = clustered_hashes(300, 3);
  const auto ids = cluster_shots(hashes, 50);
  auto order = order_clusters(ids, hashes);
  // Assumes cluster_shots numbers its ids from 0 without gaps.
  const std::uint64_t sets = *std::max_element(ids.begin(), ids.end()) + 1;
  ASSERT_EQ(order.size(), sets);
  std::sort(order.begin(), order.end());
  // After sorting, the order must be exactly 0 to sets - 1, so each id appears once.
  for (std::uint64_t k = 0; k < sets; ++k) EXPECT_EQ(order[k], k);
}

}  // namespace
}  // namespace corvane
