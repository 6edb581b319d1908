// The job payload: the binary encoding of a JobSnapshot kept in the job file.
//
// Layout: fixed-width little-endian integers (u32, u64), one tag byte per optional value
// (0 absent, 1 present), u64 lengths and counts, texts as UTF-8 bytes without terminator,
// record fields in declaration order with nothing between them. No header, no version (the
// job file stores the version beside the payload). Every list and text must satisfy
// count x weight <= kPayloadPreallocationLimit, on writing and on reading.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/job_types.h"
#include "util/core_types.h"
#include "util/result.h"

namespace corvane {

inline constexpr std::uint64_t kPayloadPreallocationLimit = 4194304;

// A HashPair as stored: the Base64 texts of the gradient and double-gradient hash bytes.
struct StoredHashPair {
  std::string gradient;
  std::string double_gradient;

  friend bool operator==(const StoredHashPair&, const StoredHashPair&) = default;
};

using ShotTriple = std::array<std::uint64_t, 3>;
// Earlier form of stored links: Primary timeline name -> per Secondary shot optional index.
using SavedLinksByName = std::map<std::string, std::vector<std::optional<std::uint64_t>>>;
using Base64List = std::vector<std::optional<std::string>>;

// The stored form of one timeline slot.
struct TimelineSlotRecord {
  std::optional<std::uint64_t> id;
  std::string name;
  EdlData edl;
  std::vector<std::optional<StoredHashPair>> hash_pairs;
  std::vector<std::uint64_t> set_ids;
  std::vector<std::uint64_t> shot_values;
  std::vector<ShotTriple> shot_triples;
  std::optional<Base64List> thumb_pngs;    // Base64 of PNG bytes per shot
  std::optional<Base64List> thumb_pixels;  // Base64 of raw RGB pixels per shot
  std::optional<std::uint32_t> thumb_width;
  std::optional<std::uint32_t> thumb_height;
  std::optional<std::vector<ColorGroupMembers>> color_groups;
  std::optional<std::vector<ColorGroupMembers>> color_groups_all;
  std::optional<std::vector<std::optional<std::uint64_t>>> manual_links;
  std::optional<std::vector<bool>> no_link_marks;
  std::optional<SavedLinksByName> saved_links_by_name;

  friend bool operator==(const TimelineSlotRecord&, const TimelineSlotRecord&) = default;
};

// The persistent part of a job; each field mirrors the App field of the same name.
struct JobSnapshot {
  std::optional<std::string> edl_path;
  std::optional<EdlData> current_edl;
  std::uint32_t cluster_threshold = 0;
  std::vector<std::uint64_t> shot_values;
  std::vector<ShotTriple> shot_triples;
  std::vector<std::optional<StoredHashPair>> hash_pairs;
  std::vector<std::uint64_t> set_ids;
  std::optional<Base64List> thumb_pngs;
  std::optional<Base64List> thumb_pixels;
  std::optional<std::uint32_t> thumb_width;
  std::optional<std::uint32_t> thumb_height;
  std::optional<std::vector<std::optional<std::uint64_t>>> synthetic_record_in;
  std::optional<std::vector<std::optional<StoredHashPair>>> primary_hash_pairs;
  std::optional<std::vector<std::uint64_t>> primary_set_ids;
  std::optional<std::vector<TimelineSlotRecord>> timeline_slots;
  std::optional<std::string> current_name;
  std::optional<std::uint64_t> current_slot_id;
  std::optional<std::string> primary_name;
  std::optional<std::uint64_t> primary_slot_id;
  std::optional<std::vector<std::optional<std::uint64_t>>> manual_links;
  std::optional<std::vector<bool>> no_link_marks;
  std::optional<SavedLinksByName> saved_links_by_name;
  std::optional<std::vector<LinkTableEntry>> link_tables;  // sorted by (secondary, primary) id
  std::optional<std::vector<ColorGroupMembers>> color_groups;
  std::optional<std::vector<ColorGroupMembers>> color_groups_all;

  friend bool operator==(const JobSnapshot&, const JobSnapshot&) = default;
};

// The encoding of the snapshot; fails only on the preallocation limit.
Result<std::vector<std::uint8_t>> encode_snapshot_payload(const JobSnapshot& snapshot);

// Reads the 25 fields from the start of the bytes; bytes after them are ignored.
Result<JobSnapshot> decode_snapshot_payload(std::span<const std::uint8_t> bytes);

}  // namespace corvane
