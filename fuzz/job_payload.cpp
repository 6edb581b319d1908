// The payload decoder on arbitrary bytes: it must never crash, hang or over-allocate, and
// whatever it accepts must encode back to bytes that decode to the same record.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "app/persistence/job_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = corvane::decode_snapshot_payload(std::span(data, size));
  if (!decoded) return 0;
  decoded->resolve_timelines_unreadable.reset();  // why a record was left out is not stored
  auto encoded = corvane::encode_snapshot_payload(*decoded);
  if (!encoded) std::abort();  // every list and text passed the same limit when it was read
  auto again = corvane::decode_snapshot_payload(*encoded);
  if (!again || !(*again == *decoded)) std::abort();
  return 0;
}
