// Image preparation speed: decoding, hashing and batch hashing of stills.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include <tbb/global_control.h>
#include <tbb/info.h>

#include "app/actions/image/image.h"
#include "bench_pictures.h"
#include "similarity/hash.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time since `start` in milliseconds, as a double so fractions survive; the steady clock
// never goes backwards, so the difference is never negative.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Built on the first call only, through the function-local static, and then shared by every
// benchmark here: one 1920x1080 grainy scene with seed 1, encoded as PNG.
const Bytes& still_png_1080() {
  static const Bytes png = *encode_png_rgb(bench::grainy_scene(1920, 1080, 1));
  return png;
}

// The image is decoded once before the loop, so only hashing is timed. The counter holds the
// iteration count; kIsRate makes the library divide it by the elapsed time.
void BM_HashDecoded1080(benchmark::State& state) {
  const RgbImage img = *decode_png_bytes(still_png_1080());
  for (auto _ : state) benchmark::DoNotOptimize(perceptual_hash_pair(img));
  state.counters["pictures_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HashDecoded1080)->Unit(benchmark::kMillisecond);

void BM_DecodePng1080(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(decode_png_bytes(still_png_1080()));
}
BENCHMARK(BM_DecodePng1080)->Unit(benchmark::kMillisecond);

void BM_DecodeAndHashPng1080(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(perceptual_hash_pair(*decode_png_bytes(still_png_1080())));
}
BENCHMARK(BM_DecodeAndHashPng1080)->Unit(benchmark::kMillisecond);

// Decoding is the floor; decode plus hash should stay within 1.5 x of it.
void BM_DecodePlusHashOverDecode1080(benchmark::State& state) {
  // Each iteration times decoding alone and decoding plus hashing with its own clock readings.
  // Both totals share the same n, so the ratio of totals equals the ratio of means: 40 ms decode
  // and 52 ms both gives 1.3.
  double decode_ms = 0, both_ms = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    benchmark::DoNotOptimize(decode_png_bytes(still_png_1080()));
    decode_ms += ms_since(t);
    t = Clock::now();
    benchmark::DoNotOptimize(perceptual_hash_pair(*decode_png_bytes(still_png_1080())));
    both_ms += ms_since(t);
  }
  const double n = double(state.iterations());
  state.counters["decode_ms"] = decode_ms / n;
  state.counters["decode_hash_ms"] = both_ms / n;
  state.counters["ratio"] = both_ms / decode_ms;
}
// A fixed 20 iterations, so both totals average over the same known count.
BENCHMARK(BM_DecodePlusHashOverDecode1080)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ScaleArea1080To512(benchmark::State& state) {
  const RgbImage img = *decode_png_bytes(still_png_1080());
  // 512x288 keeps the source's proportions: 1920/512 and 1080/288 are both 3.75.
  for (auto _ : state) benchmark::DoNotOptimize(scale_rgb_area(img, 512, 288));
}
BENCHMARK(BM_ScaleArea1080To512)->Unit(benchmark::kMillisecond);

// 500 thumbnails as the compare preparation hashes them, on one core and on all cores.
void BM_HashImageBatch500Speedup(benchmark::State& state) {
  std::vector<Bytes> distinct;
  // 25 distinct thumbnails with seeds 100 to 124; entry i of the 500 is distinct[i % 25], so each
  // picture appears 20 times.
  for (unsigned i = 0; i < 25; ++i) distinct.push_back(*encode_png_rgb(bench::grainy_scene(512, 288, 100 + i)));
  std::vector<SharedBytes> pngs;
  for (std::size_t i = 0; i < 500; ++i) pngs.push_back(distinct[i % distinct.size()]);
  // Read before any global_control caps the pool, so it reports the full core count.
  const int cores = tbb::info::default_concurrency();
  double one_ms = 0, all_ms = 0;
  for (auto _ : state) {
    {
      // The cap to one thread lasts only while `one` lives; leaving the inner block lifts it, so
      // the second run may use every core. 0.5625 equals 288/512.
      tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
      const auto t = Clock::now();
      benchmark::DoNotOptimize(hash_image_batch({}, pngs, 0, 0, 0.5625f, pngs.size()));
      one_ms += ms_since(t);
    }
    const auto t = Clock::now();
    benchmark::DoNotOptimize(hash_image_batch({}, pngs, 0, 0, 0.5625f, pngs.size()));
    all_ms += ms_since(t);
  }
  const double n = double(state.iterations());
  state.counters["one_core_ms"] = one_ms / n;
  state.counters["all_cores_ms"] = all_ms / n;
  state.counters["cores"] = cores;
  // For example, 800 ms on one core and 100 ms on all of 8 cores gives a speedup of 8 and 1.0 per
  // core.
  state.counters["speedup"] = one_ms / all_ms;
  state.counters["speedup_per_core"] = one_ms / all_ms / cores;
}
// Real time, because the main thread's CPU time would leave out the work done on worker threads.
BENCHMARK(BM_HashImageBatch500Speedup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
