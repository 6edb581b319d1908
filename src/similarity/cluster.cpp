#include "similarity/cluster.h"

#include <algorithm>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/blocked_range2d.h>
#include <tbb/parallel_for.h>

#include "similarity/hash.h"

namespace corvane {
namespace {

// Writes the distances of shot t to every later shot into two rows of length hashed.size(),
// and 0 on the diagonal.
void fill_row(const std::vector<const HashPair*>& hashed, std::size_t t, float* weighted,
              float* maximum) {
  const HashPair& a = *hashed[t];
  weighted[t] = 0.0f;
  maximum[t] = 0.0f;
  for (std::size_t u = t + 1; u < hashed.size(); ++u) {
    const ClusterDistance d = cluster_distance(a, *hashed[u]);
    weighted[u] = d.weighted;
    maximum[u] = d.maximum;
  }
}

// Copies the upper triangle below the diagonal, tile by tile so both sides stay in cache.
void mirror_tiles(DistanceMatrices& m, std::size_t row_begin, std::size_t row_end,
                  std::size_t col_begin, std::size_t col_end) {
  const std::size_t n = m.size;
  for (std::size_t i = row_begin; i < row_end; ++i)
    for (std::size_t j = col_begin; j < std::min(col_end, i); ++j) {
      m.weighted[i * n + j] = m.weighted[j * n + i];
      m.maximum[i * n + j] = m.maximum[j * n + i];
    }
}

constexpr std::size_t kTile = 64;

}  // namespace

DistanceRow distance_matrix_row(const std::vector<const HashPair*>& hashed, std::size_t t) {
  DistanceRow row{std::vector<float>(hashed.size(), 0.0f), std::vector<float>(hashed.size(), 0.0f)};
  if (t < hashed.size()) fill_row(hashed, t, row.weighted.data(), row.maximum.data());
  return row;
}

DistanceMatrices build_distance_matrices(const std::vector<const HashPair*>& hashed,
                                         MatrixThreads threads) {
  DistanceMatrices m;
  const std::size_t n = hashed.size();
  m.size = n;
  // Every entry is written below: the upper triangle and diagonal by the rows, the lower
  // triangle by the mirror.
  m.weighted.resize(n * n);
  m.maximum.resize(n * n);
  const bool parallel = threads == MatrixThreads::Parallel ||
                        (threads == MatrixThreads::Auto && n >= kParallelMatrixMinShots);
  if (!parallel) {
    for (std::size_t t = 0; t < n; ++t)
      fill_row(hashed, t, m.weighted.data() + t * n, m.maximum.data() + t * n);
    for (std::size_t i = 0; i < n; i += kTile)
      for (std::size_t j = 0; j <= i; j += kTile) mirror_tiles(m, i, std::min(n, i + kTile), j, j + kTile);
    return m;
  }
  // Each row is one work item writing only its own row.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t t = r.begin(); t != r.end(); ++t)
      fill_row(hashed, t, m.weighted.data() + t * n, m.maximum.data() + t * n);
  });
  tbb::parallel_for(tbb::blocked_range2d<std::size_t>(0, n, kTile, 0, n, kTile),
                    [&](const tbb::blocked_range2d<std::size_t>& r) {
                      mirror_tiles(m, r.rows().begin(), r.rows().end(), r.cols().begin(),
                                   r.cols().end());
                    });
  return m;
}

