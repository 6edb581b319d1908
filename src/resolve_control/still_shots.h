// Which shot each still of a capture is. The program pairs stills with the working EDL's events
// by number (still n is event n), so a capture takes exactly the items that the operations on
// shots take for the events (shot_items.h): no transition, no item of another track, and no
// still for an event without an item of its own.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "resolve_control/logic.h"
#include "resolve_control/record_span.h"
#include "util/result.h"

namespace corvane {

// The EDL a capture is for: one span per event, counted at the EDL's rate.
struct ShotRecords {
  std::vector<RecordSpan> spans;
  std::uint32_t fps_num = 24;
  std::uint32_t fps_den = 1;
  std::vector<std::optional<std::string>> clip_names = {};  // per span; empty: none
};

struct StillShots {
  std::vector<VideoTrackItem> items;                       // every video item, in list order
  std::vector<std::optional<std::uint64_t>> shot_of_item;  // per item, the shot (from 0) it is
  std::vector<bool> transition;                            // per item
  std::int32_t track = 0;                                  // the shots' track; 0 when none matched
  std::uint64_t shot_count = 0;
  std::uint64_t matched = 0;  // shots with an item of their own
};

// Without records every item is the shot of its place in the list; so is it when the EDL lists
// the items one for one (as many events as items, no transition, every matched event at its
// own place), as an EDL of every track does. Fails as list_video_track_items does. Needs the
// interpreter lock.
Result<StillShots> still_shots(PyObject* timeline, PyObject* project, const ShotRecords* records);

// True when item i is shot i for every item and shot alike: numbering stills by their place
// then pairs them rightly whatever a grab holds.
bool numbered_by_place(const StillShots& shots);

// Which shot (from 0) each still of a grab of `count` stills shows. The grab's choice of items
// is not documented: with or without transitions, and every track's items or the shots' track
// only, each in record order. A still has a shot where every choice that gives `count` stills
// gives it the same one; with none, no still has.
std::vector<std::optional<std::uint64_t>> grab_still_shots(const StillShots& shots, std::uint64_t count);

// "{n} shot(s) have no timeline item of their own: no still"; none when every shot has one.
std::optional<std::string> shots_without_item_note(const StillShots& shots);

}  // namespace corvane
