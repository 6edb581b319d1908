// Clustering speed and memory at feature and series sizes, against the hardware's floor: a
// plain loop over the same pairs of hashes that counts their differing bits with the CPU's
// popcount instruction, timed in the same iterations.
//
// Figures: the one-core distance matrix within 2x of the floor; the whole re-cluster (matrix,
// greedy pass, ordering, from nothing) within 3x at 3,000 shots and under 4x at 10,000, its
// peak memory at most one condensed matrix of floats (n(n-1)/2 x 4 bytes).
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "bench_hashes.h"
#include "similarity/cluster.h"
#include "similarity/hash.h"

#include "bench_heap.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A timeline's shots: about ten shots per scene, each a few bits away from its scene.
std::vector<std::optional<HashPair>> timeline_hashes(std::size_t n, unsigned seed = 42) {
  std::mt19937 rng(seed);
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
      if (rng() % 2)
        p.gradient_hash[rng() % 32] ^= std::uint8_t(1u << (rng() % 8));
      else
        p.double_gradient_hash[rng() % 18] ^= std::uint8_t(1u << (rng() % 8));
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

// ---- the floor --------------------------------------------------------------------------------

using bench::PackedHashes;

// Differing bits of every pair, summed: the least any distance matrix must do.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("popcnt")))
#endif
std::uint64_t
popcount_floor(const PackedHashes& f) {
  std::uint64_t total = 0;
  for (std::size_t t = 0; t < f.count; ++t) {
    const std::uint64_t* a = f.words.data() + t * PackedHashes::kStride;
    for (std::size_t u = t + 1; u < f.count; ++u) {
      const std::uint64_t* b = f.words.data() + u * PackedHashes::kStride;
      for (std::size_t w = 0; w < PackedHashes::kStride; ++w) total += std::uint64_t(__builtin_popcountll(a[w] ^ b[w]));
    }
  }
  return total;
}

// ---- figures ----------------------------------------------------------------------------------

// One-core matrix build beside the floor, alternating within each iteration. As in the App's
// workspace, the matrix is rebuilt (from another timeline of the same size) into the memory it
// already holds; first touching that memory is in the re-cluster's cold_ms.
void BM_DistanceMatrixOverPopcountLoop(benchmark::State& state) {
  const std::size_t shots = std::size_t(state.range(0));
  const std::vector<std::optional<HashPair>> timelines[2] = {timeline_hashes(shots, 42),
                                                             timeline_hashes(shots, 43)};
  const std::vector<const HashPair*> pairs[2] = {pointers(timelines[0]), pointers(timelines[1])};
  const PackedHashes floor(timelines[0]);
  DistanceMatrices matrices;
  build_distance_matrices(pairs[1], matrices, MatrixThreads::Sequential);
  double matrix_s = 0, floor_s = 0;
  int turn = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    build_distance_matrices(pairs[turn], matrices, MatrixThreads::Sequential);
    benchmark::DoNotOptimize(matrices.codes.data());
    matrix_s += seconds_since(t);
    turn ^= 1;
    t = Clock::now();
    benchmark::DoNotOptimize(popcount_floor(floor));
    floor_s += seconds_since(t);
  }
  const double n = double(state.iterations());
  state.counters["matrix_ms"] = matrix_s / n * 1e3;
  state.counters["floor_ms"] = floor_s / n * 1e3;
  state.counters["ratio"] = matrix_s / floor_s;
}
BENCHMARK(BM_DistanceMatrixOverPopcountLoop)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

// The whole re-cluster (matrix, greedy pass, ordering) at a slider position, on one core and
// on the pool, beside the floor. The App's workspace alternates between two timelines of the
// same size, so every call measures all pairs anew into the memory it already holds. The first
// call on a fresh workspace (cold_ms) also pays for first touching that memory; its peak heap
// is the figure's memory.
void BM_ReclusterOverPopcountLoop(benchmark::State& state) {
  const std::size_t shots = std::size_t(state.range(0));
  const auto threshold = std::uint32_t(state.range(1));
  const std::vector<std::optional<HashPair>> timelines[2] = {timeline_hashes(shots, 42),
                                                             timeline_hashes(shots, 43)};
  const PackedHashes floor(timelines[0]);
  tbb::task_arena one_core(1);
  ClusterWorkspace workspace;
  std::size_t sets = 0;
  int turn = 0;
  const auto recluster = [&] {
    const auto& hashes = timelines[turn];
    turn ^= 1;
    const auto ids = cluster_shots(hashes, threshold, workspace);
    sets = order_clusters(ids, hashes, workspace).size();
  };

  const std::size_t before = g_heap_now.load();
  g_heap_peak.store(before);
  auto t = Clock::now();
  one_core.execute(recluster);
  const double cold_s = seconds_since(t);
  const std::size_t peak = g_heap_peak.load() - before;

  double one_s = 0, pool_s = 0, floor_s = 0;
  for (auto _ : state) {
    t = Clock::now();
    one_core.execute(recluster);
    one_s += seconds_since(t);
    t = Clock::now();
    recluster();
    pool_s += seconds_since(t);
    t = Clock::now();
    benchmark::DoNotOptimize(popcount_floor(floor));
    floor_s += seconds_since(t);
  }
  const double n = double(state.iterations());
  const double condensed = double(shots) * double(shots - 1) / 2 * sizeof(float);
  state.counters["sets"] = double(sets);
  state.counters["floor_ms"] = floor_s / n * 1e3;
  state.counters["one_core_ms"] = one_s / n * 1e3;
  state.counters["pool_ms"] = pool_s / n * 1e3;
  state.counters["cold_ms"] = cold_s * 1e3;
  state.counters["ratio_one_core"] = one_s / floor_s;
  state.counters["ratio_pool"] = pool_s / floor_s;
  state.counters["peak_MB"] = double(peak) / 1e6;
  state.counters["peak_over_condensed"] = double(peak) / condensed;
}
// Both ends of the slider and the default, at feature and series sizes.
void slider_positions(benchmark::internal::Benchmark* b) {
  b->ArgNames({"shots", "threshold"});
  for (std::int64_t shots : {3000, 10000})
    for (std::int64_t threshold : {0, 50, 256}) b->Args({shots, threshold});
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ReclusterOverPopcountLoop)->Apply(slider_positions)->Iterations(4);

// A step of the threshold slider: the App's workspace already holds the distances. The greedy
// pass and the ordering are timed apart.
void BM_SliderStep(benchmark::State& state) {
  const auto hashes = timeline_hashes(std::size_t(state.range(0)));
  const auto threshold = std::uint32_t(state.range(1));
  ClusterWorkspace workspace;
  cluster_shots(hashes, threshold + 1, workspace);
  double cluster_s = 0, order_s = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    const auto ids = cluster_shots(hashes, threshold, workspace);
    cluster_s += seconds_since(t);
    t = Clock::now();
    benchmark::DoNotOptimize(order_clusters(ids, hashes, workspace));
    order_s += seconds_since(t);
  }
  state.counters["cluster_ms"] = cluster_s / double(state.iterations()) * 1e3;
  state.counters["order_ms"] = order_s / double(state.iterations()) * 1e3;
}
BENCHMARK(BM_SliderStep)->Apply(slider_positions);

// The one-off calls, as the import pipeline makes them.
void BM_ClusterShots(benchmark::State& state) {
  const auto hashes = timeline_hashes(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(cluster_shots(hashes, 50));
}
BENCHMARK(BM_ClusterShots)
    ->Arg(127)
    ->Arg(128)
    ->Arg(1000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
