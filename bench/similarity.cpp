// Clustering speed: distance matrices, greedy clustering and set ordering at timeline sizes.
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <random>

#include "similarity/cluster.h"
#include "similarity/hash.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

// A timeline's shots: about ten shots per scene, each a few bits away from its scene.
std::vector<std::optional<HashPair>> timeline_hashes(std::size_t n) {
  std::mt19937 rng(42);
  std::vector<HashPair> scenes(std::max<std::size_t>(1, n / 10));
  for (auto& s : scenes) {
    s.gradient_hash.resize(32);
    s.double_gradient_hash.resize(18);
    for (auto& b : s.gradient_hash) b = std::uint8_t(rng());
    for (auto& b : s.double_gradient_hash) b = std::uint8_t(rng());
  }
  std::vector<std::optional<HashPair>> out;
  for (std::size_t i = 0; i < n; ++i) {
    HashPair p = scenes[rng() % scenes.size()];
    for (int f = int(rng() % 30); f > 0; --f) {
      if (rng() % 2) p.gradient_hash[rng() % 32] ^= std::uint8_t(1u << (rng() % 8));
      else p.double_gradient_hash[rng() % 18] ^= std::uint8_t(1u << (rng() % 8));
    }
    out.push_back(p);
  }
  return out;
}

std::vector<const HashPair*> pointers(const std::vector<std::optional<HashPair>>& h) {
  std::vector<const HashPair*> out;
  for (const auto& p : h) out.push_back(&*p);
  return out;
}

void BM_ClusterShots(benchmark::State& state) {
  const auto hashes = timeline_hashes(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(cluster_shots(hashes, 50));
  state.counters["shots"] = double(hashes.size());
}
BENCHMARK(BM_ClusterShots)->Arg(127)->Arg(128)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The slider at its top end: every shot joins one set, so each is checked against all before it.
void BM_ClusterShotsAllInOneSet(benchmark::State& state) {
  const auto hashes = timeline_hashes(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(cluster_shots(hashes, 256));
}
BENCHMARK(BM_ClusterShotsAllInOneSet)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OrderClusters(benchmark::State& state) {
  const auto hashes = timeline_hashes(std::size_t(state.range(0)));
  const auto ids = cluster_shots(hashes, 50);
  for (auto _ : state) benchmark::DoNotOptimize(order_clusters(ids, hashes));
}
BENCHMARK(BM_OrderClusters)->Arg(3000)->Unit(benchmark::kMillisecond);

// One set of every shot: the medoid search measures every pair once.
void BM_OrderClustersOneSet(benchmark::State& state) {
  const auto hashes = timeline_hashes(std::size_t(state.range(0)));
  const std::vector<std::uint64_t> ids(hashes.size(), 0);
  for (auto _ : state) benchmark::DoNotOptimize(order_clusters(ids, hashes));
}
BENCHMARK(BM_OrderClustersOneSet)->Arg(3000)->Unit(benchmark::kMillisecond);

std::uint64_t plain_popcount_loop(const std::vector<const HashPair*>& h) {
  std::uint64_t total = 0;
  for (std::size_t t = 0; t < h.size(); ++t)
    for (std::size_t u = t + 1; u < h.size(); ++u) {
      total += hamming_distance(h[t]->double_gradient_hash, h[u]->double_gradient_hash);
      total += hamming_distance(h[t]->gradient_hash, h[u]->gradient_hash);
    }
  return total;
}

// Pairs per second of the one-core matrix build beside a bare loop of the same popcounts.
void BM_DistanceMatrixOverPopcountLoop(benchmark::State& state) {
  const auto hashes = timeline_hashes(std::size_t(state.range(0)));
  const auto h = pointers(hashes);
  const double pairs = double(h.size()) * double(h.size() - 1) / 2;
  double matrix_s = 0, loop_s = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    benchmark::DoNotOptimize(build_distance_matrices(h, MatrixThreads::Sequential));
    matrix_s += std::chrono::duration<double>(Clock::now() - t).count();
    t = Clock::now();
    benchmark::DoNotOptimize(plain_popcount_loop(h));
    loop_s += std::chrono::duration<double>(Clock::now() - t).count();
  }
  const double n = double(state.iterations());
  state.counters["matrix_pairs_per_s"] = pairs * n / matrix_s;
  state.counters["popcount_pairs_per_s"] = pairs * n / loop_s;
  state.counters["slowdown"] = matrix_s / loop_s;
}
BENCHMARK(BM_DistanceMatrixOverPopcountLoop)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DistanceMatrixParallel(benchmark::State& state) {
  const auto hashes = timeline_hashes(std::size_t(state.range(0)));
  const auto h = pointers(hashes);
  for (auto _ : state) benchmark::DoNotOptimize(build_distance_matrices(h, MatrixThreads::Parallel));
  state.counters["pairs_per_s"] = benchmark::Counter(double(h.size()) * double(h.size() - 1) / 2 * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DistanceMatrixParallel)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
