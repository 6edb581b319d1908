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

// The same matching with a given offset in place of the median one.
EventItemMatches match_events_at_offset(const std::vector<std::pair<std::int64_t, std::int64_t>>& records,
                                        const std::vector<std::int64_t>& item_starts, std::int64_t offset,
                                        std::uint32_t fps_num, std::uint32_t fps_den);

// The matching at the offset that matches the most events: besides the median offset, each
// offset that puts one of the first 20 events on one of the first 20 items is tried, so that
// an item missing from either list does not shift the rest onto their neighbours. Among
// equals offset 0 wins (record times that agree as they stand); without it, an event that an
// equal offset pairs with another item is left unmatched, as its item cannot be told.
EventItemMatches match_events_at_best_offset(const std::vector<std::pair<std::int64_t, std::int64_t>>& records,
                                               const std::vector<std::int64_t>& item_starts, std::uint32_t fps_num,
                                               std::uint32_t fps_den);

// The matching tolerance in frames: half the rate rounded, at least 3, else 2.
std::int64_t match_tolerance(std::uint32_t fps_num, std::uint32_t fps_den);

// A record frame counted at one rate as a frame at another, rounded half away from zero.
// Rates of one timecode base (23.976 and 24, 29.97 and 30) count the same frames, so the
// frame stays; so does every frame when either rate is unknown (0). Saturates.
std::int64_t rescale_record_frame(std::int64_t frame, std::uint32_t from_num, std::uint32_t from_den,
                                  std::uint32_t to_num, std::uint32_t to_den);

}  // namespace corvane
