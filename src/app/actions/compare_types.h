// The compare preparation's job and result, and the "Link shots" dialog state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "similarity/hash_table.h"
#include "util/channel.h"
#include "util/core_types.h"
#include "util/shared_bytes.h"

namespace corvane {

// What a compare preparation was made from: the timelines and their pictures at its start. A
// result fits the App only while these are still the App's: the same timeline generation, and
// the pictures by their buffers.
struct ComparePrepInputs {
  std::uint64_t generation = 0;
  std::optional<std::uint64_t> slot_id;
  std::uint64_t shot_count = 0;
  std::optional<std::uint64_t> primary_slot_id;
  std::uint64_t primary_count = 0;
  std::vector<SharedBytes> thumb_pixels;
  std::vector<SharedBytes> thumb_pngs;
  std::vector<SharedBytes> primary_thumb_pixels;
  std::vector<SharedBytes> primary_thumb_pngs;
  std::pair<std::uint32_t, std::uint32_t> thumb_size{0, 0};
  std::pair<std::uint32_t, std::uint32_t> primary_thumb_size{0, 0};
};

struct ComparePrepResult {
  std::vector<std::optional<HashPair>> working_hashes;
  std::optional<std::vector<std::optional<HashPair>>> primary_hashes;
  std::optional<std::uint32_t> aspect_key;
  std::optional<HashPairTable> primary_table;  // `primary_hashes` packed, made on the worker
  ComparePrepInputs inputs;  // handed back, so a result for changed timelines is recognised
};

// The worker's input, owned by the worker.
struct ComparePrepJob {
  Sender<ComparePrepResult> sender;
  std::optional<float> aspect_ratio;  // the working aspect (height / width), when known
  std::optional<std::uint32_t> aspect_key;
  ComparePrepInputs inputs;  // the four picture lists, the counts and the two sizes
};

// The Primary hashes that the matching pass and the candidates scan, packed, with what they
// were packed from. They fit while the App's list for the working aspect is still that list
// (by its storage and length) and the two timelines are the same; the poll installs the ones
// the preparation made, and a matching pass repacks base hashes.
struct PackedPrimaryHashes {
  const void* storage = nullptr;
  std::size_t count = 0;
  std::optional<std::uint64_t> slot_id;
  std::optional<std::uint64_t> primary_slot_id;
  bool from_preparation = false;
  HashPairTable table;
  std::uint64_t generation = 0;  // new for every table packed or installed; 0 for none
  std::uint64_t timeline_generation = 0;  // the App's when it was packed
};

// One row's candidate list as the Compare view asked for it, with the query it was found for.
struct CandidateRow {
  std::uint64_t shot = 0;
  std::size_t count = 0;
  std::optional<float> cutoff;
  HashPair query;
  std::vector<std::pair<std::uint64_t, float>> candidates;  // nearest first
};

// The candidate lists of the rows asked for since the table they were found in was made: the
// view asks for the same few rows every frame. Rows of another table are dropped, and a row
// answers only for the same query hash. Without a packed table of the App's, the memo packs its
// own copy of the scanned list, trusted as that one is.
struct CandidateMemo {
  std::uint64_t generation = 0;  // of the table the rows were found in
  PackedPrimaryHashes own_table;
  std::vector<CandidateRow> rows;
  std::size_t entries = 0;  // candidates in `rows`
};

struct LinkShotsState {
  std::optional<std::uint64_t> secondary_index;
  std::optional<std::uint64_t> primary_index;
  std::string entry_text;
  std::vector<std::pair<std::uint64_t, float>> candidates;  // nearest first
  bool from_primary = false;
};

}  // namespace corvane
