// EDL reading and writing speed beside the floor of merely reading the file's bytes and
// splitting its lines: reading within 10x of the floor at 10,000 and 1,000,000 events.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "edl/edl.h"
#include "timecode/timecode.h"
#include "util/file_io.h"

namespace {

constexpr int kEvents = 10000;

// Builds one EDL of kEvents abutting events with the project's writer; the events are kept for
// BM_EdlWrite, and the folder also holds the synthetic files.
struct Fixture {
  std::filesystem::path dir;
  std::filesystem::path path;
  std::vector<corvane::SyntheticEdlEvent> events;

  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable buffer.
    dir = ::mkdtemp(pattern.data());
    path = dir / "cut.edl";
    std::uint64_t rec = 86400;
    for (int i = 0; i < kEvents; ++i) {
      // The lengths run from 24 to 223 frames; at i = 6, 222 % 200 = 22 gives 46.
      const std::uint64_t len = 24 + (i * 37) % 200;
      std::string reel = "A";
      // Reel names repeat every 1000 events: i = 1234 gives "A234_C0".
      reel += std::to_string(i % 1000);
      reel += "_C0";
      events.push_back({rec, rec + len, 1000u + i * 13u, 1000u + i * 13u + len, reel});
      rec += len;
    }
    (void)corvane::write_edl(path, events, 30000, 1001, true, 3840, 2160);
  }
  // Removing the folder also removes every synthetic file, since synthetic_edl writes into it.
  ~Fixture() { std::filesystem::remove_all(dir); }
};

// Built on first use and shared by every benchmark here, so cut.edl is written once per process.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// A synthetic EDL of `events` short events in the writer's dialect, written in one go (the
// writer itself writes line by line, which would take long at a million events).
std::filesystem::path synthetic_edl(std::size_t events) {
  // Caches one file per event count, so repeated runs of a benchmark with the same argument reuse
  // the file.
  static std::vector<std::pair<std::size_t, std::filesystem::path>> made;
  for (const auto& [n, path] : made)
    if (n == events) return path;
  const auto path = fixture().dir / ("synthetic-" + std::to_string(events) + ".edl");
  std::string text = "TITLE: Synth\nFCM: NON-DROP FRAME\n\n* CORVANE TIMELINE FPS: 25/1\n\n";
  std::uint64_t rec = 90000;
  for (std::size_t i = 0; i < events; ++i) {
    // Lengths cycle 1, 2, 3, and record positions advance by each length, so the events abut.
    const std::uint64_t len = 1 + i % 3;
    const std::uint64_t src = 1000 + (i * 7) % 100000;
    char head[64];
    std::string reel = "A";
    reel += std::to_string(i % 1000);
    reel += "_C0";
    // The event number is at least three digits and the reel is padded to eight characters.
    std::snprintf(head, sizeof head, "%03zu  %-8s V     C        ", i + 1, reel.c_str());
    // The four values are source in and out, then record in and out; the head takes the place of
    // the separating space wherever the value equals src.
    for (const std::uint64_t f : {src, src + len, rec, rec + len}) {
      text.append(f == src ? head : " ");
      text.append(corvane::frames_to_timecode(f, 25, 1, false));
    }
    text.append("\n* FROM CLIP NAME:  ").append(reel).append("\n* FROM FILE: ").append(reel).append("\n\n");
    rec += len;
  }
  std::ofstream(path, std::ios::binary) << text;
  made.emplace_back(events, path);
  return path;
}

// The floor: read the file through a buffer and split it into lines, nothing else.
std::size_t split_lines(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // The 64 KiB buffer is shared by every call.
  static char buffer[1 << 16];
  std::size_t lines = 0;
  std::size_t line_start = 0;  // of the line in progress, counted over the whole file
  std::size_t offset = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    const char* p = buffer;
    const char* end = buffer + n;
    // A line split across two reads is counted when its newline arrives; a last line without a
    // newline is not counted.
    while (const void* nl = std::memchr(p, '\n', std::size_t(end - p))) {
      const char* at = static_cast<const char*>(nl);
      // Keeps the per-line bookkeeping from being optimised away, so the floor still does work for
      // every line.
      benchmark::DoNotOptimize(line_start);
      ++lines;
      line_start = offset + std::size_t(at + 1 - buffer);
      p = at + 1;
    }
    offset += std::size_t(n);
  }
  ::close(fd);
  // An unopenable file gives 0, the same as an empty one.
  return lines;
}

// read_edl beside the floor on the same file, alternating within each iteration.
void BM_EdlReadOverLineSplit(benchmark::State& state) {
  const auto events = std::size_t(state.range(0));
  const auto path = synthetic_edl(events);
  double read_s = 0, floor_s = 0;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    auto r = corvane::read_edl(path);
    // A short or failed read stops the benchmark at once rather than timing a parse that did not
    // finish.
    if (!r || r->events.size() != events) {
      state.SkipWithError("the EDL did not read");
      return;
    }
    read_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(split_lines(path));
    floor_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  }
  const double n = double(state.iterations());
  state.counters["read_ms"] = read_s / n * 1e3;
  state.counters["floor_ms"] = floor_s / n * 1e3;
  // Above 1, reading is slower than the floor by that factor: 3 means three times its time.
  state.counters["ratio"] = read_s / floor_s;
}
BENCHMARK(BM_EdlReadOverLineSplit)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_EdlWrite(benchmark::State& state) {
  Fixture& f = fixture();
  const auto out = f.dir / "out.edl";
  for (auto _ : state) {
    auto r = corvane::write_edl(out, f.events, 30000, 1001, true, 3840, 2160);
    benchmark::DoNotOptimize(r.ok());
  }
  // kIsRate divides the event total by the elapsed time, giving events per second.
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

void BM_ReadBytesAndSplitLines(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(split_lines(f.path));
  state.counters["events_per_s"] = benchmark::Counter(kEvents * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_EdlWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdlRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBytesAndSplitLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
