/*
 * Reads and changes Resolve colour groups through the scripting API, and finds the timeline
 * setting that selects a node-stack layer. list_color_groups builds the trimmed-name map that the
 * other functions look groups up in, and ensure_color_group grows that map as groups are created.
 * assign_selection_to_color_group snapshots other clips' groups before a creation and restores
 * them afterwards. snapshot_color_groups tallies group membership per shot on one timeline or on
 * all of them. Delete and rename confirm each attempt by listing the groups again. The public
 * entry points run inside with_resolve_session; the item-level helpers open no session of their
 * own.
 */
#include "resolve_control/groups.h"

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>

#include "resolve_control/convert.h"
#include "resolve_control/event_match.h"
#include "resolve_control/logic.h"
#include "resolve_control/session.h"
#include "resolve_control/shot_items.h"
#include "resolve_control/timelines.h"
#include "util/text.h"

namespace corvane {

namespace {

// A group whose name is missing, unreadable or only whitespace yields nothing. Such groups never
// enter a listing, and an item in one reads as ungrouped.
std::optional<std::string> trimmed_name_of(PyObject* object) {
  auto name = py::call_method(object, "GetName");
  if (!name) return std::nullopt;
  auto text = py::text_of(name->get());
  if (!text) return std::nullopt;
  std::string_view trimmed = trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Group deletes and renames answer None on success in some Resolve versions.
bool accepted_or_none(const Result<py::Ref>& result) {
  // A raised call counts as refusal.
  return result && (result->is_none() || call_result_truthy(result->get()));
}

// Lower scores win. The exact name scores 0. Any other candidate starts at 90 and loses 10 for
// "node", 10 for "index", and 5 once for any of current, active or selected. Example:
// "currentstacklayerindex" scores 90 - 10 - 5 = 75, and "activestacklayers" scores 85.
int node_stack_key_score(const std::string& lower) {
  if (lower == "nodestacklayerindex") return 0;
  int score = 90;
  if (lower.find("node") != std::string::npos) score -= 10;
  if (lower.find("index") != std::string::npos) score -= 10;
  for (const char* word : {"current", "active", "selected"}) {
    if (lower.find(word) != std::string::npos) {
      score -= 5;
      break;
    }
  }
  return score;
}

// Per group name: the shots found carrying it, and the items seen carrying it.
struct GroupTally {
  // Event indices, kept in a set so each shot appears once and in ascending order.
  std::unordered_map<std::string, std::set<std::uint64_t>> shots;
  // Counts every grouped item, including items in groups missing from the listing and items with
  // no matched event.
  std::unordered_map<std::string, std::uint64_t> counts;
};

// For each item, the event matched to it.
std::vector<std::optional<std::uint64_t>> events_per_item(PyObject* timeline, PyObject* project,
                                                          const std::vector<RecordSpan>& spans,
                                                          const std::vector<VideoTrackItem>& items,
                                                          std::uint32_t fps_num, std::uint32_t fps_den,
                                                          const std::vector<std::optional<std::string>>& clip_names) {
  EventItemMatches matched = match_spans_to_items(timeline, project, spans, items, fps_num, fps_den, clip_names);
  std::vector<std::optional<std::uint64_t>> events(items.size());
  // Inverts event-to-item matches. When two events land on one item the later event wins, item
  // positions beyond items are ignored, and items no event reached stay empty.
  for (std::size_t event = 0; event < matched.matches.size(); ++event) {
    if (auto item = matched.matches[event]; item && *item < items.size()) events[*item] = event;
  }
  return events;
}

Result<void> tally_current_timeline(PyObject* timeline, PyObject* project, const GroupSnapshotRequest& request,
                                    const ColorGroupMap& listed, GroupTally& tally) {
  auto items = list_video_track_items(timeline);
  if (!items) return items.error();
  auto events = events_per_item(timeline, project, request.record_spans, *items, request.fps_num, request.fps_den,
                                request.shot_clip_names);
  for (std::size_t i = 0; i < items->size(); ++i) {
    auto name = item_color_group_name((*items)[i].item.get());
    if (!name) continue;
    ++tally.counts[*name];
    // Shots are recorded only for matched items whose group is listed, while counts take every
    // grouped item.
    if (events[i] && listed.contains(*name)) tally.shots[*name].insert(*events[i]);
  }
  return {};
}

Result<void> tally_all_timelines(PyObject* project, const GroupSnapshotRequest& request, const ColorGroupMap& listed,
                                 GroupTally& tally) {
  std::unordered_map<std::string, std::vector<std::uint64_t>> shots_by_clip;
  // Indexes shots by clip name. A timeline item whose name equals a clip name adds every shot
  // sharing that name, compared exactly and without trimming.
  for (std::size_t shot = 0; shot < request.shot_clip_names.size(); ++shot) {
    if (const auto& clip = request.shot_clip_names[shot]) shots_by_clip[*clip].push_back(shot);
  }
  std::int32_t count = 0;
  // An unreadable count leaves 0 and nothing is tallied; Resolve numbers timelines from 1.
  if (auto got = py::call_method(project, "GetTimelineCount")) count = py::int32_of(got->get()).value_or(0);
  for (std::int32_t index = 1; index <= count; ++index) {
    auto timeline = py::call_method(project, "GetTimelineByIndex", {index});
    // A timeline that cannot be fetched is skipped, but a failed item listing aborts the whole
    // tally.
    if (!timeline) continue;
    auto items = list_video_track_items(timeline->get());
    if (!items) return items.error();
    for (const VideoTrackItem& item : *items) {
      auto group = item_color_group_name(item.item.get());
      if (!group) continue;
      // The item is counted before its name is read, so items whose name cannot be read still
      // count.
      ++tally.counts[*group];
      auto clip_name = py::call_method(item.item.get(), "GetName");
      if (!clip_name) continue;
      auto clip = py::text_of(clip_name->get());
      if (!clip || !listed.contains(*group)) continue;
      if (auto shots = shots_by_clip.find(*clip); shots != shots_by_clip.end()) {
        tally.shots[*group].insert(shots->second.begin(), shots->second.end());
      }
    }
  }
  return {};
}

// A raised call and a falsy answer both give false.
bool call_truthy(PyObject* object, std::string_view method, std::initializer_list<py::Arg> args = {}) {
  auto result = py::call_method(object, method, args);
  return result && call_result_truthy(result->get());
}

// Puts back the groups that items outside the selection had before a new group was made:
// Resolve may move other clips when it creates a group. Returns the number of failures.
std::uint64_t restore_untouched_groups(const std::vector<VideoTrackItem>& items,
                                       const std::vector<std::optional<std::string>>& before,
                                       const std::vector<bool>& touched, const ColorGroupMap& groups) {
  // before and touched must hold one entry per item. An untouched item that had no group and now
  // has one is removed from it. One whose group changed is reassigned through groups by its old
  // name, and a name absent from groups counts as a failure.
  std::uint64_t failures = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (touched[i]) continue;
    PyObject* item = items[i].item.get();
    auto now = item_color_group_name(item);
    if (!before[i]) {
      if (now && remove_from_color_group(item) != GroupRemoval::Cleared) ++failures;
      continue;
    }
    if (now == before[i]) continue;
    auto group = groups.find(*before[i]);
    if (group == groups.end() || !call_truthy(item, "AssignToColorGroup", {group->second})) ++failures;
  }
  return failures;
}

}  // namespace

// A raised call, None, or a group with a blank name all read as no group; names come back trimmed.
std::optional<std::string> item_color_group_name(PyObject* item) {
  auto group = py::call_method(item, "GetColorGroup");
  if (!group || group->is_none()) return std::nullopt;
  return trimmed_name_of(group->get());
}

GroupRemoval remove_from_color_group(PyObject* item) {
  auto cleared = py::call_method(item, "RemoveFromColorGroup");
  if (!cleared) return GroupRemoval::Raised;
  // A falsy answer is checked against the item itself: if it now reports no group, the removal
  // still counts as Cleared.
  if (call_result_truthy(cleared->get()) || !item_color_group_name(item)) return GroupRemoval::Cleared;
  return GroupRemoval::Refused;
}

// Scans the settings dictionary for keys containing "stack" and either "layers" or "layerindex",
// keeping the lowest node_stack_key_score. On equal scores the first key seen stays. The key is
// returned in its original case, since callers pass it back to SetSetting; lowercasing is used
// only for comparison.
std::optional<std::string> find_node_stack_layer_key(PyObject* object) {
  auto settings = call_method_dict(object, "GetSetting");
  if (!settings) return std::nullopt;
  std::optional<std::string> best;
  int best_score = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t pos = 0;
  while (PyDict_Next(settings->get(), &pos, &key, &value)) {
    auto name = py::text_of(key);
    if (!name) continue;
    std::string lower = to_ascii_lower(*name);
    // The layer count is never a layer selector: writing a layer number there would change
    // how many layers the project has.
    if (lower == "nodestacklayers") continue;
    bool candidate = lower.find("stack") != std::string::npos &&
                     (lower.find("layers") != std::string::npos || lower.find("layerindex") != std::string::npos);
    if (!candidate) continue;
    int score = node_stack_key_score(lower);
    if (!best || score < best_score) {
      best = std::move(*name);
      best_score = score;
    }
  }
  return best;
}

// A cached name returns a new reference without calling Resolve. Otherwise AddColorGroup creates
// the group and the result is cached. A raise becomes an error, while a None answer that a fresh
// listing cannot explain gives an empty optional. The cache key is the name as passed, so callers
// pass trimmed names to match the listing's keys.
Result<std::optional<py::Ref>> ensure_color_group(PyObject* project, ColorGroupMap& cache, std::string_view name) {
  std::string key(name);
  if (auto cached = cache.find(key); cached != cache.end()) return std::optional<py::Ref>(cached->second.copy());
  auto added = py::call_method(project, "AddColorGroup", {name});
  if (!added) return added.error();
  if (!added->is_none()) {
    py::Ref group = added->copy();
    cache.insert_or_assign(key, std::move(added).value());
    return std::optional<py::Ref>(std::move(group));
  }
  // Resolve answers None for a name it already has; the listing then shows that group.
  auto listed = list_color_groups(project);
  // A failed relisting also yields an empty optional, not an error.
  if (!listed) return std::optional<py::Ref>();
  auto found = listed->find(key);
  if (found == listed->end()) return std::optional<py::Ref>();
  py::Ref group = found->second.copy();
  cache.insert_or_assign(key, std::move(found->second));
  return std::optional<py::Ref>(std::move(group));
}

Result<ColorGroupMap> list_color_groups(PyObject* project) {
  auto list = py::call_method(project, "GetColorGroupsList");
  if (!list) return list.error();
  ColorGroupMap groups;
  // An answer that is not a list gives an empty map rather than an error. Two groups with the same
  // trimmed name leave only the later one in the map.
  if (!py::is_list(list->get())) return groups;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list->get()); ++i) {
    PyObject* group = PyList_GET_ITEM(list->get(), i);
    if (auto name = trimmed_name_of(group)) groups.insert_or_assign(std::move(*name), py::Ref::borrow(group));
  }
  return groups;
}

