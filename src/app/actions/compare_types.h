// The compare preparation's result and the "Link shots" dialog state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/core_types.h"

namespace corvane {

struct ComparePrepResult {
  std::vector<std::optional<HashPair>> working_hashes;
  std::optional<std::vector<std::optional<HashPair>>> primary_hashes;
  std::optional<std::uint32_t> aspect_key;
};

struct LinkShotsState {
  std::optional<std::uint64_t> secondary_index;
  std::optional<std::uint64_t> primary_index;
  std::string entry_text;
  std::vector<std::pair<std::uint64_t, float>> candidates;  // nearest first
  bool from_primary = false;
};

}  // namespace corvane
