// The comparison on the UI thread, each beside a plain popcount loop over the same pairs in
// the same run: the matching pass, the candidate strip over every row, and unlinking every
// shot in view against one matching pass.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

#include "app/actions/compare.h"
#include "app/actions/workers.h"
#include "bench_hashes.h"
#include "similarity/hash.h"
#include "similarity/popcount.h"

namespace corvane {
namespace {

using bench::PackedHashes;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Shots in scenes of about ten, each a few bits away from its scene.
HashPairList timeline_hashes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<HashPair> scenes(std::max<std::size_t>(1, n / 10));
  for (HashPair& s : scenes) {
    s.gradient_hash.resize(32);
    s.double_gradient_hash.resize(18);
    for (auto& b : s.gradient_hash) b = std::uint8_t(rng());
    for (auto& b : s.double_gradient_hash) b = std::uint8_t(rng());
  }
  HashPairList out;
  for (std::size_t i = 0; i < n; ++i) {
    HashPair p = scenes[rng() % scenes.size()];
    for (int f = int(rng() % 30); f > 0; --f) {
      if (rng() % 2) {
        p.gradient_hash[rng() % 32] ^= std::uint8_t(1u << (rng() % 8));
      } else {
        p.double_gradient_hash[rng() % 18] ^= std::uint8_t(1u << (rng() % 8));
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

EdlData edl_of(std::size_t n) {
  EdlData edl;
  for (std::size_t i = 0; i < n; ++i) edl.events.push_back(EdlEvent{i * 48, i * 48 + 48, 0, 48, std::nullopt});
  return edl;
}

// n working shots against p Primary shots, prepared and without an aspect, so start_compare
// runs only the matching pass; a timeline pair is set.
App compared_pair(std::size_t n, std::size_t p) {
  App app;
  app.current_edl = edl_of(n);
  app.shot_count = n;
  app.current_slot_id = 1;
  app.current_name = "Recut";
  app.primary_edl = edl_of(p);
  app.primary_slot_id = 2;
  app.primary_name = "Cut";
  app.hash_pairs = timeline_hashes(n, 1);
  app.prepared_hash_pairs = app.hash_pairs;
  app.primary_hash_pairs = timeline_hashes(p, 2);
  app.set_ids.assign(n, 0);
  app.primary_set_ids.assign(p, 0);
  app.thumb_width = 0;
  app.thumb_height = 0;
  return app;
}

// The floor: the bit counts of every (Secondary, Primary) pair and nothing else, over the
// packed hashes on the popcount instruction.
std::uint64_t plain_popcount_loop(const PackedHashes& secondary, const PackedHashes& primary) {
  std::uint64_t total = 0;
  with_popcount([&]() CORVANE_ALWAYS_INLINE_LAMBDA {
    const std::uint64_t* a = secondary.words.data();
    const std::uint64_t* b = primary.words.data();
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < secondary.count; ++i) {
      const std::uint64_t* x = a + i * PackedHashes::kStride;
      for (std::size_t j = 0; j < primary.count; ++j) {
        const std::uint64_t* y = b + j * PackedHashes::kStride;
        for (std::size_t k = 0; k < PackedHashes::kStride; ++k) sum += bit_count(x[k] ^ y[k]);
      }
    }
    total = sum;
  });
  return total;
}

void report(benchmark::State& state, double pairs, double measured_s, double floor_s) {
  const double n = double(state.iterations());
  state.counters["pairs_per_s"] = pairs * n / measured_s;
  state.counters["popcount_pairs_per_s"] = pairs * n / floor_s;
  state.counters["slowdown"] = measured_s / floor_s;
}

void BM_MatchingPassOverPopcountLoop(benchmark::State& state) {
  const auto size = std::size_t(state.range(0));
  App app = compared_pair(size, size);
  const PackedHashes secondary(app.hash_pairs), primary(app.primary_hash_pairs);
  double pass_s = 0, loop_s = 0;
  for (auto _ : state) {
    app.compare_dirty = true;
    auto t = Clock::now();
    start_compare(app);
    benchmark::DoNotOptimize(app.auto_matches.data());
    pass_s += seconds_since(t);
    t = Clock::now();
    benchmark::DoNotOptimize(plain_popcount_loop(secondary, primary));
    loop_s += seconds_since(t);
  }
  report(state, double(size) * double(size), pass_s, loop_s);
}
BENCHMARK(BM_MatchingPassOverPopcountLoop)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The Compare view's strip: every Primary shot as a candidate of every row.
void BM_CandidateStripOverPopcountLoop(benchmark::State& state) {
  const auto size = std::size_t(state.range(0));
  App app = compared_pair(size, size);
  start_compare(app);  // the view shows prepared matches
  const PackedHashes secondary(app.hash_pairs), primary(app.primary_hash_pairs);
  double strip_s = 0, loop_s = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    for (std::uint64_t s = 0; s < size; ++s) {
      benchmark::DoNotOptimize(nearest_primary_candidates(app, s, size, static_cast<float>(app.match_cutoff)));
    }
    strip_s += seconds_since(t);
    t = Clock::now();
    benchmark::DoNotOptimize(plain_popcount_loop(secondary, primary));
    loop_s += seconds_since(t);
  }
  report(state, double(size) * double(size), strip_s, loop_s);
}
BENCHMARK(BM_CandidateStripOverPopcountLoop)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Unlinking all shots in view (every one linked before) beside one matching pass. The
// colour-group re-sync it asks for starts no thread here.
void BM_UnlinkInViewOverMatchingPass(benchmark::State& state) {
  const auto size = std::size_t(state.range(0));
  WorkerBodies saved = worker_bodies();
  worker_bodies().start_thread = [](std::function<void()>) -> Result<void> { return {}; };
  double unlink_s = 0, pass_s = 0;
  for (auto _ : state) {
    App app = compared_pair(size, size);
    app.protect_grouped_shots = false;
    std::vector<ShotLink>& table = app.link_tables[{1, 2}];
    for (std::uint64_t s = 0; s < size; ++s) table.push_back(ShotLink{s, {s}, false});
    restore_saved_links(app);
    auto t = Clock::now();
    unlink_shots_in_view(app);
    unlink_s += seconds_since(t);
    if (app.status != "Unlinked " + std::to_string(size) + " shots in view") state.SkipWithError("nothing unlinked");
    App matched = compared_pair(size, size);  // a full pass: every shot against every Primary shot
    t = Clock::now();
    start_compare(matched);
    benchmark::DoNotOptimize(matched.auto_matches.data());
    pass_s += seconds_since(t);
  }
  worker_bodies() = saved;
  const double n = double(state.iterations());
  state.counters["unlink_ms"] = 1000 * unlink_s / n;
  state.counters["pass_ms"] = 1000 * pass_s / n;
  state.counters["slowdown"] = unlink_s / pass_s;
}
BENCHMARK(BM_UnlinkInViewOverMatchingPass)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
