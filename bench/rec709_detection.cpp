// The Rec.709 detection of the IDT view over 1,000 thumbnails of 512x288 given as PNG bytes
// (decode, sample, spread to look-alikes), against the floor of decoding the same PNGs on the
// same pool in the same run. The detection must stay within 1.3 times the floor.
#include <benchmark/benchmark.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/actions/image/image.h"
#include "app/actions/resolve/idt_workflow.h"
#include "bench_pictures.h"
#include "similarity/hash.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kShots = 1000;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Thumbnails in scenes of four look-alike shots; every third scene is display-referred
// (crushed blacks and clipped whites), so the detection spreads as it does on real cuts.
struct Thumbnails {
  std::vector<SharedBytes> pngs;
  std::vector<std::optional<HashPair>> hashes;
};

RgbImage thumbnail(std::size_t shot) {
  const unsigned scene = static_cast<unsigned>(shot / 4);
  RgbImage image = bench::grainy_scene(512, 288, 500 + scene * 11 + static_cast<unsigned>(shot % 4));
  if (scene % 3 == 0) {
    for (std::size_t at = 0; at + 2 < image.pixels.size(); at += 3) {
      std::uint8_t* p = &image.pixels[at];
      const int grey = (p[0] + p[1] + p[2]) / 3;
      if (grey < 100 || grey > 140) std::fill(p, p + 3, grey < 100 ? 0 : 255);
    }
  }
  return image;
}

const Thumbnails& thumbnails() {
  static const Thumbnails made = [] {
    Thumbnails t;
    t.pngs.resize(kShots);
    t.hashes.resize(kShots);
    tbb::parallel_for(std::size_t{0}, kShots, [&](std::size_t i) {
      const RgbImage image = thumbnail(i);
      t.pngs[i] = *encode_png_rgb(image);
      t.hashes[i] = perceptual_hash_pair(image);
    });
    return t;
  }();
  return made;
}

void decode_all(const std::vector<SharedBytes>& pngs) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pngs.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) benchmark::DoNotOptimize(decode_png_bytes(*pngs[i]));
  });
}

void BM_Rec709DetectionOverDecode(benchmark::State& state) {
  const Thumbnails& t = thumbnails();
  App app;
  app.shot_count = kShots;
  app.thumb_pngs = t.pngs;
  app.hash_pairs = t.hashes;
  decode_all(t.pngs);  // warm the pool
  double decode_ms = 0, detect_ms = 0;
  std::size_t yes = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    decode_all(t.pngs);
    decode_ms += ms_since(start);

    app.rec709_flags.clear();  // a new shot list: every shot is detected again
    start = Clock::now();
    detect_rec709_shots(app);
    detect_ms += ms_since(start);
    yes = static_cast<std::size_t>(std::count(app.rec709_flags.begin(), app.rec709_flags.end(), true));
  }
  const double n = double(state.iterations());
  state.counters["decode_ms"] = decode_ms / n;
  state.counters["detect_ms"] = detect_ms / n;
  state.counters["ratio"] = detect_ms / decode_ms;
  state.counters["rec709"] = double(yes);
  std::printf("Rec.709 detection of %zu thumbnails: %.1f ms, decoding alone %.1f ms, ratio %.2f (at most 1.3), "
              "%zu detected\n",
              kShots, detect_ms / n, decode_ms / n, detect_ms / decode_ms, yes);
}
BENCHMARK(BM_Rec709DetectionOverDecode)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
