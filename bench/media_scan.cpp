// Media metadata scan of a large sparse movie whose moov atom sits after the media data,
// and the GoPro DCTL search over a tree of 10,000 files.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "media_source/dctl.h"
#include "media_source/quicktime.h"

namespace {

namespace fs = std::filesystem;

// Most significant byte first: 0x12345678 becomes the bytes 12 34 56 78.
std::string be32(std::uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  return out;
}
// High 32 bits, then low 32 bits, each big-endian.
std::string be64(std::uint64_t v) {
  return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v));
}
// The size field counts the 8-byte header as well, 4 bytes of size and 4 of type: a 10-byte
// payload gives size 18.
std::string atom(const std::string& type, const std::string& payload) {
  return be32(static_cast<std::uint32_t>(payload.size() + 8)) + type + payload;
}

// A fresh private folder removed with its contents when done.
struct BenchDir {
  // mkdtemp replaces the XXXXXX in `templ` in place. On failure the path stays empty, and the
  // destructor then skips removal.
  BenchDir() {
    std::string templ = (fs::temp_directory_path() / "corvane-bench-XXXXXX").string();
    path = ::mkdtemp(templ.data()) != nullptr ? fs::path(templ) : fs::path();
  }
  ~BenchDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    if (!path.empty()) fs::remove_all(path, ec);
  }
  fs::path path;
};

// The moov of a two-track camera clip: sample tables, metadata items and an XMP packet.
std::string camera_moov() {
  // Long runs of filler bytes, about 300 KB per track, make the moov large, so the scan has a
  // sizeable atom to read at the file's end.
  const std::string stsz = atom("stsz", std::string(12, '\0') + std::string(200000, '\x01'));
  const std::string stco = atom("co64", std::string(8, '\0') + std::string(100000, '\x02'));
  const std::string stbl = atom("stbl", atom("stsd", std::string(100, '\0')) + stsz + stco);
  const std::string trak = atom("trak", atom("tkhd", std::string(84, '\0')) +
                                            atom("mdia", atom("mdhd", std::string(24, '\0')) +
                                                             atom("minf", stbl)));
  const std::string xmp =
      "<x:xmpmeta><rdf:RDF><rdf:Description><xmpMM:Ingredients><rdf:Bag>"
      "<rdf:li stRef:filePath='/Volumes/A/A001_C001.mov' stRef:instanceID='xmp.iid:1' "
      "stRef:toPart='time:0d2400f24'/></rdf:Bag></xmpMM:Ingredients></rdf:Description></rdf:RDF>"
      "</x:xmpmeta>";
  const std::string items = atom("ilst", atom("\xa9nam", atom("data", be32(1) + be32(0) + "A001_C001")) +
                                             atom("\xa9too", atom("data", be32(1) + be32(0) + "camera")));
  const std::string udta = atom("udta", atom("meta", std::string(4, '\0') + items) + atom("XMP_", xmp));
  // The same trak appears twice, giving the two tracks.
  return atom("moov", atom("mvhd", std::string(100, '\0')) + trak + trak + udta);
}

// Counts what the scan reads from the file.
class CountingReader final : public corvane::MediaReader {
 public:
  explicit CountingReader(corvane::MediaReader& inner) : inner_(inner) {}
  // Tallies the requested length and the call before forwarding, so failed reads are counted too.
  corvane::Result<void> read_exact(std::uint64_t offset, char* out, std::size_t length) override {
    bytes += length;
    ++reads;
    return inner_.read_exact(offset, out, length);
  }
  std::uint64_t bytes = 0;
  std::uint64_t reads = 0;

 private:
  corvane::MediaReader& inner_;
};

void BM_ScanSparseMovMoovAtEnd(benchmark::State& state) {
  BenchDir dir;
  const fs::path path = dir.path / "sparse.mov";
  // The argument is MiB, shifted by 20: 64 gives 64 MiB and 4096 gives 4 GiB.
  const std::uint64_t media_bytes = static_cast<std::uint64_t>(state.range(0)) << 20;
  {
    // The mdat header's size field of 1 means a 64-bit size follows. That size, media_bytes + 16,
    // counts the 16-byte header itself.
    const std::string head = atom("ftyp", "qt  \0\0\0\0qt  ") + be32(1) + "mdat" + be64(media_bytes + 16);
    const std::string moov = camera_moov();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // ftruncate extends the file without writing the media bytes, leaving a hole. Even 4 GiB takes
    // little disk, and the moov is written just past it.
    if (fd < 0 || ::pwrite(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) ||
        ::ftruncate(fd, static_cast<off_t>(head.size() + media_bytes)) != 0 ||
        ::pwrite(fd, moov.data(), moov.size(), static_cast<off_t>(head.size() + media_bytes)) !=
            static_cast<ssize_t>(moov.size())) {
      state.SkipWithError("could not write the sparse movie");
      if (fd >= 0) ::close(fd);
      return;
    }
    ::close(fd);
  }
  std::size_t rows = 0;
  for (auto _ : state) {
    const corvane::MediaScan scan = corvane::scan_media_metadata(path.string());
    rows = scan.ingredient_rows.size();
    benchmark::DoNotOptimize(scan);
  }
  // One untimed pass after the loop counts the reads, so counting never affects the timings. If
  // the length is unavailable, the scan is given 0.
  corvane::MediaFile file;
  CountingReader counting(file);
  if (file.open(path.string()).ok()) {
    auto length = file.length();
    (void)corvane::scan_media_reader(counting, length.ok() ? *length : 0, path.string());
  }
  state.counters["file_GiB"] = static_cast<double>(fs::file_size(path)) / (1u << 30);
  state.counters["bytes_read"] = static_cast<double>(counting.bytes);
  state.counters["reads"] = static_cast<double>(counting.reads);
  state.counters["ingredients"] = static_cast<double>(rows);
}
BENCHMARK(BM_ScanSparseMovMoovAtEnd)->Arg(64)->Arg(4096)->Unit(benchmark::kMicrosecond);

void BM_FindGoProDctls10kFiles(benchmark::State& state) {
  BenchDir dir;
  const fs::path root = dir.path / "DCTL";
  // 100 folders of 100 files each, two levels deep; one file in fifty is a GoPro DCTL.
  for (int f = 0; f < 100; ++f) {
    // f / 10 puts ten consecutive sets in each of ten groups.
    const fs::path folder = root / ("group" + std::to_string(f / 10)) / ("set" + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < 100; ++i) {
      const int n = f * 100 + i;
      // The check for 50 comes first, so multiples of 150 become GoPro names rather than ARRI
      // ones. n runs from 0 to 9999, giving 200 GoPro files.
      std::string name = n % 50 == 0   ? "GoPro_Protune_" + std::to_string(n) + ".dctl"
                         : n % 3 == 0 ? "ARRI_LogC4_" + std::to_string(n) + ".dctl"
                                      : "look_" + std::to_string(n) + ".cube";
      // Each file gets a single newline, so none is empty.
      std::ofstream(folder / name).put('\n');
    }
  }
  const std::vector<std::string> dirs = {root.string()};
  std::size_t found = 0;
  for (auto _ : state) {
    const auto names = corvane::find_gopro_dctls(dirs);
    found = names.size();
    benchmark::DoNotOptimize(names);
  }
  state.counters["files"] = 10000;
  state.counters["names_found"] = static_cast<double>(found);
  // kIsIterationInvariantRate multiplies 10,000 by the iteration count and divides by the elapsed
  // time.
  state.counters["files_per_s"] = benchmark::Counter(10000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FindGoProDctls10kFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