std::vector<std::uint64_t> cluster_shots(const std::vector<std::optional<HashPair>>& hashes,
                                         std::uint32_t threshold) {
  std::vector<const HashPair*> hashed;
  std::vector<std::size_t> shot_of;
  for (std::size_t s = 0; s < hashes.size(); ++s)
    if (hashes[s].has_value()) {
      hashed.push_back(&*hashes[s]);
      shot_of.push_back(s);
    }
  const std::size_t h = hashed.size();
  const DistanceMatrices m = build_distance_matrices(hashed);
  const float limit = static_cast<float>(threshold);

  constexpr std::uint64_t kFree = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> set_of(h, kFree);
  std::vector<std::size_t> members;
  std::uint64_t next_id = 0;
  for (std::size_t seed = 0; seed < h; ++seed) {
    if (set_of[seed] != kFree) continue;
    members.assign(1, seed);
    set_of[seed] = next_id;
    for (std::size_t c = seed + 1; c < h; ++c) {
      if (set_of[c] != kFree) continue;
      // The matrices are symmetric: the seed is read along its own row (most candidates stop
      // there), the other members along the candidate's row, so both walks stay in cache.
      // Written as "limit >= x" so that a NaN distance keeps the shot out.
      bool joins = limit >= m.weighted[seed * h + c] && limit >= m.maximum[seed * h + c];
      for (std::size_t k = 1; joins && k < members.size(); ++k) {
        const std::size_t at = c * h + members[k];
        joins = limit >= m.weighted[at] && limit >= m.maximum[at];
      }
      if (joins) {
        members.push_back(c);
        set_of[c] = next_id;
      }
    }
    ++next_id;
  }

  std::vector<std::uint64_t> ids(hashes.size(), 0);
  for (std::size_t k = 0; k < h; ++k) ids[shot_of[k]] = set_of[k];
  for (std::size_t s = 0; s < hashes.size(); ++s)
    if (!hashes[s].has_value()) ids[s] = next_id++;
  return ids;
}

std::vector<std::uint64_t> order_clusters(const std::vector<std::uint64_t>& set_ids,
                                          const std::vector<std::optional<HashPair>>& hashes) {
  const std::size_t n = set_ids.size();
  if (n == 0) return {};
  const std::uint64_t largest = *std::max_element(set_ids.begin(), set_ids.end());
  if (largest > n) return {};
  const std::size_t c = static_cast<std::size_t>(largest) + 1;

  std::vector<std::size_t> size(c, 0);
  std::vector<std::vector<const HashPair*>> hashed_members(c);
  for (std::size_t s = 0; s < n; ++s) {
    ++size[set_ids[s]];
    if (s < hashes.size() && hashes[s].has_value()) hashed_members[set_ids[s]].push_back(&*hashes[s]);
  }

  // Medoid: the hashed member with the smallest sum of distances to the others. Each pair is
  // measured once; every sum still adds its terms in member order.
  std::vector<const HashPair*> medoid(c, nullptr);
  std::vector<float> sums;
  for (std::size_t k = 0; k < c; ++k) {
    const auto& mem = hashed_members[k];
    sums.assign(mem.size(), 0.0f);
    for (std::size_t i = 0; i < mem.size(); ++i)
      for (std::size_t j = i + 1; j < mem.size(); ++j) {
        const float d = cluster_distance(*mem[i], *mem[j]).weighted;
        sums[i] += d;
        sums[j] += d;
      }
    std::size_t best = 0;
    for (std::size_t i = 1; i < mem.size(); ++i)
      if (sums[i] < sums[best]) best = i;
    if (!mem.empty()) medoid[k] = mem[best];
  }

  std::vector<bool> visited(c, false);
  auto largest_unvisited = [&]() {
    std::size_t pick = c;
    for (std::size_t k = 0; k < c; ++k)
      if (!visited[k] && (pick == c || size[k] > size[pick])) pick = k;
    return pick;
  };

  std::vector<std::uint64_t> order;
  order.reserve(c);
  std::size_t at = largest_unvisited();
  for (;;) {
    visited[at] = true;
    order.push_back(at);
    if (order.size() == c) break;
    std::size_t next = c;
    if (medoid[at] != nullptr) {
      float best = std::numeric_limits<float>::infinity();
      for (std::size_t k = 0; k < c; ++k) {
        if (visited[k] || medoid[k] == nullptr) continue;
        const float d = cluster_distance(*medoid[at], *medoid[k]).weighted;
        if (d < best) {
          best = d;
          next = k;
        }
      }
    }
    at = next != c ? next : largest_unvisited();
  }
  return order;
}

}  // namespace corvane
