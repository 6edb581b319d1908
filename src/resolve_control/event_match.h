// Which timeline item each EDL event is, by record position. An event is an item's only when
// the two agree at both ends within a tolerance of half a second, at one constant offset
// between the two origins: the offset that pairs the most events. A clip trimmed, or moved
// against the others, by more than the tolerance is left unmatched rather than taken for the
// event that now lies where it was.
//
// Ties between offsets that pair as many events are settled in this order: offset 0 (record
// times that agree as they stand), the offset that puts the EDL's first (earliest) record in
// on the timeline's start, the offset under which more events' clip names equal their items'
// names; when none decides, an event the rival offsets pair with different items is left
// unmatched, as positions alone cannot tell whose item it is. An offset taken by the first two
// rules still leaves unmatched each event a rival pairs otherwise whose clip name and item's
// clip name are both known and differ: equal lengths with a clip deleted in Resolve put the
// clips after it on the events before them.
//
// match_events_to_timeline_items is the older matching by record in alone, at the median
// offset of the first pairs; no write goes through it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

struct EventItemMatches {
  std::vector<std::optional<std::size_t>> matches;  // per event, an index into the items
  std::int64_t offset = 0;                          // added to every record in before matching
};

// A timeline item as an EDL writes its event: the event starts at `start` (where a dissolve
// into the item starts, else the item's own start) and ends at the item's `end` or, when a
// transition lies across that end, at the transition's start (`cut_end`), where the EDL cuts
// the outgoing clip. An item whose end is unknown agrees with no event.
struct ItemSpan {
  std::int64_t start = 0;
  std::optional<std::int64_t> end = std::nullopt;
  std::optional<std::int64_t> cut_end = std::nullopt;
};

// What settles a tie after offset 0.
struct MatchTieBreaks {
  std::optional<std::int64_t> timeline_start = std::nullopt;  // none: the rule is skipped
  std::vector<std::optional<std::string>> event_names = {};   // per event, its clip name; empty: none
  // The clip name of an item (an index into the items); asked only when the names decide.
  std::function<std::optional<std::string>(std::size_t)> item_name = {};
};

// `records` holds (record in, record out) per event; `item_starts` must ascend. A frame rate
// of 0 in either part counts as unknown. Record ins only, at the median offset.
EventItemMatches match_events_to_timeline_items(const std::vector<std::pair<std::int64_t, std::int64_t>>& records,
                                                const std::vector<std::int64_t>& item_starts,
                                                std::uint32_t fps_num, std::uint32_t fps_den);

// The same matching with a given offset in place of the median one.
EventItemMatches match_events_at_offset(const std::vector<std::pair<std::int64_t, std::int64_t>>& records,
                                        const std::vector<std::int64_t>& item_starts, std::int64_t offset,
                                        std::uint32_t fps_num, std::uint32_t fps_den);

// The matching at both ends, at the offset that pairs the most events: at each offset, each
// event takes the free item of nearest start among those that agree with it at both ends;
// ties are settled as the file's first comment says. `items` must ascend by start. Tried: the
// median offset, 0, the timeline start's, and each offset that puts one of the first 20 events
// on one of the first 20 items, so that an item missing from either list does not shift the
// rest onto their neighbours. The offset given back is the first tried of those that pair the
// events so.
EventItemMatches match_events_at_best_offset(const std::vector<std::pair<std::int64_t, std::int64_t>>& records,
                                             const std::vector<ItemSpan>& items, const MatchTieBreaks& ties,
                                             std::uint32_t fps_num, std::uint32_t fps_den);

// The matching tolerance in frames: half the rate rounded, at least 3, else 2.
std::int64_t match_tolerance(std::uint32_t fps_num, std::uint32_t fps_den);

// A record frame counted at one rate as a frame at another, rounded half away from zero.
// Rates of one timecode base (23.976 and 24, 29.97 and 30) count the same frames, so the
// frame stays; so does every frame when either rate is unknown (0). Saturates.
std::int64_t rescale_record_frame(std::int64_t frame, std::uint32_t from_num, std::uint32_t from_den,
                                  std::uint32_t to_num, std::uint32_t to_den);

}  // namespace corvane
