// Unpacking a runtime-sized archive of many small files with extract_archive, beside the
// system's tar and unzip on the same archives. The ratio counters are ours ÷ theirs. Our
// extraction's peak memory (resident set above what the process held before) is printed for
// the 100 MiB archive and for one a tenth of its size: it does not grow with the archive.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/staging.h"

// Passed to posix_spawnp so that tar and unzip run with this process's environment, including the
// PATH it searches for them.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// With a Fixture's folder count this gives the file totals: 100 folders make 10,000 files and 10
// folders make 1,000.
constexpr int kFilesPerFolder = 100;
constexpr std::size_t kFileSize = 10486;  // 100 folders: 10,000 files, about 100 MiB in all

// Builds both archives in a fresh temporary folder when constructed and removes the folder when
// destroyed. The have_ flags let the system-tool benchmarks skip when their tool is absent.
struct Fixture {
  int folders;
  fs::path root;
  fs::path tar_zst;
  fs::path zip;
  bool have_tar = false;
  bool have_unzip = false;

  explicit Fixture(int folder_count) : folders(folder_count) {
    char pattern[] = "/tmp/corvane-bench-unpack-XXXXXX";
    root = ::mkdtemp(pattern);
    tar_zst = root / "runtime.tar.zst";
    zip = root / "runtime.zip";
    // Both calls seed their own generator with 42, so the tar.zst and the zip hold byte-identical
    // files in the same order.
    write_archive(tar_zst, true);
    write_archive(zip, false);
    // std::system returns 0 only when every command in the chain succeeds, so tar and zstd are
    // checked together.
    have_tar = std::system("tar --version >/dev/null 2>&1 && zstd --version >/dev/null 2>&1") == 0;
    have_unzip = std::system("unzip -v >/dev/null 2>&1") == 0;
  }
  // An error_code is passed so that a failed removal during static destruction does not throw.
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Source-like text: words from a small vocabulary, so it compresses about as well as a
  // runtime's .py files.
  static void fill(std::string& text, std::mt19937& rng) {
    static const char* words[] = {"def ", "return ", "self", ".", "(", ")", ":\n    ", "import ", "os", "sys",
                                  "value", " = ", "None", "if ", "else", "for ", " in ", "range", "name", ", "};
    text.clear();
    while (text.size() < kFileSize) text += words[rng() % 20];
    text.resize(kFileSize);
  }

  void write_archive(const fs::path& path, bool tar) const {
    archive* a = archive_write_new();
    if (tar) {
      archive_write_set_format_pax_restricted(a);
      archive_write_add_filter_zstd(a);
    } else {
      archive_write_set_format_zip(a);
      archive_write_set_options(a, "zip:compression=deflate");
    }
    archive_write_open_filename(a, path.c_str());
    std::mt19937 rng(42);
    std::string text;
    for (int d = 0; d < folders; ++d) {
      for (int f = 0; f < kFilesPerFolder; ++f) {
        fill(text, rng);
        // For example, d = 3 and f = 7 give python/Lib/pkg3/mod7.py.
        const std::string name = "python/Lib/pkg" + std::to_string(d) + "/mod" + std::to_string(f) + ".py";
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(text.size()));
        // The fixed time keeps the archive bytes independent of when the fixture is built.
        archive_entry_set_mtime(e, 1700000000, 0);
        archive_write_header(a, e);
        archive_write_data(a, text.data(), text.size());
        archive_entry_free(e);
      }
    }
    archive_write_close(a);
    archive_write_free(a);
  }
};

// The function-local static builds on first call. Callers evaluate it before timed() starts its
// loop, so writing the archives is never timed.
Fixture& fixture() {
  static Fixture f(100);
  return f;
}

Fixture& small_fixture() {
  static Fixture f(10);
  return f;
}

// Resident memory in bytes from /proc/self/status: "VmRSS" now, or "VmHWM", the peak since
// the last reset_peak_memory().
std::size_t memory_field(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  std::size_t kib = 0;
  const std::size_t len = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    // Requiring ':' right after the name stops a field from matching a longer name that starts
    // with it. For "VmHWM:   20480 kB", strtoull skips the spaces and yields 20480, which is
    // returned as 20,971,520 bytes. If several lines match, the last one wins.
    if (std::strncmp(line, field, len) == 0 && line[len] == ':') kib = std::strtoull(line + len + 1, nullptr, 10);
  }
  std::fclose(f);
  return kib * 1024;
}

