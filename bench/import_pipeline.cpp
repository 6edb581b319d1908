// The stills import of a grab: 300 generated 1920x1080 PNG stills through the import pipeline
// (decode, scale to 512x288, hash, thumbnail PNG, cluster), against the floor of decoding the
// same files on the same pool in the same run. Prints the import's peak resident memory.
#include <benchmark/benchmark.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "app/actions/image/image.h"
#include "app/actions/pipeline.h"
#include "bench_memory.h"
#include "bench_stills.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t kStills = 300;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Scenes of about six shots each: stills of one scene share a look, as real shots do.
const std::vector<fs::path>& still_files() {
  static const bench::BenchFolder folder("import");
  static const std::vector<fs::path> files = bench::write_stills(folder.path, kStills, [](std::size_t i) {
    return 1000 + static_cast<unsigned>(i / 6) * 7 + static_cast<unsigned>(i % 2);
  });
  return files;
}

using bench::peak_rss_mib;
using bench::reset_peak_rss;

void decode_all(const std::vector<fs::path>& files) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, files.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) benchmark::DoNotOptimize(decode_png_file(files[i]));
  });
}

ImportPipelineJob import_job(StillSource source, const std::vector<fs::path>& files) {
  ImportPipelineJob job;
  job.still_source = source;
  job.thumb_size = fit_picture_size(512, {1920, 1080});
  job.hash_size = job.thumb_size;
  if (source == StillSource::Both) {
    // 150 shots, each with its first and middle still.
    job.shot_count = files.size() / 2;
    for (std::size_t i = 0; i < files.size(); ++i) {
      job.paired_jobs.push_back({i / 2, static_cast<std::uint8_t>(i % 2 + 1), files[i]});
    }
  } else {
    job.shot_count = files.size();
    for (std::size_t i = 0; i < files.size(); ++i) job.still_jobs.push_back({i, files[i]});
  }
  return job;
}

void BM_ImportOverDecode(benchmark::State& state) {
  const StillSource source = state.range(0) == 0 ? StillSource::FirstFrame : StillSource::Both;
  const std::vector<fs::path>& files = still_files();
  decode_all(files);  // warm the file cache and the pool
  double decode_ms = 0, import_ms = 0, peak = 0;
  std::uint64_t hashed = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    decode_all(files);
    decode_ms += ms_since(t);

    ImportPipelineJob job = import_job(source, files);
    auto [progress_tx, progress_rx] = make_channel<ImportProgress>();
    auto [result_tx, result_rx] = make_channel<ImportPipelineResult>();
    job.progress_tx = std::move(progress_tx);
    job.result_tx = std::move(result_tx);
    reset_peak_rss();
    t = Clock::now();
    run_import_pipeline(std::move(job));
    import_ms += ms_since(t);
    peak = std::max(peak, peak_rss_mib());
    hashed = result_rx.try_recv().value->hashed;
  }
  const double n = double(state.iterations());
  state.counters["decode_ms"] = decode_ms / n;
  state.counters["import_ms"] = import_ms / n;
  state.counters["ratio"] = import_ms / decode_ms;
  state.counters["peak_rss_MiB"] = peak;
  state.counters["hashed"] = double(hashed);
  std::printf("import of %zu stills (%s): %.0f ms, decoding alone %.0f ms, ratio %.2f (at most 1.5), peak RSS %.0f MiB\n",
              files.size(), source == StillSource::Both ? "both" : "single", import_ms / n, decode_ms / n,
              import_ms / decode_ms, peak);
}
BENCHMARK(BM_ImportOverDecode)->Arg(0)->Arg(1)->ArgNames({"both"})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