Result<std::vector<std::string>> list_color_group_names() {
  return with_resolve_session(TimelineRefresh::No, [](ResolveSession& session) -> Result<std::vector<std::string>> {
    auto groups = list_color_groups(session.project.get());
    if (!groups) return groups.error();
    // The map's order is byte-wise already.
    std::vector<std::string> names;
    for (const auto& entry : *groups) names.push_back(entry.first);
    return names;
  });
}

Result<std::vector<ColorGroupMembers>> snapshot_color_groups(const GroupSnapshotRequest& request) {
  return with_resolve_session(TimelineRefresh::Yes, [&request](ResolveSession& session)
                                                        -> Result<std::vector<ColorGroupMembers>> {
    // No record spans means no shots to report, so the result is empty before any group is listed.
    if (request.record_spans.empty()) return std::vector<ColorGroupMembers>{};
    auto listed = list_color_groups(session.project.get());
    if (!listed) return listed.error();
    GroupTally tally;
    std::optional<py::Ref> named;
    // A named timeline matters only for a single-timeline tally. If it is not found and was given
    // by name alone, the session's timeline is used instead.
    if (request.timeline && !request.all_timelines) {
      auto found = find_timeline_by_identity(session.project.get(), *request.timeline);
      if (found) {
        named = std::move(*found);
      } else if (request.timeline->unique_id) {
        // Never another timeline in the place of one the program holds by its id.
        return found.error();
      }
    }
    PyObject* timeline = named ? named->get() : session.timeline.get();
    auto tallied = request.all_timelines ? tally_all_timelines(session.project.get(), request, *listed, tally)
                                         : tally_current_timeline(timeline, session.project.get(), request,
                                                                  *listed, tally);
    if (!tallied) return tallied.error();
    // The listing is sorted by name already.
    std::vector<ColorGroupMembers> groups;
    // Every listed group appears, even with no members and an item_count of 0.
    for (const auto& entry : *listed) {
      ColorGroupMembers members{entry.first, {}, 0};
      if (auto shots = tally.shots.find(entry.first); shots != tally.shots.end()) {
        members.members.assign(shots->second.begin(), shots->second.end());
      }
      if (auto count = tally.counts.find(entry.first); count != tally.counts.end()) members.item_count = count->second;
      groups.push_back(std::move(members));
    }
    return groups;
  });
}

