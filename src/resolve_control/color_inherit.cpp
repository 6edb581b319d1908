/*
 * Copies a project's colour settings onto one timeline. copy_project_color_settings switches the
 * timeline to custom settings and reads both setting dicts. It keeps only project colour settings
 * whose names the timeline reports and writes the colour-science names first, then detects the
 * workflow from the timeline, the project and the collected map. The remaining settings follow,
 * with colour-management keys left to apply_color_management_settings for RCMv2. For ACES, the
 * best output transform is written, and the project IDT goes to the first media-pool clip found on
 * the timeline's video tracks.
 */
#include "resolve_control/color_inherit.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "resolve_control/clip_props.h"
#include "resolve_control/color_management.h"
#include "resolve_control/color_science.h"
#include "resolve_control/convert.h"
#include "resolve_control/idt_variants.h"
#include "resolve_control/logic.h"
#include "resolve_control/py.h"
#include "resolve_control/session.h"
#include "resolve_control/timeline_format.h"
#include "resolve_control/timelines.h"
#include "util/text.h"

namespace corvane {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Matches substrings of the lower-cased name, so "colorScienceMode" counts because it contains
// "colorscience".
bool is_color_science_name(std::string_view name) {
  std::string lower = to_ascii_lower(name);
  for (std::string_view word : {"colorscience", "colourscience", "colormanage", "colourmanage", "colormanagement",
                                "colourmanagement", "colormanaged", "colourmanaged"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

// Counts only writes whose SetSetting answer is truthy; a raised call or a false answer is passed
// over silently. With skip_rcm_keys set, colour-management keys are not written at all.
std::uint64_t write_pairs(PyObject* timeline, const Pairs& pairs, bool skip_rcm_keys) {
  std::uint64_t accepted = 0;
  for (const auto& [name, value] : pairs) {
    if (skip_rcm_keys && is_color_management_key(name)) continue;
    auto result = py::call_method(timeline, "SetSetting", {name, value});
    if (result && call_result_truthy(result->get())) ++accepted;
  }
  return accepted;
}

struct ProjectColor {
  ColorSettingsMap map;
  Pairs science;  // in the project dict's order, only names the timeline reports
  Pairs other;
  std::optional<std::string> odt;  // best output-transform value, the first of equal ranks
  std::optional<std::string> idt;
};

// Skips non-text keys, names that are not colour settings and unreadable values. Each value is
// normalised for its key, and `order` keeps the first position at which each name appeared.
ProjectColor collect_project_color(PyObject* project_dict, const std::set<std::string>& timeline_keys) {
  ProjectColor out;
  std::vector<std::string> order;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t pos = 0;
  while (PyDict_Next(project_dict, &pos, &key, &value)) {
    auto name = py::text_of(key);
    if (!name || !is_color_setting_key(*name)) continue;
    auto text = py_to_string_lenient(value);
    if (!text) continue;
    std::string normalised = normalize_setting_value(*name, *text);
    if (!out.map.contains(*name)) order.push_back(*name);
    out.map[*name] = normalised;
    // Only names the timeline already reports are queued for writing, split into colour-science
    // names and the rest.
    if (timeline_keys.contains(*name)) {
      (is_color_science_name(*name) ? out.science : out.other).emplace_back(*name, normalised);
    }
  }

  // Ties go to the first name in the project's order.
  auto best = [&](TransformKind kind) -> std::optional<std::string> {
    // Blank values are never chosen. The lowest rank from classify_transform_key wins.
    std::optional<std::string> chosen;
    std::uint32_t chosen_rank = 0;
    for (const std::string& name : order) {
      const std::string& v = out.map.at(name);
      if (trim(v).empty()) continue;
      auto rank = classify_transform_key(kind, name);
      if (rank && (!chosen || *rank < chosen_rank)) {
        chosen = v;
        chosen_rank = *rank;
      }
    }
    return chosen;
  };
  out.odt = best(TransformKind::Output);
  out.idt = best(TransformKind::Input);
  return out;
}

struct IdtStep {
  std::uint64_t items_updated = 0;
  std::uint64_t extra_clips = 0;
};

// Returns an empty step, without error, when the video track count cannot be read or is below 1.
// The project's current timeline is switched to this one for the write, then restored only when
// one was current.
Result<IdtStep> write_project_idt(PyObject* project, PyObject* timeline, const std::string& idt) {
  IdtStep step;
  auto count_result = py::call_method(timeline, "GetTrackCount", {"video"});
  if (!count_result) return step;
  auto tracks = py::int32_of(count_result->get());
  if (!tracks || *tracks < 1) return step;

  std::optional<py::Ref> previous;
  if (auto current = py::call_method(project, "GetCurrentTimeline"); current && !current->is_none()) {
    previous = std::move(current).value();
  }
  if (auto made = py::call_method(project, "SetCurrentTimeline", {timeline}); !made) {
    return Error("SetCurrentTimeline failed: " + made.error().full());
  }

  std::uint64_t total = 0;
  py::Ref clip;
  // `total` counts every item on every video track, but only the first item with a media-pool clip
  // gets the IDT. For example, 3 items across two tracks give 2 skipped clips.
  for (std::int32_t track = 1; track <= *tracks; ++track) {
    auto list = py::call_method(timeline, "GetItemListInTrack", {"video", track});
    if (!list || !py::is_list(list->get())) continue;
    Py_ssize_t size = PyList_Size(list->get());
    total += static_cast<std::uint64_t>(size);
    for (Py_ssize_t i = 0; i < size && !clip; ++i) {
      auto found = py::call_method(PyList_GetItem(list->get(), i), "GetMediaPoolItem");
      if (found && !found->is_none()) clip = std::move(found).value();
    }
  }

  if (clip) {
    std::optional<std::string> property_name;
    std::optional<std::string> old_idt;
    // When no IDT property is found, set_item_idt receives no property name.
    if (auto property = find_idt_clip_property(clip.get())) {
      property_name = property->key;
      old_idt = property->value;
    }
    // An accepted write is not proof: the clip counts only when its IDT reads back.
    if (set_item_idt(clip.get(), property_name, idt) && item_has_idt(clip.get(), idt)) {
      rename_idt_variant(clip.get(), idt, old_idt, std::nullopt);
      step.items_updated = 1;
    }
  }
  // The result of the restoring call is ignored.
  if (previous) (void)py::call_method(project, "SetCurrentTimeline", {*previous});
  step.extra_clips = total == 0 ? 0 : total - 1;
  return step;
}

}  // namespace

Result<ColorInheritResult> copy_project_color_settings(PyObject* project, PyObject* timeline) {
  use_custom_timeline_settings(timeline);

  auto project_dict = py::call_method(project, "GetSetting");
  if (!project_dict) return Error("GetSetting failed: " + project_dict.error().full());
  if (!py::is_dict(project_dict->get())) return Error("GetSetting did not return dict");
  auto timeline_dict = py::call_method(timeline, "GetSetting");
  if (!timeline_dict) return Error("Timeline GetSetting failed: " + timeline_dict.error().full());
  if (!py::is_dict(timeline_dict->get())) return Error("Timeline GetSetting did not return dict");

  std::set<std::string> timeline_keys;
  {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(timeline_dict->get(), &pos, &key, &value)) {
      if (auto name = py::text_of(key)) timeline_keys.insert(*name);
    }
  }

  const ProjectColor color = collect_project_color(project_dict->get(), timeline_keys);
  ColorInheritResult result;
  result.settings_applied += write_pairs(timeline, color.science, false);
  result.workflow = detect_color_workflow(timeline, project, color.map);
  result.is_aces = result.workflow == ColorWorkflow::Aces;
  // Under RCMv2, colour-management keys are skipped here and left to
  // apply_color_management_settings.
  result.settings_applied += write_pairs(timeline, color.other, result.workflow == ColorWorkflow::Rcmv2);

  if (result.workflow == ColorWorkflow::Rcmv2) {
    auto managed = apply_color_management_settings(project, timeline, timeline_keys, color.map);
    if (!managed) return managed.error();
    result.settings_applied += managed->applied_count;
    result.drt_keys_applied = managed->drt_applied_count;
    result.drt_found = managed->drt_attempted;
  } else if (result.is_aces) {
    // odt_found and idt_found are set whether or not the following write succeeds.
    if (color.odt) {
      result.odt_found = true;
      if (set_project_aces_odt(timeline, timeline_keys, *color.odt)) {
        result.odt_applied = 1;
        ++result.settings_applied;
      }
    }
    if (color.idt) {
      result.idt_found = true;
      auto step = write_project_idt(project, timeline, std::string(trim(*color.idt)));
      if (!step) return step.error();
      result.idt_items_updated = step->items_updated;
      result.extra_timeline_clips_skipped = step->extra_clips;
    }
  }
  return result;
}

Result<ColorInheritResult> inherit_color_settings_in_session(const TimelineIdentity& wanted) {
  return with_resolve_session(TimelineRefresh::No, [&wanted](ResolveSession& session) -> Result<ColorInheritResult> {
    auto timeline = find_timeline_by_identity(session.project.get(), wanted);
    if (!timeline) return timeline.error();
    Result<ColorInheritResult> result = copy_project_color_settings(session.project.get(), timeline->get());
    // The timeline identity is stamped on the result only when copying succeeded.
    if (result) result->timeline = timeline_as_found(timeline->get(), wanted);
    return result;
  });
}

}  // namespace corvane
