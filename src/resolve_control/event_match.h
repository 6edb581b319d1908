// Which timeline item each EDL event is.
//
// align_events_to_items, which every write uses, aligns events and items in record order as
// a diff aligns lines. An event and an item can be a pair only when their lengths agree within
// one frame (an item's end under a transition counts as the end the transition replaces) and,
// where clip names are evidence, their names agree. The alignment is made of runs: consecutive
// events on consecutive items, each pair continuing the one before at its offset (item start
// minus record in) within a frame; each run has its own offset, so after an edit in Resolve (a
// clip inserted, deleted, lifted, trimmed, extended or moved) every unchanged clip is found at
// its place, moved or not, and none is taken for another shot's clip.
//
// - A pair that no neighbour continues at its offset is taken only where the clip names agree,
//   or where its offset is that of the pairs on both sides (a side beyond the first or last
//   pair does not object; with no pair at all, offset 0, else the timeline start's).
// - A clip trimmed or extended is found when it is the one event and the one item between two
//   pairs, its start continuing the pair before and its end the pair after.
// - A clip moved against the others, which no alignment in record order can pair, is found
//   when its clip name and length agree with an event's and each is the other's only such
//   partner among the events and items left over.
// - Clip names are evidence when, of the pairs that lengths and order alone give with both
//   names known, at least half agree (judged on the alignment that agrees most); then a pair
//   whose names are both known and differ is never made. Names that differ throughout say
//   nothing.
// - Of alignments that pair as many events, the one with more pairs at offset 0 wins, then the
//   one with more pairs that put the EDL's start on the timeline's start, then the one with
//   more clip names agreeing; an event those still pair differently, or leave out, is left
//   unmatched.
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
  // The older matching: the offset added to every record in. The alignment: the offset (item
  // start minus record in) of the run that holds the most events.
  std::int64_t offset = 0;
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

// What the alignment may use beside record positions and lengths.
struct MatchEvidence {
  std::optional<std::int64_t> timeline_start = std::nullopt;  // none: that tie rule is skipped
  std::vector<std::optional<std::string>> event_names = {};   // per event, its clip name; empty: none
  // The clip name of an item (an index into the items); each asked at most once, only when
  // the events have names.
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

// The alignment the file's first comment tells. `records` holds (record in, record out) per
// event, in any order, at the items' rate; `items` ascend by start. The offset given back is
// the one of the run that holds the most events (the first of equals), 0 when none is paired.
// Never fails; bad input (reversed or empty events, items without an end, frames at the ends
// of the 64-bit range) pairs nothing that the rules do not allow.
EventItemMatches align_events_to_items(const std::vector<std::pair<std::int64_t, std::int64_t>>& records,
                                       const std::vector<ItemSpan>& items, const MatchEvidence& evidence);

// The matching tolerance in frames: half the rate rounded, at least 3, else 2.
std::int64_t match_tolerance(std::uint32_t fps_num, std::uint32_t fps_den);

// A record frame counted at one rate as a frame at another, rounded half away from zero.
// Rates of one timecode base (23.976 and 24, 29.97 and 30) count the same frames, so the
// frame stays; so does every frame when either rate is unknown (0). Saturates.
std::int64_t rescale_record_frame(std::int64_t frame, std::uint32_t from_num, std::uint32_t from_den,
                                  std::uint32_t to_num, std::uint32_t to_den);

}  // namespace corvane
