// Feeds arbitrary bytes to the EDL reader, with and without a frame-rate override.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "edl/edl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input becomes a file in memory, which read_edl opens through its /proc/self/fd path.
  const int fd = memfd_create("edl", 0);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  auto plain = corvane::read_edl(path);
  if (plain.ok()) {
    for (const auto& e : plain->events) {
      // Every event accepted without an override must start before it ends.
      if (e.rec_in >= e.rec_out) __builtin_trap();
    }
  }
  corvane::TimelineSettings settings;
  // For example, bytes 24 and 1 give 24000/1. An empty input gives a zero numerator, and a zero
  // second byte gives a zero denominator.
  settings.fps_num = size > 0 ? data[0] * 1000u : 0;
  settings.fps_den = size > 1 ? data[1] : 1001;
  settings.drop_frame = true;
  (void)corvane::read_edl(path, settings);
  close(fd);
  return 0;
}