Result<GroupAssignmentResult> assign_selection_to_color_group(const GroupAssignmentRequest& request) {
  // Group names are kept trimmed, so the wanted name is trimmed before it is looked up.
  std::optional<std::string> wanted;
  if (request.group_name) wanted = std::string(trim(*request.group_name));
  return with_resolve_session(TimelineRefresh::No, [&request, &wanted](ResolveSession& session)
                                                       -> Result<GroupAssignmentResult> {
    // The working timeline must be the one shown, and both items and selection must be non-empty,
    // before anything is changed.
    if (auto shown = expect_working_timeline(session, request.working_timeline); !shown) return shown.error();
    auto items = list_video_track_items(session.timeline.get());
    if (!items) return items.error();
    if (items->empty()) return Error("No video items found");
    if (request.selection.empty()) return Error("No selected clips");
    EventItemMatches matched = match_spans_to_items(session.timeline.get(), session.project.get(), request.record_spans,
                                                    *items, request.fps_num, request.fps_den, request.clip_names);

    GroupAssignmentResult result;
    ColorGroupMap groups;
    // A failed listing is only noted. groups is then empty, so the wanted group is treated as new
    // and every item's group is snapshotted.
    if (auto listed = list_color_groups(session.project.get())) {
      groups = std::move(listed).value();
    } else {
      result.notes.push_back("GetColorGroupsList failed: " + listed.error().full());
    }

    std::optional<py::Ref> group;
    std::optional<std::vector<std::optional<std::string>>> before;
    // The snapshot is taken only when the group does not yet exist, before ensure_color_group
    // creates it, so restore_untouched_groups can undo any moves the creation causes.
    if (wanted) {
      if (!groups.contains(*wanted)) {
        before.emplace();
        for (const VideoTrackItem& item : *items) before->push_back(item_color_group_name(item.item.get()));
      }
      auto ensured = ensure_color_group(session.project.get(), groups, *wanted);
      // Without the group nothing can be assigned: a failure, not a count of 0.
      if (!ensured) return Error("Color group '" + *wanted + "' error: " + ensured.error().full());
      if (!ensured->has_value()) {
        Error missing("Color group '" + *wanted + "' not found or created");
        // A failed listing is the likely reason.
        return result.notes.empty() ? missing : Error(missing.message(), Error(result.notes.front()));
      }
      group = std::move(*ensured);
    }

    std::vector<bool> touched(items->size(), false);
    // Each selected shot is resolved to an item, and shots without one count as unmatched. With no
    // group name, the selected items are removed from their groups instead.
    for (std::uint64_t shot : request.selection) {
      const std::optional<std::size_t> index = shot_item_position(shot, matched, items->size());
      if (!index) {
        ++result.unmatched_count;
        continue;
      }
      // Marking the item keeps it out of the restore, even when its assignment fails.
      touched[*index] = true;
      PyObject* item = (*items)[*index].item.get();
      if (group) {
        auto assigned = py::call_method(item, "AssignToColorGroup", {*group});
        if (!assigned) {
          result.notes.push_back("AssignToColorGroup failed");
        } else if (call_result_truthy(assigned->get())) {
          ++result.assigned_count;
        } else {
          result.notes.push_back("AssignToColorGroup returned false");
        }
      } else {
        switch (remove_from_color_group(item)) {
          case GroupRemoval::Cleared: ++result.cleared_count; break;
          case GroupRemoval::Raised: result.notes.push_back("RemoveFromColorGroup failed"); break;
          case GroupRemoval::Refused: result.notes.push_back("RemoveFromColorGroup returned false"); break;
        }
      }
    }

    if (before) {
      if (std::uint64_t failures = restore_untouched_groups(*items, *before, touched, groups)) {
        result.notes.push_back("Restore previous Resolve groups failed for " + std::to_string(failures) + " clip(s)");
      }
    }
    return result;
  });
}

