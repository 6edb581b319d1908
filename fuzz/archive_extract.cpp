// extract_archive on arbitrary bytes as a zip, tar.gz or tar.zst (chosen by the first byte):
// whatever happens, nothing may appear beside the destination folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/staging.h"

namespace fs = std::filesystem;

// The first byte picks the format: 0x04 gives 4 % 3 = 1, a.tar.gz. The remaining bytes become the
// archive file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const fs::path root = [] {
    char pattern[] = "/tmp/corvane-fuzz-extract-XXXXXX";
    return fs::path(::mkdtemp(pattern));
  }();
  const char* names[] = {"a.zip", "a.tar.gz", "a.tar.zst"};
  const fs::path work = root / "w";
  const fs::path dest = work / "dest";
  std::error_code ec;
  // Wiping `work` on each run keeps files from an earlier input from triggering the checks below.
  fs::remove_all(work, ec);
  fs::create_directories(dest);
  const fs::path archive = root / names[data[0] % 3];
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data + 1),
                                                 static_cast<std::streamsize>(size - 1));
  (void)corvane::extract_archive(archive, dest, corvane::ExtractLimits{1 << 24});
  // Inside `work`, anything besides dest means extraction wrote beside the destination.
  for (const auto& entry : fs::directory_iterator(work)) {
    if (entry.path().filename() != "dest") std::abort();
  }
  // Only `w` and this run's archive may sit in root. The archive is removed at the end, so the
  // next run starts without it.
  for (const auto& entry : fs::directory_iterator(root)) {
    const auto name = entry.path().filename();
    if (name != "w" && name != archive.filename()) std::abort();
  }
  fs::remove(archive, ec);
  return 0;
}
