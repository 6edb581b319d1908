// Snapshot builders shared by the persistence tests.
#pragma once

#include <cstdint>
#include <string>

#include "app/persistence/job_payload.h"

namespace corvane::test {

// A snapshot that fills every field of the record and of one slot with varied values drawn
// from `seed`; `shots` events per timeline, `thumb_bytes` bytes per thumbnail (0: none).
JobSnapshot rich_snapshot(std::uint32_t seed, std::size_t shots = 4, std::size_t thumb_bytes = 12);

// A snapshot with every optional field absent and every list empty, thumbnails 256 x 144.
JobSnapshot empty_snapshot();

}  // namespace corvane::test
