// Jobs at feature-film and series size, with thumbnails at their real size: about 145 KB of
// PNG and 256 x 144 raw RGB pixels per shot.
//
// - Starting an autosave of a 3,000-shot job with a 3,000-shot second cut: the time the UI
//   thread spends in drive_autosave, against the same job without thumbnails.
// - Saving and loading a 10,000-shot job (a payload of about 3.4 GB, past SQLite's largest
//   value): time against writing the same payload bytes to one file and syncing it, and
//   reading them back; peak memory of the save against the payload, of the load against the
//   file plus the pictures it holds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "../tests/support/alloc_meter.h"
#include "app/actions/jobs.h"
#include "app/autosave.h"
#include "app/persistence/job_file.h"
#include "util/env.h"

namespace corvane {
namespace {

constexpr std::size_t kPngBytes = 145 * 1000;
constexpr std::size_t kPixelBytes = 256 * 144 * 3;
// Distinct pictures the shots take in turn: enough that no two neighbouring shots share one,
// few enough that the bench does not hold gigabytes before it starts.
constexpr std::size_t kDistinctPictures = 256;

std::vector<std::uint8_t> random_bytes(std::mt19937_64& rng, std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(bytes.data() + i, &v, 8);
  }
  return bytes;
}

struct Pictures {
  OptionalBytesList pngs;
  OptionalBytesList pixels;
  Pictures() {
    std::mt19937_64 rng(7);
    for (std::size_t i = 0; i < kDistinctPictures; ++i) {
      std::vector<std::uint8_t> png = random_bytes(rng, kPngBytes);
      std::memcpy(png.data(), "\x89PNG\r\n\x1a\n", 8);
      pngs.emplace_back(std::move(png));
      pixels.emplace_back(random_bytes(rng, kPixelBytes));
    }
  }
};

const Pictures& pictures() {
  static const Pictures p;
  return p;
}

EdlData edl_of(std::size_t shots) {
  EdlData edl{24000, 1001, false, 3840, 2160, {}};
  for (std::size_t i = 0; i < shots; ++i)
    edl.events.push_back({86400 + i * 48, 86448 + i * 48, i * 100, i * 100 + 48, "A001C" + std::to_string(i) + "_R1AB.mov"});
  return edl;
}

HashPairList hashes_of(std::size_t shots, std::mt19937_64& rng) {
  HashPairList hashes;
  for (std::size_t i = 0; i < shots; ++i) hashes.push_back(HashPair{random_bytes(rng, 32), random_bytes(rng, 18)});
  return hashes;
}

// A working timeline of `shots` with hashes, sets and links, and a second cut beside it.
App make_app(std::size_t shots, bool thumbnails, bool second_cut) {
  std::mt19937_64 rng(42);
  const Pictures& p = pictures();
  App app;
  app.current_edl = edl_of(shots);
  app.current_name = "Reel 1";
  app.current_slot_id = 1;
  app.shot_count = shots;
  app.hash_pairs = hashes_of(shots, rng);
  for (std::size_t i = 0; i < shots; ++i) app.set_ids.push_back(i % 400);
  app.shot_values.assign(shots, 0);
  app.shot_triples.assign(shots, ShotTriple{0, 0, 0});
  app.thumb_textures.assign(shots, std::nullopt);
  if (thumbnails) {
    for (std::size_t i = 0; i < shots; ++i) {
      app.thumb_pngs.push_back(p.pngs[i % kDistinctPictures]);
      app.thumb_pixels.push_back(p.pixels[(i + 1) % kDistinctPictures]);
    }
  }
  if (second_cut) {
    TimelineSlot slot;
    slot.id = 2;
    slot.name = "Reel 1 second cut";
    slot.edl = edl_of(shots);
    slot.hash_pairs = hashes_of(shots, rng);
    slot.set_ids = app.set_ids;
    slot.shot_values = app.shot_values;
    slot.shot_triples = app.shot_triples;
    slot.thumb_width = 256;
    slot.thumb_height = 144;
    if (thumbnails) {
      for (std::size_t i = 0; i < shots; ++i) {
        slot.thumb_pngs.push_back(p.pngs[(i + 7) % kDistinctPictures]);
        slot.thumb_pixels.push_back(p.pixels[(i + 9) % kDistinctPictures]);
      }
    }
    app.timeline_slots.push_back(std::move(slot));
    app.primary_slot_id = 2;
    app.primary_name = "Reel 1 second cut";
    std::vector<ShotLink> links(shots);
    for (std::size_t i = 0; i < shots; ++i) links[i] = ShotLink{i, {i}, false};
    app.link_tables[{1, 2}] = links;
  }
  return app;
}

struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    char pattern[] = "/tmp/bench_job_scale_XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The time drive_autosave takes on the UI thread when an autosave is due; the worker's save
// runs untimed, and is waited for before the next start.
double autosave_start_seconds(App& app, int rounds) {
  double total = 0;
  for (int i = 0; i < rounds; ++i) {
    const Instant now = std::chrono::steady_clock::now();
    app.next_autosave_at = now;
    const auto start = std::chrono::steady_clock::now();
    drive_autosave(app, now);
    total += seconds_since(start);
    while (app.autosave_rx) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      drive_autosave(app, now);
    }
    if (!app.status.empty()) return -1;  // "Autosave failed: ..."
  }
  return total / rounds;
}

