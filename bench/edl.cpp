// EDL reading and writing speed on a 10,000-event file, beside the floor of merely reading
// the file's bytes and splitting its lines.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "edl/edl.h"
#include "util/file_io.h"

namespace {

constexpr int kEvents = 10000;

struct Fixture {
  std::filesystem::path dir;
  std::filesystem::path path;
  std::vector<corvane::SyntheticEdlEvent> events;

  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    path = dir / "cut.edl";
    std::uint64_t rec = 86400;
    for (int i = 0; i < kEvents; ++i) {
      const std::uint64_t len = 24 + (i * 37) % 200;
      events.push_back({rec, rec + len, 1000u + i * 13u, 1000u + i * 13u + len, "A" + std::to_string(i % 1000) + "_C0"});
      rec += len;
    }
    (void)corvane::write_edl(path, events, 30000, 1001, true, 3840, 2160);
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_EdlWrite(benchmark::State& state) {
  Fixture& f = fixture();
  const auto out = f.dir / "out.edl";
  for (auto _ : state) {
    auto r = corvane::write_edl(out, f.events, 30000, 1001, true, 3840, 2160);
    benchmark::DoNotOptimize(r.ok());
  }
  state.counters["events_per_s"] = benchmark::Counter(kEvents * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_EdlRead(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto r = corvane::read_edl(f.path);
    benchmark::DoNotOptimize(r.ok());
  }
  state.counters["events_per_s"] = benchmark::Counter(kEvents * state.iterations(), benchmark::Counter::kIsRate);
}

// The floor: read the bytes and split them into lines, nothing else.
void BM_ReadBytesAndSplitLines(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto bytes = corvane::read_file_bytes(f.path);
    std::size_t lines = 0;
    std::string_view rest(*bytes);
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      benchmark::DoNotOptimize(line.data());
      ++lines;
      rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    }
    benchmark::DoNotOptimize(lines);
  }
  state.counters["events_per_s"] = benchmark::Counter(kEvents * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_EdlWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdlRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBytesAndSplitLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
