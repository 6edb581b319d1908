// The payload decoder as Load Job runs it, through the windowed reader, on arbitrary bytes
// fetched in small pieces: it must never crash, hang or over-allocate, must ask for each byte
// once and in order, must decode exactly what it decodes from the whole bytes, and must fail
// with the reader's text whenever a read failed, wherever that read falls.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "app/persistence/job_payload.h"

namespace {

struct Pieces {
  std::span<const std::uint8_t> bytes;
  std::size_t window;
  std::optional<std::uint64_t> fail_at;  // a read that reaches this byte fails
  std::uint64_t next = 0;
  bool failed = false;

  corvane::PayloadReader reader() {
    return corvane::PayloadReader{
        bytes.size(),
        [this](std::uint64_t offset, std::span<std::uint8_t> out) -> corvane::Result<void> {
          if (offset != next || out.size() > bytes.size() - offset) std::abort();
          if (fail_at && offset + out.size() > *fail_at) {
            failed = true;
            return corvane::Error("read failed");
          }
          std::memcpy(out.data(), bytes.data() + offset, out.size());
          next = offset + out.size();
          return {};
        },
        window};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto whole = corvane::decode_snapshot_payload(bytes);
  for (const std::size_t window : {std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
    Pieces clean{bytes, window, std::nullopt};
    const auto read = corvane::decode_snapshot_payload(clean.reader());
    if (read.ok() != whole.ok()) std::abort();
    if (read.ok() ? !(*read == *whole) : read.error().full() != whole.error().full()) std::abort();

    // The last bytes hold the Resolve timelines' record when there is one.
    for (const std::uint64_t at : {std::uint64_t{size / 2}, std::uint64_t{size > 0 ? size - 1 : 0}}) {
      Pieces failing{bytes, window, at};
      const auto cut = corvane::decode_snapshot_payload(failing.reader());
      if (failing.failed && (cut.ok() || cut.error().full() != "read failed")) std::abort();
      if (!failing.failed && (cut.ok() != whole.ok())) std::abort();
    }
  }
  return 0;
}
