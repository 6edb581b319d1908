// Snapshot builders shared by the persistence tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/persistence/job_payload.h"
#include "support/sql.h"

namespace corvane::test {

// A snapshot that fills every field of the record and of one slot with varied values drawn
// from `seed`; `shots` events per timeline, `thumb_bytes` bytes per thumbnail (0: none).
JobSnapshot rich_snapshot(std::uint32_t seed, std::size_t shots = 4, std::size_t thumb_bytes = 12);

// A job as the program keeps it before any picture is grabbed, the densest the payload gets:
// `timelines` timelines (the working one and slots 2..n) of `shots` events each, every
// per-shot list full with absent hashes and pictures, and a link table for every ordered
// pair of timelines whose links are all empty or all set.
JobSnapshot series_snapshot(std::size_t timelines, std::size_t shots, bool clip_names, bool linked);

// A snapshot with every optional field absent and every list empty, thumbnails 256 x 144.
JobSnapshot empty_snapshot();

// Payload bytes no encoder writes: `slots` slot records, each with `entries` absent hash
// pairs, one byte each in the file and a 72-byte record each once decoded.
std::vector<std::uint8_t> inflating_payload(std::size_t slots, std::size_t entries);

// Makes a job file with the job schema whose row 1 holds `payload` as it is.
void write_raw_job(const std::filesystem::path& path, std::span<const std::uint8_t> payload,
                   std::int64_t version = 1);

}  // namespace corvane::test