void BM_AutosaveStartAtFeatureSize(benchmark::State& state) {
  TempFolder dir;
  env_set("APPDATA", dir.path.string());
  App with = make_app(3000, true, true);
  App without = make_app(3000, false, true);
  double with_s = 0, without_s = 0;
  for (auto _ : state) {
    without_s = autosave_start_seconds(without, 5);
    with_s = autosave_start_seconds(with, 5);
    if (with_s < 0 || without_s < 0) state.SkipWithError("autosave failed");
  }
  state.counters["ui_ms_with_thumbnails"] = with_s * 1e3;
  state.counters["ui_ms_without_thumbnails"] = without_s * 1e3;
  state.counters["ratio"] = with_s / without_s;  // must stay at most 2
}

// The same payload bytes as one plain file: written with one write call and synced, as a
// durable save must be, and read back with one read.
double write_file_seconds(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  return seconds_since(start);
}

double read_file_seconds(const std::string& path, std::size_t size) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> bytes(size);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, bytes.data() + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  benchmark::DoNotOptimize(bytes.data());
  return seconds_since(start);
}

void BM_SeriesJobSaveAndLoad(benchmark::State& state) {
  const auto shots = static_cast<std::size_t>(state.range(0));
  TempFolder dir;
  const std::string job = (dir.path / "series.corvanevelmora").string();
  const std::string plain = (dir.path / "payload.bin").string();
  App app = make_app(shots, true, false);
  const JobSnapshot snapshot = snapshot_job(app);
  const std::uint64_t payload_size = *snapshot_payload_size(snapshot);
  const std::int64_t picture_bytes = static_cast<std::int64_t>(shots * (kPngBytes + kPixelBytes));
  double save = 0, load = 0, file_write = 0, file_read = 0;
  std::int64_t save_peak = 0, load_peak = 0;
  bool ok = true;
  for (auto _ : state) {
    {
      // The floor's bytes exist only while the floor is measured.
      const std::vector<std::uint8_t> bytes = *encode_snapshot_payload(snapshot);
      file_write += write_file_seconds(plain, bytes);
    }
    // Timed warm, as the load that follows the save finds its file.
    (void)read_file_seconds(plain, static_cast<std::size_t>(payload_size));
    file_read += read_file_seconds(plain, static_cast<std::size_t>(payload_size));
    std::filesystem::remove(plain);

    auto start = std::chrono::steady_clock::now();
    save_peak = std::max(save_peak, alloc_meter::peak_of([&] { ok = ok && save_project_file(job, snapshot).ok(); }));
    save += seconds_since(start);

    start = std::chrono::steady_clock::now();
    load_peak = std::max(load_peak, alloc_meter::peak_of([&] {
                           App loaded;
                           ok = ok && load_job(loaded, job, {}).ok() && loaded.thumb_pngs.size() == shots;
                         }));
    load += seconds_since(start);
  }
  if (!ok) state.SkipWithError("save or load failed");
  const auto n = static_cast<double>(state.iterations());
  const auto file_size = static_cast<double>(std::filesystem::file_size(job));
  state.counters["payload_GB"] = static_cast<double>(payload_size) / 1e9;
  state.counters["file_GB"] = file_size / 1e9;
  state.counters["save_s"] = save / n;
  state.counters["file_write_s"] = file_write / n;
  state.counters["save_over_file"] = save / file_write;  // at most 2
  state.counters["load_s"] = load / n;
  state.counters["file_read_s"] = file_read / n;
  state.counters["load_over_file"] = load / file_read;  // at most 2
  state.counters["save_peak_over_payload"] = static_cast<double>(save_peak) / static_cast<double>(payload_size);
  // Peak of the load against four times the file plus the pictures: below 1.
  state.counters["load_peak_over_limit"] = static_cast<double>(load_peak) / (4 * file_size + static_cast<double>(picture_bytes));
  state.counters["load_peak_GB"] = static_cast<double>(load_peak) / 1e9;
}

BENCHMARK(BM_AutosaveStartAtFeatureSize)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SeriesJobSaveAndLoad)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
