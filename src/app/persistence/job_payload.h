// The job payload: the binary encoding of a JobSnapshot kept in the job file.
//
// Layout: fixed-width little-endian integers (u32, u64), one tag byte per optional value
// (0 absent, 1 present), u64 lengths and counts, texts as UTF-8 bytes without terminator,
// record fields in declaration order with nothing between them. No header, no version (the
// job file stores the version beside the payload). Every list and text must satisfy
// count x weight <= kPayloadPreallocationLimit, on writing and on reading.
//
// Pictures are stored as standard Base64 texts, but a snapshot holds their bytes, shared with
// the model: the encoder writes the Base64 as it goes and the decoder turns a text back into
// bytes at once (a text that is not Base64 gives an absent picture). Every text is written as
// valid UTF-8, ill-formed sequences replaced by U+FFFD, so whatever saves also loads.
//
// Which Resolve timeline each timeline is follows the 25 fields, as their readers ignore what
// comes after them: so a job keeps loading in earlier versions. It is written only when a
// timeline has a Resolve id or came from a file: the mark "RESOLVE1", the working timeline's
// reference, then a list of one per slot, in slot order (a reference: optional text unique id,
// bool from file). Other bytes there are ignored. A record that does not decode gives none,
// and the snapshot says why; a failed read there fails the decoding, as anywhere else.
//
// The decoder never holds more than kPayloadMemoryFactor times its input (plus
// kPayloadMemorySlack) in decoded records, whatever the counts in the input say, beyond the
// records that the payload's own event counts bound (entries of per-shot lists up to their
// timeline's event count, link-table links up to their Secondary's). The encoder refuses a
// snapshot whose payload would not fit that budget, so every payload it writes loads again.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/job_types.h"
#include "util/core_types.h"
#include "util/result.h"
#include "util/shared_bytes.h"

namespace corvane {

inline constexpr std::uint64_t kPayloadPreallocationLimit = 4194304;
inline constexpr std::uint64_t kPayloadMemoryFactor = 3;
inline constexpr std::uint64_t kPayloadMemorySlack = 1 << 20;

// A HashPair as stored: the Base64 texts of the gradient and double-gradient hash bytes.
struct StoredHashPair {
  std::string gradient;
  std::string double_gradient;

  friend bool operator==(const StoredHashPair&, const StoredHashPair&) = default;
};

using ShotTriple = std::array<std::uint64_t, 3>;
// Earlier form of stored links: Primary timeline name -> per Secondary shot optional index.
using SavedLinksByName = std::map<std::string, std::vector<std::optional<std::uint64_t>>>;

// The stored form of one timeline slot.
struct TimelineSlotRecord {
  std::optional<std::uint64_t> id;
  std::string name;
  EdlData edl;
  std::vector<std::optional<StoredHashPair>> hash_pairs;
  std::vector<std::uint64_t> set_ids;
  std::vector<std::uint64_t> shot_values;
  std::vector<ShotTriple> shot_triples;
  std::optional<OptionalBytesList> thumb_pngs;    // PNG bytes per shot, stored as Base64
  std::optional<OptionalBytesList> thumb_pixels;  // raw RGB pixels per shot, stored as Base64
  std::optional<std::uint32_t> thumb_width;
  std::optional<std::uint32_t> thumb_height;
  std::optional<std::vector<ColorGroupMembers>> color_groups;
  std::optional<std::vector<ColorGroupMembers>> color_groups_all;
  std::optional<std::vector<std::optional<std::uint64_t>>> manual_links;
  std::optional<std::vector<bool>> no_link_marks;
  std::optional<SavedLinksByName> saved_links_by_name;
  ResolveTimelineRef resolve = {};  // stored after the snapshot's fields, see below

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
  std::optional<OptionalBytesList> thumb_pngs;    // stored as Base64
  std::optional<OptionalBytesList> thumb_pixels;  // stored as Base64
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
  ResolveTimelineRef current_resolve = {};  // stored after the fields above, see below
  // Not stored: set by decoding when the Resolve timelines' record did not decode, with why.
  std::optional<std::string> resolve_timelines_unreadable;

  friend bool operator==(const JobSnapshot&, const JobSnapshot&) = default;
};

// The exact length of the encoding; fails only on the preallocation limit and the memory budget.
Result<std::uint64_t> snapshot_payload_size(const JobSnapshot& snapshot);

// The encoding of the snapshot; fails only on the preallocation limit and the memory budget.
Result<std::vector<std::uint8_t>> encode_snapshot_payload(const JobSnapshot& snapshot);

// Receives the encoding in order, in blocks of at most kPayloadBlockBytes; an error stops
// the encoding and is returned by it.
using PayloadBlockWriter = std::function<Result<void>(std::span<const std::uint8_t>)>;
inline constexpr std::size_t kPayloadBlockBytes = 4 << 20;

// The encoding, handed to `write` block by block instead of held whole.
Result<void> encode_snapshot_payload(const JobSnapshot& snapshot, const PayloadBlockWriter& write);

// The most bytes a payload reader is asked for at once by default: the longest item and a
// little more.
inline constexpr std::size_t kPayloadWindowBytes = kPayloadPreallocationLimit + 4096;

// A payload read in order in pieces: `read` copies exactly out.size() bytes from `offset`,
// at most `window` bytes at a time (more only for an item longer than that).
struct PayloadReader {
  std::uint64_t size = 0;
  std::function<Result<void>(std::uint64_t offset, std::span<std::uint8_t> out)> read;
  std::size_t window = kPayloadWindowBytes;
};

// Reads the 25 fields from the start of the bytes, then the Resolve timelines when their mark
// follows; other bytes after the fields are ignored.
Result<JobSnapshot> decode_snapshot_payload(std::span<const std::uint8_t> bytes);
Result<JobSnapshot> decode_snapshot_payload(const PayloadReader& reader);

}  // namespace corvane
