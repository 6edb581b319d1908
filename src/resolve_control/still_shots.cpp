/*
 * Works out which shot each listed video item of the timeline is, for taking stills. still_shots
 * matches the EDL records to the items through lay_out_shot_items, or numbers the items by place
 * when no records are given. numbered_by_place and shots_without_item_note read that result, and
 * grab_still_shots turns it into one entry per grabbed still.
 */
#include "resolve_control/still_shots.h"

#include <algorithm>

#include "resolve_control/shot_items.h"

namespace corvane {

Result<StillShots> still_shots(PyObject* timeline, PyObject* project, const ShotRecords* records) {
  auto listed = list_video_track_items(timeline);
  if (!listed) return listed.error();
  StillShots shots;
  shots.items = std::move(*listed);
  const std::size_t n = shots.items.size();
  shots.shot_of_item.assign(n, std::nullopt);
  shots.transition.assign(n, false);
  // With no records, item i is shot i and every item counts as matched.
  if (!records) {
    for (std::size_t i = 0; i < n; ++i) shots.shot_of_item[i] = i;
    shots.track = n > 0 ? shots.items.front().track : 0;
    shots.shot_count = shots.matched = n;
    return shots;
  }
  ShotItemLayout layout =
      lay_out_shot_items(timeline, project, records->spans, shots.items, records->fps_num, records->fps_den,
                         records->clip_names);
  shots.transition = std::move(layout.transition);
  shots.track = layout.track;
  shots.shot_count = records->spans.size();
  // With 4 events and 4 items on two tracks, where matching finds shots 0 and 2 at items 0 and 2
  // and no transition, every item is numbered by place and all 4 count as matched.
  bool in_place = shots.shot_count == n;
  for (std::size_t shot = 0; shot < layout.matched.matches.size(); ++shot) {
    if (auto item = shot_item_position(shot, layout.matched, n)) {
      shots.shot_of_item[*item] = shot;
      ++shots.matched;
      in_place = in_place && *item == shot;
    }
  }
  // An EDL of every track's items (as some exports write) has events the one-track matching
  // leaves without an item; when the others all sit at their own place and no item is a
  // transition, the EDL lists the items one for one, and each is the shot of its place.
  in_place = in_place && std::find(shots.transition.begin(), shots.transition.end(), true) == shots.transition.end();
  if (in_place) {
    for (std::size_t i = 0; i < n; ++i) shots.shot_of_item[i] = i;
    shots.matched = n;
  }
  return shots;
}

bool numbered_by_place(const StillShots& shots) {
  if (shots.shot_count != shots.items.size()) return false;
  for (std::size_t i = 0; i < shots.shot_of_item.size(); ++i) {
    if (shots.shot_of_item[i] != i) return false;
  }
  return true;
}

std::vector<std::optional<std::uint64_t>> grab_still_shots(const StillShots& shots, std::uint64_t count) {
  std::optional<std::vector<std::optional<std::uint64_t>>> agreed;
  // Four readings of the list, with or without transitions and over every track or the shot track
  // only. Only readings of exactly count entries vote, and a place where they disagree becomes
  // none; with no such reading, the result is count empty entries.
  for (const bool with_transitions : {false, true}) {
    for (const bool every_track : {true, false}) {
      std::vector<std::optional<std::uint64_t>> reading;
      for (std::size_t i = 0; i < shots.items.size(); ++i) {
        if (!with_transitions && shots.transition[i]) continue;
        if (!every_track && shots.items[i].track != shots.track) continue;
        reading.push_back(shots.shot_of_item[i]);
      }
      if (reading.size() != count) continue;
      if (!agreed) {
        agreed = std::move(reading);
        continue;
      }
      for (std::size_t i = 0; i < reading.size(); ++i) {
        if ((*agreed)[i] != reading[i]) (*agreed)[i].reset();
      }
    }
  }
  if (!agreed) agreed.emplace(static_cast<std::size_t>(count));
  return std::move(*agreed);
}

std::optional<std::string> shots_without_item_note(const StillShots& shots) {
  // No note when every shot found an item.
  if (shots.matched >= shots.shot_count) return std::nullopt;
  return std::to_string(shots.shot_count - shots.matched) + " shot(s) have no timeline item of their own: no still";
}

}  // namespace corvane