Result<bool> delete_color_group(std::string_view name) {
  std::string wanted(trim(name));
  return with_resolve_session(TimelineRefresh::No, [&wanted](ResolveSession& session) -> Result<bool> {
    // A blank name, or a name absent from the listing, returns false without any delete call.
    if (wanted.empty()) return false;
    PyObject* project = session.project.get();
    auto groups = list_color_groups(project);
    if (!groups) return groups.error();
    auto found = groups->find(wanted);
    if (found == groups->end()) return false;
    // An answer is not proof: the group list shows whether the group went. Another group may
    // share its trimmed name, so the group is told by its exact name, and a drop in the number
    // of groups holding that name is the proof.
    auto exact_name = [](PyObject* group) -> std::optional<std::string> {
      auto name = py::call_method(group, "GetName");
      return name ? py::text_of(name->get()) : std::nullopt;
    };
    const std::optional<std::string> name = exact_name(found->second.get());
    // Counts listed groups whose untrimmed name equals that of the group being deleted; a failed
    // listing gives nothing.
    auto holding_name = [&]() -> std::optional<std::size_t> {
      auto list = py::call_method(project, "GetColorGroupsList");
      if (!list || !py::is_list(list->get())) return std::nullopt;
      std::size_t count = 0;
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list->get()); ++i) {
        if (exact_name(PyList_GET_ITEM(list->get(), i)) == name) ++count;
      }
      return count;
    };
    const std::optional<std::size_t> before = holding_name();
    auto gone = [&] {
      // Without an exact name or a starting count, the fallback proof is that the trimmed name has
      // left the listing, which fails while another group still shares it.
      if (!name || !before) {
        auto now = list_color_groups(project);
        return now && !now->contains(wanted);
      }
      auto now = holding_name();
      return now && *now < *before;
    };
    bool answered = false;
    // DeleteColorGroup is tried first, then RemoveColorGroup. A raised or refused call moves on to
    // the next. An accepted call that left the group listed is remembered and also moves on. The
    // result is true when confirmed, an unconfirmed error when some call was accepted, and a plain
    // failure otherwise.
    for (const char* method : {"DeleteColorGroup", "RemoveColorGroup"}) {
      if (!accepted_or_none(py::call_method(project, method, {found->second}))) continue;
      if (gone()) return true;
      answered = true;
    }
    if (answered) return Error("DeleteColorGroup not confirmed: group '" + wanted + "' is still listed");
    return Error("DeleteColorGroup failed");
  });
}

