// Saving and loading a large job file, beside writing and reading the same payload bytes as
// one plain SQLite blob. The job: 3,000 shots, each with a thumbnail of its real size (about
// 145 KB of PNG, incompressible) that the job file keeps as Base64, plus hashes, set ids and
// an EDL. Also the peak memory of loading it, and of loading files built to take more.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include "../tests/support/alloc_meter.h"
#include "app/actions/jobs.h"
#include "app/persistence/job_file.h"
#include "util/env.h"
#include "util/base64.h"

namespace corvane {
namespace {

constexpr std::size_t kShots = 3000;
constexpr std::size_t kPngBytes = 145 * 1000;

JobSnapshot make_job() {
  std::mt19937_64 rng(42);
  auto random_bytes = [&](std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      const std::uint64_t v = rng();
      std::memcpy(bytes.data() + i, &v, 8);
    }
    return bytes;
  };
  JobSnapshot s;
  s.edl_path = "/jobs/reel 1.edl";
  s.current_edl = EdlData{24000, 1001, false, 3840, 2160, {}};
  s.cluster_threshold = 50;
  s.thumb_pngs = OptionalBytesList{};
  for (std::size_t i = 0; i < kShots; ++i) {
    s.current_edl->events.push_back({86400 + i * 48, 86448 + i * 48, i * 100, i * 100 + 48, "A001C" + std::to_string(i) + ".mov"});
    s.shot_values.push_back(0);
    s.shot_triples.push_back({0, 0, 0});
    s.hash_pairs.push_back(StoredHashPair{base64_encode(random_bytes(32)), base64_encode(random_bytes(18))});
    s.set_ids.push_back(i % 400);
    std::vector<std::uint8_t> png = random_bytes(kPngBytes);
    std::memcpy(png.data(), "\x89PNG\r\n\x1a\n", 8);
    s.thumb_pngs->emplace_back(std::move(png));
  }
  s.thumb_width = 256;
  s.thumb_height = 144;
  s.current_name = "Reel 1";
  s.current_slot_id = 1;
  return s;
}

struct Fixture {
  std::filesystem::path dir;
  std::string job_path;
  std::string blob_path;
  // Two versions of the job of equal size and different bytes, saved in turn: a save that
  // rewrote the stored bytes unchanged would let SQLite skip most of its work.
  JobSnapshot jobs[2];
  std::vector<std::uint8_t> payloads[2];
  int turn = 0;

  Fixture() {
    char pattern[] = "/tmp/bench_job_file_XXXXXX";
    dir = ::mkdtemp(pattern);
    job_path = (dir / "job.corvanevelmora").string();
    blob_path = (dir / "blob.sqlite").string();
    jobs[0] = make_job();
    jobs[1] = jobs[0];
    std::rotate(jobs[1].thumb_pngs->begin(), jobs[1].thumb_pngs->begin() + 1, jobs[1].thumb_pngs->end());
    for (int i = 0; i < 2; ++i) payloads[i] = *encode_snapshot_payload(jobs[i]);
    // Both files exist and hold a row before timing, so every run overwrites one row.
    (void)save_project_file(job_path, jobs[1]);
    write_blob(payloads[1]);
  }
  ~Fixture() { std::filesystem::remove_all(dir); }

  // The same bytes as one blob row: one connection, one transaction, one statement.
  const JobSnapshot& next_job() { return jobs[turn ^= 1]; }
  const std::vector<std::uint8_t>& next_payload() { return payloads[turn ^= 1]; }
  std::size_t payload_size() const { return payloads[0].size(); }

  void write_blob(const std::vector<std::uint8_t>& payload) const {
    sqlite3* db = nullptr;
    sqlite3_open_v2(blob_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, payload BLOB NOT NULL)", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t (id, payload) VALUES (1, ?1) ON CONFLICT(id) DO UPDATE SET payload = excluded.payload", -1, &stmt, nullptr);
    sqlite3_bind_blob64(stmt, 1, payload.data(), payload.size(), SQLITE_STATIC);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

  std::vector<std::uint8_t> read_blob() const {
    sqlite3* db = nullptr;
    sqlite3_open_v2(blob_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT payload FROM t WHERE id = 1", -1, &stmt, nullptr);
    sqlite3_step(stmt);
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, 0));
    std::vector<std::uint8_t> bytes(data, data + sqlite3_column_bytes(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return bytes;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double seconds_of(auto&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SaveJob(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    if (!save_project_file(f.job_path, f.next_job())) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.payload_size()));
}

// The blob written from a buffer made just before, as a save makes its payload just before
// writing it; the next benchmark writes from a buffer that has long been in memory. Which one
// is faster depends on the machine's memory state, so both are printed.
void BM_WriteSameBytesAsBlob(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<std::uint8_t> fresh = f.next_payload();
    state.ResumeTiming();
    f.write_blob(fresh);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.payload_size()));
}

void BM_WriteSameBytesAsBlobFromKeptBuffer(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) f.write_blob(f.next_payload());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.payload_size()));
}

