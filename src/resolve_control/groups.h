// Resolve's colour groups: the primitives that work on live objects inside a session operation
// (group of a timeline item, finding or creating a group, listing the groups, the node-stack
// layer key), and the session operations on the current project's groups (list, snapshot of
// the shots per group, assignment of the selected shots, delete, rename).
//
// The primitives need the interpreter lock and the session lock already held; none of them
// lets a Python exception escape. Group names are trimmed and compared exactly.
#pragma once

#include <Python.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/job_types.h"
#include "resolve_control/py.h"
#include "resolve_control/record_span.h"
#include "resolve_control/timeline_identity.h"
#include "util/result.h"

namespace corvane {

// Trimmed group name to the Resolve colour-group object.
using ColorGroupMap = std::map<std::string, py::Ref>;

// The trimmed name of the item's colour group; absent without a group or a readable name.
std::optional<std::string> item_color_group_name(PyObject* item);

// The setting key of the object that selects the node-stack layer, spelled as the object
// reports it: the best-scoring key holding "stack" and "layers" or "layerindex".
std::optional<std::string> find_node_stack_layer_key(PyObject* object);

// RemoveFromColorGroup on the item. Resolve answers false for an item that carries no group, so
// a false answer counts as cleared when the item then shows no group.
enum class GroupRemoval { Cleared, Refused, Raised };
GroupRemoval remove_from_color_group(PyObject* item);

// The project's group of that exact name from the cache, else a new one (cached); absent when
// Resolve neither creates nor lists it. Fails with the text of an AddColorGroup exception.
Result<std::optional<py::Ref>> ensure_color_group(PyObject* project, ColorGroupMap& cache, std::string_view name);

// The project's groups by trimmed name (a later group of one name wins; blank names are
// skipped). Fails with the text of a GetColorGroupsList exception.
Result<ColorGroupMap> list_color_groups(PyObject* project);

struct GroupSnapshotRequest {
  std::vector<RecordSpan> record_spans;  // the Current EDL's events
  std::uint32_t fps_num = 24;
  std::uint32_t fps_den = 1;
  bool all_timelines = false;
  // One per shot, its EDL clip name: finds the shots across all timelines, and tells the
  // current timeline's matching between offsets that pair as many events.
  std::vector<std::optional<std::string>> shot_clip_names;
  // The timeline the events belong to, read in place of the current one as Resolve may show
  // another: by unique id (an id the project no longer holds fails the snapshot), else by name
  // (a name the project lacks reads the current one).
  std::optional<TimelineIdentity> timeline;
};

struct GroupAssignmentRequest {
  std::vector<std::uint64_t> selection;  // shot indices
  std::vector<RecordSpan> record_spans;
  std::uint32_t fps_num = 24;
  std::uint32_t fps_den = 1;
  std::optional<std::string> group_name;  // absent: take the shots out of their groups
  // The timeline the shots belong to; nothing is written while Resolve shows another.
  std::optional<TimelineIdentity> working_timeline = std::nullopt;
  std::vector<std::optional<std::string>> clip_names = {};  // per event of record_spans; empty: none
};

struct GroupAssignmentResult {
  std::vector<std::string> notes;
  std::uint64_t assigned_count = 0;
  std::uint64_t cleared_count = 0;
  std::uint64_t unmatched_count = 0;

  friend bool operator==(const GroupAssignmentResult&, const GroupAssignmentResult&) = default;
};

// The project's group names, sorted byte-wise.
Result<std::vector<std::string>> list_color_group_names();

// Every project group with the shots whose timeline item carries it, sorted by name: on the
// current timeline by event-to-item matching, or across all timelines by clip name.
Result<std::vector<ColorGroupMembers>> snapshot_color_groups(const GroupSnapshotRequest& request);

// Puts the selected shots' items of the current timeline into the named group (made when
// missing) or out of their groups; items outside the selection keep the groups they had.
Result<GroupAssignmentResult> assign_selection_to_color_group(const GroupAssignmentRequest& request);

// True when a group of the trimmed name was deleted, false when there was none.
Result<bool> delete_color_group(std::string_view name);
// True when the group was renamed, false when there was nothing to rename.
Result<bool> rename_color_group(std::string_view old_name, std::string_view new_name);

}  // namespace corvane
