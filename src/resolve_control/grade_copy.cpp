/*
 * Copies grades from Primary timeline items to their matched Current timeline items through
 * Resolve's scripting API, and can also carry over each Primary clip's input transform and colour
 * group. copy_grades_between_timelines finds both timelines and matches the request's record spans
 * to their video items. It then sorts Current targets into buckets by the Primary item they take
 * from. For each bucket it swaps IDTs, calls CopyGrades once per node-stack layer, and sets or
 * clears groups. plan_layers and restore_layer save and put back the layer-selector setting around
 * this work, and the finish lambda also restores the timeline that was current before. The two
 * outer functions wrap a request in a Resolve session.
 */
#include "resolve_control/grade_copy.h"

#include <algorithm>
#include <map>

#include "resolve_control/clip_props.h"
#include "resolve_control/color_science.h"
#include "resolve_control/convert.h"
#include "resolve_control/groups.h"
#include "resolve_control/idt_variants.h"
#include "resolve_control/logic.h"
#include "resolve_control/shot_items.h"
#include "resolve_control/timeline_helpers.h"
#include "resolve_control/timelines.h"
#include "util/text.h"

namespace corvane {

namespace {

// How many node-stack layers to copy and how to select each one. layers stays {1}, a single pass
// on whatever layer is current, unless the selector setting could be read and written.
struct LayerPlan {
  std::vector<std::uint32_t> layers{1};
  // Name of the timeline setting that selects a layer, as find_node_stack_layer_key reports it.
  std::optional<std::string> key;
  // Set only after the selector accepted a write; restore_layer and the per-layer writes both
  // check it.
  bool writable = false;
  // Starts Undecided and is handed to set_setting_with_fallback along with the selector writes.
  IndexMode mode = IndexMode::Undecided;
  // The selector's value before the copy, kept so restore_layer can put it back; empty when it was
  // unreadable or blank.
  std::optional<std::string> saved;
};

// Builds the plan in steps: the layer count (from timeline or project), then the selector key, its
// current value, and a test write of layer 1. A count of 0 or an unreadable count is treated as 1.
// Any failed step keeps the single-layer default and adds one note to report. Example:
// nodeStackLayers 3 with a writable selector gives layers {1, 2, 3}, with the selector already on
// layer 1.
LayerPlan plan_layers(PyObject* timeline, PyObject* project, GradeCopyReport& report) {
  LayerPlan plan;
  // Resolve keeps the layer count on the project; a timeline may answer nothing for it.
  std::uint32_t count = get_setting_u32_fallback(timeline, project, "nodeStackLayers").value_or(0);
  if (count == 0) {
    if (auto own = py::call_method(project, "GetSetting", {"nodeStackLayers"})) {
      count = py_to_u32_lenient(own->get()).value_or(0);
    }
  }
  // Neither source gave a count, so the copy still runs once, as a single layer.
  if (count == 0) count = 1;
  plan.key = find_node_stack_layer_key(timeline);
  // One layer needs no switching; key may be filled, but writable stays false, so nothing is
  // restored later.
  if (count < 2) return plan;
  if (!plan.key) {
    report.notes.push_back("Node stack layer setting not found; only current layer copied");
    return plan;
  }
  plan.saved = get_setting_string(timeline, *plan.key);
  // A value that cannot be read could not be put back afterwards: the setting stays untouched.
  if (!plan.saved || is_blank(*plan.saved)) {
    plan.saved.reset();
    report.notes.push_back("Node stack layer setting not readable; only current layer copied");
    return plan;
  }
  // The test write puts the selector on layer 1 before any copy. If it fails, saved stays filled
  // but writable stays false, so restore_layer leaves the setting alone.
  if (!set_setting_with_fallback(timeline, *plan.key, 1, plan.mode)) {
    report.notes.push_back("Node stack layer setting not writable; only current layer copied");
    return plan;
  }
  plan.writable = true;
  plan.layers.clear();
  for (std::uint32_t layer = 1; layer <= count; ++layer) plan.layers.push_back(layer);
  return plan;
}

// Acts only when plan_layers wrote to the selector. The SetSetting result is discarded, so a
// failed restore adds no note.
void restore_layer(PyObject* timeline, const LayerPlan& plan) {
  if (plan.writable && plan.key && plan.saved) {
    (void)py::call_method(timeline, "SetSetting", {*plan.key, *plan.saved});
  }
}

// The clip's input-transform property as the workflow names it.
std::optional<SettingEntry> clip_idt_property(PyObject* clip, ColorWorkflow workflow) {
  // ACES projects look for the input-transform property first and fall back to the generic IDT
  // property when it is missing; other workflows use the generic one directly.
  if (workflow == ColorWorkflow::Aces) {
    if (auto found = find_input_transform_property(clip)) return found;
  }
  return find_idt_clip_property(clip);
}

// Returns nothing when the item has no media-pool clip or the lookup raises; the caller then makes
// no IDT swap for that Primary item's targets.
std::optional<SettingEntry> item_idt_property(PyObject* item, ColorWorkflow workflow) {
  auto clip = py::call_method(item, "GetMediaPoolItem");
  if (!clip || clip->is_none()) return std::nullopt;
  return clip_idt_property(clip->get(), workflow);
}

}  // namespace

// Timelines are found and matched before the Current timeline is made current. Every return after
// that switch goes through finish, so the previous timeline and the layer selector are put back.
// Failures before any write come back as Error. A CopyGrades failure after something was written
// comes back as a report with stopped set.
Result<GradeCopyReport> copy_grades_between_timelines(const GradeCopyRequest& request, ResolveSession& session) {
  PyObject* project = session.project.get();
  auto pool = py::call_method(project, "GetMediaPool");
  if (!pool) return Error("GetMediaPool failed: " + pool.error().full());
  auto primary = find_timeline_by_identity(project, {request.primary_timeline, request.primary_unique_id});
  if (!primary) return primary.error();
  const TimelineIdentity current_wanted{request.current_timeline, request.current_unique_id};
  auto current = find_timeline_by_identity(project, current_wanted);
  if (!current) return current.error();
  ColorSettingsMap color_settings;
  // An unreadable colour-settings map is not fatal: workflow detection then works from an empty
  // map.
  if (auto read = read_project_color_settings(project)) color_settings = std::move(read).value();
  const ColorWorkflow workflow = detect_color_workflow(current->get(), project, color_settings);
  auto primary_items = list_video_track_items(primary->get());
  if (!primary_items) return primary_items.error();
  auto current_items = list_video_track_items(current->get());
  if (!current_items) return current_items.error();
  // Each result maps events to item positions and carries the frame offset used to align them;
  // both offsets are noted below when non-zero.
  const EventItemMatches primary_matched =
      match_spans_to_items(primary->get(), project, request.primary_spans, *primary_items, request.primary_fps_num,
                           request.primary_fps_den, request.primary_clip_names);
  const EventItemMatches current_matched =
      match_spans_to_items(current->get(), project, request.current_spans, *current_items, request.current_fps_num,
                           request.current_fps_den, request.current_clip_names);

  GradeCopyReport report;
  report.current_timeline = timeline_as_found(current->get(), current_wanted);
  // A size mismatch is only noted; the shot loop walks the shorter of the two lists.
  if (request.shot_matches.size() != request.current_spans.size()) {
    report.notes.push_back("Match map size " + std::to_string(request.shot_matches.size()) +
                           " does not match current events " + std::to_string(request.current_spans.size()));
  }
  if (primary_items->empty() || current_items->empty()) {
    report.notes.push_back("One or both timelines have no video items");
  }
  if (primary_matched.offset != 0) {
    report.notes.push_back("Primary alignment offset: " + std::to_string(primary_matched.offset) + " frames");
  }
  if (current_matched.offset != 0) {
    report.notes.push_back("Current alignment offset: " + std::to_string(current_matched.offset) + " frames");
  }

  // The timeline current before the copy is remembered for finish. Failing to switch to Current is
  // only noted, and the copy goes on.
  const std::optional<py::Ref> previous_timeline = get_current_timeline(project);
  if (auto set = py::call_method(project, "SetCurrentTimeline", {current->get()}); !set) {
    report.notes.push_back("Failed to set current timeline for group copy: " + set.error().full());
  }

  const bool protect = request.protect_grouped_shots;
  ColorGroupMap groups;
  // With grouped shots protected, groups are never read or written, so the listing is skipped.
  if (!protect) {
    if (auto listed = list_color_groups(project)) {
      groups = std::move(listed).value();
    } else {
      report.notes.push_back("GetColorGroupsList failed: " + listed.error().full());
    }
  }

  PyObject* current_timeline = current->get();
  const LayerPlan plan = plan_layers(current_timeline, project, report);
  // A copy of the plan's mode, handed to each per-layer selector write.
  IndexMode mode = plan.mode;

  // Primary item index to the Current item indices that receive its grade.
  std::map<std::size_t, std::vector<std::size_t>> copy_groups;
  // Example: shot_matches {2, none, 9} with five Primary spans. Shot 0's Current item goes into
  // the bucket of shot 2's Primary item, provided both sides resolved to items. Shot 1 counts as
  // unmatched. Shot 2 counts as missing_primary, because 9 is out of range.
  const std::size_t shots = std::min(request.shot_matches.size(), request.current_spans.size());
  for (std::size_t k = 0; k < shots; ++k) {
    const std::optional<std::size_t> current_match = shot_item_position(k, current_matched, current_items->size());
    // With protection on, a grouped Current item is skipped before the Primary side is checked, so
    // grouped_skipped takes precedence over the other counts.
    if (protect && current_match &&
        item_color_group_name((*current_items)[*current_match].item.get())) {
      ++report.grouped_skipped;
      continue;
    }
    const auto& primary_shot = request.shot_matches[k];
    if (!primary_shot) {
      ++report.unmatched;
    } else if (*primary_shot >= request.primary_spans.size()) {
      ++report.missing_primary;
    } else if (!current_match) {
      ++report.missing_current;
    } else if (const auto primary_match = shot_item_position(*primary_shot, primary_matched, primary_items->size());
               !primary_match) {
      ++report.missing_primary;
    } else {
      // Buckets keyed by Primary item let one CopyGrades call per layer serve every Current item
      // matched to it; the map visits Primary items in ascending order.
      copy_groups[*primary_match].push_back(*current_match);
    }
  }

  IdtVariantCache cache;
  bool any_primary_idt = false;
  std::uint64_t idt_failures = 0;
  // Restores the layer selector, then the previously current timeline. It runs on the CopyGrades
  // error path and at the normal end, the two returns that follow the timeline switch.
  auto finish = [&]() {
    restore_layer(current_timeline, plan);
    set_current_timeline(project, previous_timeline);
  };

  for (auto& [primary_index, targets_indices] : copy_groups) {
    // Several Current shots may resolve to the same item; sorting and removing duplicates makes
    // each item a target once per bucket.
    std::sort(targets_indices.begin(), targets_indices.end());
    targets_indices.erase(std::unique(targets_indices.begin(), targets_indices.end()), targets_indices.end());
    if (primary_index >= primary_items->size()) continue;
    PyObject* primary_item = (*primary_items)[primary_index].item.get();
    std::optional<std::string> group_name;
    // With protection on the Primary's group is never read, so targets keep their own groups.
    if (!protect) group_name = item_color_group_name(primary_item);
    const std::optional<SettingEntry> primary_idt = item_idt_property(primary_item, workflow);
    if (primary_idt) any_primary_idt = true;

    // Targets by reference: an IDT swap may replace a timeline item with a new object.
    std::vector<py::Ref> targets;
    for (std::size_t index : targets_indices) {
      if (index >= current_items->size()) continue;
      VideoTrackItem& entry = (*current_items)[index];
      py::Ref& item = entry.item;
      // Only a Primary item with an IDT property triggers swaps. A target whose clip cannot be
      // read keeps its item and still receives the grade. A target whose trimmed IDT already
      // equals the Primary's is not swapped.
      if (primary_idt) {
        auto clip = py::call_method(item.get(), "GetMediaPoolItem");
        if (!clip) {
          idt_log("GetMediaPoolItem failed for IDT swap");
        } else if (clip->is_none()) {
          idt_log("MediaPoolItem missing for IDT swap");
        } else if (const std::optional<SettingEntry> own = clip_idt_property(clip->get(), workflow);
                   !own || trim(own->value) != trim(primary_idt->value)) {
          // The target's own key is preferred, so the value is written under the property name its
          // clip already uses; with no such property the Primary's key is used.
          const std::string& key = own ? own->key : primary_idt->key;
          if (auto swapped = swap_item_idt(session.resolve.get(), pool->get(), current_timeline, item.get(),
                                           clip->get(), primary_idt->value, key, cache)) {
            ++report.idts_applied;
            // item refers into current_items, so the replacement also serves later buckets that
            // reach the same index.
            item = std::move(swapped).value();
          } else {
            ++idt_failures;
            idt_log("IDT swap failed during grade transfer: " + swapped.error().full());
            // A swap that failed after FinalizeTake may have replaced the item all the same.
            auto again = timeline_item_at(current_timeline, entry.track, entry.start);
            if (!again) {
              report.notes.push_back("Timeline item not found after a failed IDT swap (track " +
                                     std::to_string(entry.track) + ", record " + std::to_string(entry.start) +
                                     "); grade not copied");
              continue;
            }
            item = std::move(again).value();
          }
        }
      }
      targets.push_back(item.copy());
    }
    // A bucket whose targets were all dropped makes no CopyGrades call and no group change.
    if (targets.empty()) continue;

    std::vector<py::Arg> elements(targets.begin(), targets.end());
    // The targets go to CopyGrades as one Python list, so each layer pass is a single call
    // covering all of them.
    const py::Arg target_list = py::Arg::list(std::move(elements));
    for (std::size_t i = 0; i < plan.layers.size(); ++i) {
      const std::uint32_t layer = plan.layers[i];
      // Without a writable selector the plan holds only layer 1, and the single CopyGrades copies
      // whichever layer is current. A failed selector write ends the layer loop for this bucket
      // only; group handling below still runs.
      if (plan.writable && !set_setting_with_fallback(current_timeline, *plan.key, layer, mode)) {
        report.notes.push_back("Failed to set node stack layer " + std::to_string(layer));
        break;
      }
      auto copied = py::call_method(primary_item, "CopyGrades", {target_list});
      if (!copied) {
        finish();
        Error failed("CopyGrades failed: " + copied.error().full());
        // wrote sums every counter of changes made so far. With nothing written the call fails as
        // a plain Error; otherwise the partial report carries the failure in stopped.
        const bool wrote = report.grades_applied + report.idts_applied + report.groups_set + report.groups_cleared > 0;
        if (!wrote) return failed;
        report.stopped = failed.full();
        return report;
      }
      if (copied->get() == Py_True) {
        // Grades are counted once per target, on the first layer only: three layers copied to two
        // targets add 2, not 6. A non-True answer on any layer is only noted.
        if (i == 0) report.grades_applied += targets.size();
      } else {
        report.notes.push_back("CopyGrades returned false");
      }
    }

    if (protect) continue;
    for (const py::Ref& target_ref : targets) {
      PyObject* target = target_ref.get();
      // A Primary item without a group clears the target's group, so target groups follow the
      // Primary's either way.
      if (!group_name) {
        switch (remove_from_color_group(target)) {
          case GroupRemoval::Cleared: ++report.groups_cleared; break;
          case GroupRemoval::Raised: report.notes.push_back("RemoveFromColorGroup failed"); break;
          case GroupRemoval::Refused: report.notes.push_back("RemoveFromColorGroup returned false"); break;
        }
        continue;
      }
      // Creates the group on first use and caches it in groups, so later targets with the same
      // name reuse it.
      auto ensured = ensure_color_group(project, groups, *group_name);
      if (!ensured) {
        report.notes.push_back("Color group '" + *group_name + "' error: " + ensured.error().full());
        continue;
      }
      if (!ensured->has_value()) {
        report.notes.push_back("Color group '" + *group_name + "' not found or created");
        continue;
      }
      auto assigned = py::call_method(target, "AssignToColorGroup", {**ensured});
      if (!assigned) {
        report.notes.push_back("AssignToColorGroup failed for '" + *group_name + "'");
      } else if (call_result_truthy(assigned->get())) {
        ++report.groups_set;
      } else {
        report.notes.push_back("AssignToColorGroup returned false for '" + *group_name + "'");
      }
    }
  }

  // These notes summarise all buckets; finish then runs before the report returns.
  if (!any_primary_idt) report.notes.push_back("No clip IDT property detected; IDT transfer skipped");
  if (idt_failures > 0) {
    report.notes.push_back("IDT transfer skipped " + std::to_string(idt_failures) +
                           " clip(s): media pool duplication failed");
  }
  if (protect && report.grouped_skipped > 0) {
    report.notes.push_back("Skipped " + std::to_string(report.grouped_skipped) + " grouped shot(s)");
  }
  if (report.missing_current > 0) {
    report.notes.push_back("Missing secondary clip for " + std::to_string(report.missing_current) + " match(es)");
  }
  finish();
  return report;
}

Result<GradeCopyReport> copy_grades_session(const GradeCopyRequest& request) {
  // Runs the copy inside a Resolve session opened with TimelineRefresh::No.
  return with_resolve_session(TimelineRefresh::No, [&request](ResolveSession& session) {
    return copy_grades_between_timelines(request, session);
  });
}

Result<GradeCopyReport> copy_grades_with_groups(std::string_view primary_timeline, std::string_view current_timeline,
                                                std::vector<RecordSpan> primary_spans, std::uint32_t primary_fps_num,
                                                std::uint32_t primary_fps_den, std::vector<RecordSpan> current_spans,
                                                std::uint32_t current_fps_num, std::uint32_t current_fps_den,
                                                std::vector<std::optional<std::uint64_t>> shot_matches,
                                                bool protect_grouped_shots,
                                                std::vector<std::optional<std::string>> primary_clip_names,
                                                std::vector<std::optional<std::string>> current_clip_names) {
  // The unique ids stay unset, so both timelines are looked up by name.
  return copy_grades_session(GradeCopyRequest{std::string(primary_timeline), std::string(current_timeline),
                                              std::move(primary_spans), primary_fps_num, primary_fps_den,
                                              std::move(current_spans), current_fps_num, current_fps_den,
                                              std::move(shot_matches), protect_grouped_shots,
                                              std::move(primary_clip_names), std::move(current_clip_names)});
}

}  // namespace corvane
