// Which timeline item each EDL event is, by record position: a constant offset between the
// two origins is found from the first pairs, then each event takes the nearest free item
// within a tolerance of half a second.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

struct EventItemMatches {
  std::vector<std::optional<std::size_t>> matches;  // per event, an index into the items
  std::int64_t offset = 0;                          // added to every record in before matching
};

// `records` holds (record in, record out) per event; `item_starts` must ascend. A frame rate
// of 0 in either part counts as unknown.
EventItemMatches match_events_to_timeline_items(const std::vector<std::pair<std::int64_t, std::int64_t>>& records,
                                                const std::vector<std::int64_t>& item_starts,
                                                std::uint32_t fps_num, std::uint32_t fps_den);

// The matching tolerance in frames: half the rate rounded, at least 3, else 2.
std::int64_t match_tolerance(std::uint32_t fps_num, std::uint32_t fps_den);

}  // namespace corvane
