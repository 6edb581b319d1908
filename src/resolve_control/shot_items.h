// Which timeline item a shot of the working EDL is: the operations on selected shots match
// the EDL events to the video items by record position, then pick one item per shot.
//
// An EDL holds one video track, so the events are matched against the items of one track:
// the track that matches most of them (the lowest of equals). Transitions, which Resolve
// lists as items of their track, are never a shot's item. Events and items are aligned in
// record order (align_events_to_items): as an EDL writes a dissolve, the event of the clip it
// leads into starts where the dissolve starts, and the event of the clip it leads out of ends
// there; an event end also agrees with the start of a fade at the end of its clip. A clip
// changed in Resolve other than as that alignment allows leaves its shot unmatched and
// unwritten; clips moved by an edit are found at their new place. Record frames are compared
// at the timeline's rate; the timeline's start (GetStartFrame) and the EDL's clip names against
// the items' clip names are the alignment's evidence beside positions and lengths.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "resolve_control/event_match.h"
#include "resolve_control/logic.h"
#include "resolve_control/record_span.h"
#include "resolve_control/timeline_identity.h"
#include "util/result.h"

namespace corvane {

// `spans` are counted at `fps_num`/`fps_den` (the EDL's rate); the matches index `items`,
// the list `list_video_track_items` gave for `timeline`, and the offset is in the timeline's
// frames. `clip_names` holds the EDL's clip name per event (empty: none). Reads the
// timeline's rate (the project's when the timeline's call raises) and start, the items' ends
// and the media-pool items that tell transitions, and, when the EDL has clip names, each item's
// clip name once; needs the interpreter lock. Never fails.
EventItemMatches match_spans_to_items(PyObject* timeline, PyObject* project, const std::vector<RecordSpan>& spans,
                                      const std::vector<VideoTrackItem>& items, std::uint32_t fps_num,
                                      std::uint32_t fps_den,
                                      const std::vector<std::optional<std::string>>& clip_names = {});

// The same matching, with what it made of the items: the track whose items the shots are (0
// when no event found an item) and, per item of the list, whether it was taken for a transition.
struct ShotItemLayout {
  EventItemMatches matched;
  std::int32_t track = 0;
  std::vector<bool> transition;
};
ShotItemLayout lay_out_shot_items(PyObject* timeline, PyObject* project, const std::vector<RecordSpan>& spans,
                                  const std::vector<VideoTrackItem>& items, std::uint32_t fps_num,
                                  std::uint32_t fps_den,
                                  const std::vector<std::optional<std::string>>& clip_names = {});

// How many of the events the matching finds an item of its own for on Resolve's current
// timeline, which must be `shown` (else expect_working_timeline's error). One session
// operation; "No video items found" when Resolve lists none, as the writes say.
Result<std::size_t> count_events_found(const TimelineIdentity& shown, const std::vector<RecordSpan>& spans,
                                       std::uint32_t fps_num, std::uint32_t fps_den,
                                       const std::vector<std::optional<std::string>>& clip_names);

// The position in the item list of the item matched to shot `shot`; none when the shot has
// no event or its event no item of its own (the shot is then not written: it is unmatched).
std::optional<std::size_t> shot_item_position(std::uint64_t shot, const EventItemMatches& matched,
                                              std::size_t item_count);

}  // namespace corvane