void reset_peak_memory() {
  // If the file cannot be opened nothing happens, and VmHWM keeps the earlier peak.
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// Each timed benchmark fills one of these with its mean seconds, and BM_UnpackRatios reads them. A
// value stays 0 when its benchmark was skipped.
double g_ours_tar = 0, g_system_tar = 0, g_ours_zip = 0, g_system_zip = 0;

// args is taken by value so that a.data() yields writable pointers into strings that live until
// the child has been waited for.
bool run_command(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only stdout is discarded, so a tool's error messages still reach stderr.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal fails WIFEXITED and so counts as a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Times `body` on a fresh destination per iteration and records the mean seconds in `out`,
// and the largest growth of this process's resident memory while it ran.
template <class Body>
void timed(benchmark::State& state, double& out, Body body, Fixture& f = fixture()) {
  // The destination is emptied and recreated while timing is paused, so each iteration extracts
  // into an empty folder.
  const fs::path dest = f.root / "dest";
  double total = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(dest, ec);
    fs::create_directories(dest);
    // For tar and unzip the work happens in a child process, so the peak covers only this process.
    const std::size_t before = memory_field("VmRSS");
    reset_peak_memory();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (!body(dest)) {
      state.SkipWithError("unpacking failed");
      // Returning here leaves `out` unchanged, so a failed benchmark yields no ratio.
      return;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t high = memory_field("VmHWM");
    // For example, 50 MB before and a 62 MB high-water mark give 12 MB. If the mark is not above
    // `before`, the growth counts as 0.
    peak = std::max(peak, high > before ? high - before : 0);
  }
  out = total / static_cast<double>(state.iterations());
  const std::int64_t files = std::int64_t{f.folders} * kFilesPerFolder;
  // For the large fixture and 5 iterations this is 5 × 10,000 × 10,486 = 524,300,000 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * files * std::int64_t{kFileSize});
  state.counters["files"] = double(files);
  state.counters["archive_MB"] = double(fs::file_size(f.tar_zst)) / 1e6;
  state.counters["peak_memory_MB"] = double(peak) / 1e6;
}

void BM_ExtractTarZst(benchmark::State& state) {
  timed(state, g_ours_tar, [](const fs::path& dest) { return corvane::extract_archive(fixture().tar_zst, dest).ok(); });
}
void BM_ExtractSmallTarZst(benchmark::State& state) {
  // Only the counters matter here, mainly peak memory compared with BM_ExtractTarZst, so the mean
  // is discarded.
  double seconds = 0;
  timed(
      state, seconds,
      [](const fs::path& dest) { return corvane::extract_archive(small_fixture().tar_zst, dest).ok(); },
      small_fixture());
}
void BM_SystemTarZst(benchmark::State& state) {
  if (!fixture().have_tar) {
    state.SkipWithError("tar with zstd is not installed");
    return;
  }
  timed(state, g_system_tar, [](const fs::path& dest) {
    return run_command({"tar", "--zstd", "-xf", fixture().tar_zst.string(), "-C", dest.string()});
  });
}
void BM_ExtractZip(benchmark::State& state) {
  timed(state, g_ours_zip, [](const fs::path& dest) { return corvane::extract_archive(fixture().zip, dest).ok(); });
}
void BM_SystemUnzip(benchmark::State& state) {
  if (!fixture().have_unzip) {
    state.SkipWithError("unzip is not installed (Debian package unzip)");
    return;
  }
  timed(state, g_system_zip, [](const fs::path& dest) {
    return run_command({"unzip", "-q", "-o", fixture().zip.string(), "-d", dest.string()});
  });
}

// Prints ours ÷ system for both kinds; 1.5 or less is the goal.
void BM_UnpackRatios(benchmark::State& state) {
  // The single iteration only satisfies the framework. The ratios use the globals set by the
  // benchmarks registered before this one, for example 0.9 s ÷ 0.6 s = 1.5.
  for (auto _ : state) benchmark::DoNotOptimize(g_ours_tar);
  if (g_system_tar > 0) state.counters["tar_zst_ratio"] = g_ours_tar / g_system_tar;
  if (g_system_zip > 0) state.counters["zip_ratio"] = g_ours_zip / g_system_zip;
}

// Real time is used so that time spent in a child tar or unzip is counted.
BENCHMARK(BM_ExtractTarZst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ExtractSmallTarZst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SystemTarZst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ExtractZip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SystemUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_UnpackRatios)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
