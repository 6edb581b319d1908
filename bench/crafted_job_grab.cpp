// A grab after loading a job file that names huge thumbnails (4000 x 2250 and 18000 x 10125):
// 24 generated 1920x1080 stills through the import pipeline, the thumbnail size taken from the
// loaded job. Prints the thumbnail size the grab made and the grab's peak resident memory,
// against the same grab after a job as the program writes it (256 x 144).
#include <benchmark/benchmark.h>

#include <tbb/parallel_for.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "app/actions/image/image.h"
#include "app/actions/jobs.h"
#include "app/actions/pipeline.h"
#include "app/persistence/job_file.h"
#include "bench_memory.h"
#include "bench_stills.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kStills = 24;

const bench::BenchFolder& folder() {
  static const bench::BenchFolder f("crafted");
  return f;
}

const std::vector<fs::path>& still_files() {
  static const std::vector<fs::path> files =
      bench::write_stills(folder().path, kStills, [](std::size_t i) { return 500 + static_cast<unsigned>(i); });
  return files;
}

using bench::peak_rss_mib;
using bench::reset_peak_rss;

// A job of kStills shots whose stored thumbnail size is width x height.
std::string job_file(std::uint32_t width, std::uint32_t height) {
  JobSnapshot job;
  job.current_name = "Crafted";
  job.current_edl = EdlData{};
  for (std::size_t i = 0; i < kStills; ++i) job.current_edl->events.push_back({i * 24, i * 24 + 24, 0, 24, std::nullopt});
  job.thumb_width = width;
  job.thumb_height = height;
  const fs::path path = folder().path / ("job-" + std::to_string(width) + ".corvanevelmora");
  if (!save_project_file(path.string(), job)) std::abort();
  return path.string();
}

void BM_GrabAfterLoadingAJob(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  const std::vector<fs::path>& files = still_files();
  const std::string path = job_file(width, height);
  double peak = 0;
  std::uint32_t made_w = 0, made_h = 0;
  for (auto _ : state) {
    App app;
    if (!load_job(app, path, {})) std::abort();
    reset_peak_rss();
    // No size from the run: the loaded job's thumbnail size decides, as after a run that
    // does not report its timeline's resolution.
    start_import_pipeline(app, files, StillSource::FirstFrame, std::nullopt);
    std::optional<ImportPipelineResult> result = app.import_result_rx->recv();
    peak = std::max(peak, peak_rss_mib());
    if (!result) std::abort();
    made_w = result->thumb_width;
    made_h = result->thumb_height;
  }
  state.counters["peak_rss_MiB"] = peak;
  std::printf("grab of %zu stills after a job of %u x %u thumbnails: thumbnails %u x %u, peak RSS %.0f MiB\n", kStills,
              width, height, made_w, made_h, peak);
}
BENCHMARK(BM_GrabAfterLoadingAJob)
    ->Args({256, 144})
    ->Args({4000, 2250})
    ->Args({18000, 10125})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
