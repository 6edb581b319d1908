/*
 * Builds and applies the camera workflow. The preview asks Resolve to analyse only the shots
 * missing from `app.source_inference_cache`, then groups the cached, unambiguous detections by the
 * lower-case transform label. Each group's transforms are ranked and turned into a
 * `CameraWorkflowEntry`; the entries are sorted by label and stored in `app.camera_workflow`,
 * stamped with the timeline generation, the event count and the analysed target. The apply checks
 * that stamp, writes each entry's IDT and optional clip colour through Resolve, and adds up
 * `ApplyCounts` and warnings. It then records the switches as one batch, closes the dialog and
 * resets the detections.
 */
#include "app/actions/resolve/camera_workflow.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/record_ranges.h"
#include "app/actions/resolve/idt_workflow.h"
#include "app/actions/resolve/working_timeline.h"
#include "resolve_control/clip_color.h"
#include "resolve_control/idt_switch.h"
#include "resolve_control/source_idt.h"
#include "resolve_control/timelines.h"
#include "util/text.h"

namespace corvane {

namespace {

// One camera while the preview gathers its shots.
struct CameraGroup {
  // The spelling of the first shot seen for this camera; the map key is its lower-case form, so
  // "Alexa" and "ALEXA" shots share one group and show as "Alexa" when that came first.
  std::string label;
  std::vector<std::uint64_t> shots;
  // The first detection label seen among the camera's shots; later labels do not replace it.
  std::optional<std::string> source;
  // Trimmed transform -> number of shots; its ranking picks the camera's IDT and, with two or more
  // entries, the "multiple detected transforms" warning.
  std::map<std::string, std::uint64_t> transform_counts;
  // Only compared with zero, to set the entry's `has_gopro`.
  std::uint64_t gopro_count = 0;
};

// The spans and clip names cover every event, not just `shots`, so the shot numbers index straight
// into them; `app.current_edl` must be loaded.
IdtSwapRequest request_for(const App& app, std::vector<std::uint64_t> shots, std::string idt,
                           const WriteTarget& target) {
  const EdlData& edl = *app.current_edl;
  return IdtSwapRequest{std::move(shots), record_spans_of(edl), edl.fps_num, edl.fps_den, std::move(idt),
                        target.timeline, clip_names_of(edl)};
}

// Case-insensitive substring test: "GoPro HERO9" matches on both words, and any label containing
// "hero" counts too.
bool mentions_gopro(const std::string& source) {
  const std::string lower = to_ascii_lower(source);
  return lower.find("gopro") != std::string::npos || lower.find("hero") != std::string::npos;
}

// Analyses the shots that have no detection yet, unless an earlier analysis failed; the
// timeline analysed when one ran. Another timeline in Resolve is said at once and not kept:
// opening the right one mends it. The detections are of that timeline's clips, so an analysis
// binds the working timeline as a write does.
Result<std::optional<WriteTarget>> fill_source_detections(App& app) {
  // A stored error stops any new analysis. The call still succeeds with no target, and the caller
  // reads the error from `source_inference_error`.
  if (app.source_inference_error) return std::optional<WriteTarget>();
  std::vector<std::uint64_t> missing;
  for (std::size_t i = 0; i < app.source_inference_cache.size(); ++i) {
    // Cache slot i belongs to shot i, so the empty slots give the shot numbers to analyse.
    if (!app.source_inference_cache[i]) missing.push_back(i);
  }
  // Nothing to analyse: no target, and the apply later falls back to `working_write_target`.
  if (missing.empty()) return std::optional<WriteTarget>();
  Result<WriteTarget> target = working_write_target(app);
  if (!target) return std::move(target).error();
  // Returned as an error and not stored, so the next preview tries again once the right timeline
  // is open.
  if (Result<void> shown = check_current_timeline(target->timeline); !shown) return std::move(shown).error();
  // An empty IDT, since the analysis only reads sources.
  Result<SourceAnalysisResult> analysed = run_source_analysis(request_for(app, std::move(missing), "", *target));
  if (!analysed) {
    // Kept until the detections are reset, so later previews fail at once without asking Resolve
    // again.
    app.source_inference_error = analysed.error().full();
    return std::optional<WriteTarget>();
  }
  // True when at least one row found its timeline item. That tells `bind_working_timeline` whether
  // the analysis reached any clip.
  const bool reached = std::any_of(analysed->rows.begin(), analysed->rows.end(), [](const ShotSourceDetection& row) {
    return row.status != "No matching timeline item for this shot";
  });
  bind_working_timeline(app, *target, reached);
  for (ShotSourceDetection& row : analysed->rows) {
    // Rows whose shot index lies past the cache are dropped.
    if (row.shot_index < app.source_inference_cache.size()) {
      const std::size_t at = static_cast<std::size_t>(row.shot_index);
      app.source_inference_cache[at] = std::move(row);
    }
  }
  // Replaces the notes of any earlier analysis with this run's messages.
  app.source_inference_notes = std::move(analysed->messages);
  app.source_inference_error.reset();
  return std::optional<WriteTarget>(std::move(target).value());
}

// The cached detections grouped by camera (letter case ignored); ambiguous shots become
// warnings, shots without a transform are left out.
std::map<std::string, CameraGroup> group_by_camera(const App& app, std::size_t events,
                                                   std::vector<std::string>& warnings) {
  std::map<std::string, CameraGroup> groups;
  // Bounded by both sizes, so a cache shorter than the EDL cannot be overrun.
  for (std::size_t i = 0; i < events && i < app.source_inference_cache.size(); ++i) {
    const std::optional<ShotSourceInfo>& info = app.source_inference_cache[i];
    if (!info) continue;
    if (info->ambiguous) {
      warnings.push_back("Shot #" + std::to_string(i + 1) + " '" + info->clip_name +
                         "' has ambiguous source inference and was skipped");
      continue;
    }
    // Shots without a usable transform are dropped with no warning, unlike ambiguous ones.
    if (!info->transform || is_blank(*info->transform)) continue;
    const std::string label = inference_transform_label(*info);
    CameraGroup& group = groups[to_ascii_lower(label)];
    if (group.label.empty()) group.label = label;
    if (!group.source && info->label) group.source = info->label;
    if (info->label && mentions_gopro(*info->label)) ++group.gopro_count;
    group.shots.push_back(i);
    // Keyed by the trimmed transform, so " LogC" and "LogC" count as one.
    group.transform_counts[std::string(trim(*info->transform))] += 1;
  }
  return groups;
}

// The camera's transforms, most frequent first, ties by name.
std::vector<std::pair<std::string, std::uint64_t>> ranked_transforms(const CameraGroup& group) {
  // Copying from the map gives name order. The stable sort by count, descending, keeps that order
  // among ties: {A:2, B:3, C:2} becomes B(3), A(2), C(2).
  std::vector<std::pair<std::string, std::uint64_t>> ranked(group.transform_counts.begin(), group.transform_counts.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return ranked;
}

// `ranked` is never empty here: a group exists only once a shot was added, and each shot adds a
// transform count. Target and detected IDT both start as the most frequent transform, and the
// apply writes `target_idt`.
CameraWorkflowEntry camera_entry(CameraGroup group, const std::vector<std::pair<std::string, std::uint64_t>>& ranked) {
  CameraWorkflowEntry entry;
  entry.label = std::move(group.label);
  entry.shots = std::move(group.shots);
  entry.target_idt = ranked.front().first;
  entry.source = std::move(group.source);
  entry.detected_idt = ranked.front().first;
  entry.has_gopro = group.gopro_count > 0;
  return entry;
}

// Totals over all cameras, for the status line.
struct ApplyCounts {
  std::uint64_t idt_applied = 0;
  std::uint64_t idt_skipped = 0;
  std::uint64_t unmatched = 0;
  std::uint64_t missing_idt = 0;
  std::uint64_t colors_applied = 0;
  std::uint64_t colors_failed = 0;
};

void apply_camera_idt(const App& app, const WriteTarget& target, const CameraWorkflowEntry& entry,
                      const std::string& idt, ApplyCounts& counts,
                      std::vector<IdtSwitchRecord>& records, std::vector<std::string>& warnings) {
  // A failure for one camera becomes a warning, and the loop goes on with the next camera.
  Result<IdtSwapResult> applied = apply_explicit_idt(request_for(app, entry.shots, idt, target));
  if (!applied) {
    warnings.push_back("Camera '" + entry.label + "' IDT apply failed: " + applied.error().full());
    return;
  }
  counts.idt_applied += applied->applied;
  counts.idt_skipped += applied->already_set;
  counts.unmatched += applied->no_timeline_item;
  counts.missing_idt += applied->no_media_pool_item;
  records.insert(records.end(), applied->records.begin(), applied->records.end());
  // Resolve's messages are prefixed with the camera label, so mixed cameras can be told apart in
  // the status.
  for (const std::string& warning : applied->messages) warnings.push_back(entry.label + ": " + warning);
}

void apply_camera_color(const App& app, const WriteTarget& target, const CameraWorkflowEntry& entry,
                        ApplyCounts& counts, std::vector<std::string>& warnings) {
  const EdlData& edl = *app.current_edl;
  // The colour is trimmed; a blank one is skipped with a warning instead of being sent to Resolve.
  const std::string color(trim(entry.clip_color));
  if (color.empty()) {
    warnings.push_back("Camera '" + entry.label + "' color apply skipped: color is empty");
    return;
  }
  Result<ClipColorResult> colored = apply_clip_color_to_selection(ClipColorRequest{
      entry.shots, record_spans_of(edl), edl.fps_num, edl.fps_den, color, target.timeline, clip_names_of(edl)});
  if (!colored) {
    warnings.push_back("Camera '" + entry.label + "' clip color apply failed: " + colored.error().full());
    return;
  }
  counts.colors_applied += colored->applied_count;
  counts.colors_failed += colored->failed_count;
  for (const std::string& warning : colored->notes) warnings.push_back(entry.label + ": " + warning);
}

}  // namespace

void preview_camera_workflow(App& app) {
  if (!app.current_edl) {
    app.status = "Current EDL not loaded";
    return;
  }
  const std::size_t events = app.current_edl->events.size();
  if (events == 0) {
    app.status = "No clips found in current EDL";
    return;
  }
  // The cache must have one slot per event. A changed event count clears it, so every shot is
  // analysed again.
  if (app.source_inference_cache.size() != events) reset_shot_detections(app, events);
  // Filling comes before the error check below, because the fill may itself set
  // `source_inference_error`.
  Result<std::optional<WriteTarget>> filled = fill_source_detections(app);
  if (!filled) {
    app.status = "Auto-source preview unavailable: " + filled.error().full();
    return;
  }
  // This covers both an analysis that just failed and an error kept from an earlier preview.
  if (app.source_inference_error) {
    app.status = "Auto-source preview unavailable: " + *app.source_inference_error;
    return;
  }

  CameraWorkflowState state;
  // Warnings for ambiguous shots go straight into the dialog state, so the apply repeats them.
  std::map<std::string, CameraGroup> groups = group_by_camera(app, events, state.warnings);
  if (groups.empty()) {
    app.status = "No non-ambiguous camera detections available for workflow";
    return;
  }
  for (auto& [key, group] : groups) {
    const auto ranked = ranked_transforms(group);
    state.entries.push_back(camera_entry(std::move(group), ranked));
    // One transform means no conflict to report. With B(3), A(2) the warning lists "B (3), A (2)".
    if (ranked.size() < 2) continue;
    std::string listed;
    for (const auto& [name, count] : ranked) {
      listed += (listed.empty() ? "" : ", ") + name + " (" + std::to_string(count) + ")";
    }
    state.warnings.push_back("Camera '" + state.entries.back().label + "' has multiple detected transforms: " + listed);
  }
  // The map is ordered by lower-case key, but entries are re-sorted by their shown label, byte for
  // byte: "Zeiss" sorts before "arri".
  std::stable_sort(state.entries.begin(), state.entries.end(),
                   [](const CameraWorkflowEntry& a, const CameraWorkflowEntry& b) { return a.label < b.label; });
  // The generation and event count let the apply detect a changed working timeline. The target is
  // empty when nothing needed analysing.
  state.generation = app.timeline_generation;
  state.event_count = events;
  state.target = std::move(filled).value();
  app.camera_workflow = std::move(state);
  app.status = "Camera workflow ready";
}

void apply_camera_workflow_choices(App& app, const Window& window) {
  if (!app.camera_workflow) {
    app.status = "Camera workflow is not open";
    return;
  }
  // Checked first: after New Job the preview is out of date whether or not an EDL is loaded.
  if (app.camera_workflow->generation != app.timeline_generation ||
      (app.current_edl && app.camera_workflow->event_count != app.current_edl->events.size())) {
    app.camera_workflow.reset();
    app.status = "Camera workflow is out of date; run the preview again";
    return;
  }
  if (!app.current_edl) {
    app.status = "Current EDL not loaded";
    return;
  }
  const CameraWorkflowState& state = *app.camera_workflow;
  // The timeline the preview analysed, else the working timeline's own. Each camera is its own
  // write: another timeline in Resolve stops the apply before the first, and the dialog stays
  // open for a try once the right one is open.
  Result<WriteTarget> chosen = state.target ? Result<WriteTarget>(*state.target) : working_write_target(app);
  if (!chosen) {
    app.status = "Camera workflow apply failed: " + chosen.error().full();
    return;
  }
  const WriteTarget target = std::move(chosen).value();
  if (Result<void> shown = check_current_timeline(target.timeline); !shown) {
    app.status = "Camera workflow apply failed: " + shown.error().full();
    return;
  }

  ApplyCounts counts;
  // The preview's warnings come first. `preview_warnings` marks where the apply's own begin, for
  // the status line below.
  std::vector<std::string> warnings = state.warnings;
  const std::size_t preview_warnings = warnings.size();
  std::vector<IdtSwitchRecord> records;
  for (const CameraWorkflowEntry& entry : state.entries) {
    // A camera with no shots is skipped without a warning.
    if (entry.shots.empty()) continue;
    const std::string idt(trim(entry.target_idt));
    if (idt.empty()) {
      warnings.push_back("Camera '" + entry.label + "' skipped: target IDT is empty");
      continue;
    }
    apply_camera_idt(app, target, entry, idt, counts, records, warnings);
    if (entry.apply_clip_color) apply_camera_color(app, target, entry, counts, warnings);
  }
  // Unmatched shots are left out of the test: the timeline is bound only if some shot found its
  // timeline item.
  bind_working_timeline(app, target, counts.idt_applied + counts.idt_skipped + counts.missing_idt > 0);
  // Every camera's switches become one batch, timed by the window's clock.
  record_idt_switch_batch(app, records, window.unix_time_ms());
  app.camera_workflow.reset();
  // The IDTs just changed, so every cached detection is cleared for the current shot count.
  reset_shot_detections(app, app.shot_count);

  std::string status = "Camera workflow applied" + target_note(target) + ": IDT " +
                       std::to_string(counts.idt_applied) + " (skipped " +
                       std::to_string(counts.idt_skipped) + ", unmatched " + std::to_string(counts.unmatched) +
                       ", missing IDT " + std::to_string(counts.missing_idt) + ")";
  // The colour part appears only when some colour was applied or failed.
  if (counts.colors_applied != 0 || counts.colors_failed != 0) {
    status += ", clip colors " + std::to_string(counts.colors_applied) + " (failed " +
              std::to_string(counts.colors_failed) + ")";
  }
  if (!warnings.empty()) {
    // The first problem of the apply, else of the preview.
    const std::string& first = warnings.size() > preview_warnings ? warnings[preview_warnings] : warnings.front();
    status += ", warnings " + std::to_string(warnings.size()) + ": " + first;
  }
  app.status = std::move(status);
}

}  // namespace corvane
