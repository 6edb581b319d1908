// Messages of the import pipeline.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/core_types.h"
#include "util/shared_bytes.h"

namespace corvane {

enum class ImportStage : std::uint8_t { Importing = 0, Hashing = 1, Clustering = 2, Finalizing = 3 };

struct ImportProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 1;
  ImportStage stage = ImportStage::Importing;
};

struct ImportPipelineResult {
  std::vector<SharedBytes> thumb_pngs;
  std::vector<std::optional<HashPair>> hash_pairs;
  std::vector<std::uint64_t> set_ids;
  std::uint64_t mapped = 0;
  std::uint32_t thumb_width = 0;
  std::uint32_t thumb_height = 0;
  std::uint64_t hashed = 0;
  // Set when the worker stopped before it finished: then nothing else in here holds.
  std::optional<std::string> failure;
};

}  // namespace corvane