void BM_LoadJob(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto loaded = load_project_file(f.job_path);
    if (!loaded) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.payload_size()));
}

void BM_ReadSameBytesAsBlob(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto bytes = f.read_blob();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.payload_size()));
}

void BM_EncodePayload(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(encode_snapshot_payload(f.jobs[0]));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.payload_size()));
}

void BM_DecodePayload(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(decode_snapshot_payload(f.payloads[0]));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.payload_size()));
}

// The operations in turn, each iteration; the ratios are what must stay within 2.
void BM_JobFileAgainstBlob(benchmark::State& state) {
  Fixture& f = fixture();
  double save = 0, blob_write = 0, load = 0, blob_read = 0;
  for (auto _ : state) {
    const std::vector<std::uint8_t> fresh = f.next_payload();
    blob_write += seconds_of([&] { f.write_blob(fresh); });
    save += seconds_of([&] { (void)save_project_file(f.job_path, f.next_job()); });
    blob_read += seconds_of([&] { benchmark::DoNotOptimize(f.read_blob()); });
    load += seconds_of([&] { benchmark::DoNotOptimize(load_project_file(f.job_path)); });
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["payload_MB"] = static_cast<double>(f.payload_size()) / 1e6;
  state.counters["save_s"] = save / n;
  state.counters["blob_write_s"] = blob_write / n;
  state.counters["load_s"] = load / n;
  state.counters["blob_read_s"] = blob_read / n;
  state.counters["save_over_blob"] = save / blob_write;
  state.counters["load_over_blob"] = load / blob_read;
}

// Loads the file into a new App; the peak against four times the file plus its pictures.
double load_peak_over_limit(const std::string& path, double picture_bytes) {
  const std::int64_t peak = alloc_meter::peak_of([&] {
    App app;
    benchmark::DoNotOptimize(load_job(app, path, {}));
  });
  return static_cast<double>(peak) / (4 * static_cast<double>(std::filesystem::file_size(path)) + picture_bytes);
}

// A payload no encoder writes: 190 slots of 87,381 absent hash pairs each (16 MB), which
// would decode into 72-byte records per byte without the decoder's memory budget.
std::vector<std::uint8_t> inflating_payload() {
  JobSnapshot empty;
  empty.thumb_width = 256;
  empty.thumb_height = 144;
  std::vector<std::uint8_t> out = *encode_snapshot_payload(empty);
  out.resize(53);  // fields 1 to 14, empty but for the thumbnail size
  const auto u64 = [&](std::uint64_t v) { out.insert(out.end(), reinterpret_cast<std::uint8_t*>(&v), reinterpret_cast<std::uint8_t*>(&v) + 8); };
  out.push_back(1);
  u64(190);
  for (int slot = 0; slot < 190; ++slot) {
    out.push_back(0);
    u64(0);
    for (std::uint8_t b : {24, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}) out.push_back(b);
    u64(0);
    u64(87381);
    out.insert(out.end(), 87381 + 3 * 8 + 9, 0);  // the absent pairs, three empty lists, nine absent fields
  }
  out.insert(out.end(), 10, 0);
  return out;
}

void BM_LoadPeakMemory(benchmark::State& state) {
  Fixture& f = fixture();
  env_set("APPDATA", f.dir.string());
  const std::string crafted = (f.dir / "inflate.corvanevelmora").string();
  (void)save_project_file(crafted, JobSnapshot{});
  {
    sqlite3* db = nullptr;
    sqlite3_open(crafted.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    const std::vector<std::uint8_t> payload = inflating_payload();
    sqlite3_prepare_v2(db, "UPDATE project_snapshot SET payload = ?1", -1, &stmt, nullptr);
    sqlite3_bind_blob64(stmt, 1, payload.data(), payload.size(), SQLITE_STATIC);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  double real = 0, inflating = 0;
  for (auto _ : state) {
    real = load_peak_over_limit(f.job_path, static_cast<double>(kShots * kPngBytes));
    inflating = load_peak_over_limit(crafted, 0);
  }
  // Each below 1: the peak stays under four times the file plus the pictures it holds.
  state.counters["real_job_peak_over_limit"] = real;
  state.counters["crafted_16MB_peak_over_limit"] = inflating;
}

BENCHMARK(BM_SaveJob)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteSameBytesAsBlob)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteSameBytesAsBlobFromKeptBuffer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadJob)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadSameBytesAsBlob)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EncodePayload)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodePayload)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JobFileAgainstBlob)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