Result<bool> rename_color_group(std::string_view old_name, std::string_view new_name) {
  std::string from(trim(old_name));
  std::string to(trim(new_name));
  return with_resolve_session(TimelineRefresh::No, [&from, &to](ResolveSession& session) -> Result<bool> {
    // Blank names, or a rename to the same name, return false before any listing; an unlisted old
    // name also returns false.
    if (from.empty() || to.empty() || from == to) return false;
    PyObject* project = session.project.get();
    auto groups = list_color_groups(project);
    if (!groups) return groups.error();
    auto found = groups->find(from);
    if (found == groups->end()) return false;
    // Confirmed only when the new name is listed and the old one is gone.
    auto renamed = [&] {
      auto now = list_color_groups(project);
      return now && now->contains(to) && !now->contains(from);
    };
    // The group's own SetName first; the project-level forms exist only on some builds.
    const std::function<Result<py::Ref>()> attempts[] = {
        [&] { return py::call_method(found->second.get(), "SetName", {to}); },
        [&] { return py::call_method(project, "RenameColorGroup", {found->second, to}); },
        [&] { return py::call_method(project, "RenameColorGroup", {from, to}); },
    };
    // Attempts run in order and stop at the first confirmed rename. An accepted but unconfirmed
    // answer falls through to the next form and decides which error is returned.
    bool answered = false;
    for (const auto& attempt : attempts) {
      if (!accepted_or_none(attempt())) continue;
      if (renamed()) return true;
      answered = true;
    }
    if (answered) return Error("RenameColorGroup not confirmed: group '" + from + "' is not listed as '" + to + "'");
    return Error("RenameColorGroup failed");
  });
}

}  // namespace corvane
