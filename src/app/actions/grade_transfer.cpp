#include "app/actions/grade_transfer.h"

#include <algorithm>
#include <optional>
#include <string>

#include "app/actions/compare.h"
#include "app/actions/record_ranges.h"
#include "app/actions/status_text.h"
#include "app/actions/resolve/group_matching.h"
#include "app/actions/resolve/working_timeline.h"
#include "resolve_control/grade_copy.h"
#include "resolve_control/hooks.h"
#include "resolve_control/import_summary.h"
#include "resolve_control/timelines.h"
#include "util/text.h"

namespace corvane {

namespace {

// The Resolve timeline whose size the working one is checked against: the Primary when the
// working name is a decorated form of its name (found by its id when the job holds one, else
// when the list holds its name), else the shortest listed name that decorates the working one
// (the first of equal length), found by that name.
std::optional<TimelineIdentity> related_timeline(const std::vector<std::string>& names, const std::string& current,
                                                 const std::string& primary_name, const TimelineIdentity& primary) {
  const bool listed = std::find(names.begin(), names.end(), primary_name) != names.end();
  if ((primary.unique_id || listed) && names_match_loosely(current, primary_name)) return primary;
  std::optional<std::string> best;
  for (const std::string& name : names) {
    if (name == current || !names_match_loosely(name, current)) continue;
    if (!best || name.size() < best->size()) best = name;
  }
  if (!best) return std::nullopt;
  return TimelineIdentity{std::move(*best)};
}

// The timeline the grades come from: the Primary's, which is the write's own target when the
// Primary is the working timeline.
Result<TimelineIdentity> grade_source(const App& app, const WriteTarget& target) {
  if (app.primary_slot_id && app.primary_slot_id == app.current_slot_id) return target.timeline;
  if (std::optional<TimelineIdentity> primary = primary_timeline_identity(app)) return std::move(*primary);
  return Error("the Primary '" + escape_control_characters(*app.primary_name) +
               "' is an EDL from a file that names no Resolve timeline yet");
}

// "Primary timeline not set", "Current timeline not set": false with the first that applies.
bool timeline_names_set(App& app) {
  if (!app.primary_name) {
    app.status = "Primary timeline not set";
    return false;
  }
  if (!app.current_name) {
    app.status = "Current timeline not set";
    return false;
  }
  return true;
}

std::string transfer_status(const GradeCopyReport& report, const std::string& target_note) {
  std::string status = "Transferred grades: " + std::to_string(report.grades_applied) + " applied" + target_note;
  if (report.groups_set != 0 || report.groups_cleared != 0) {
    status += ", groups set " + std::to_string(report.groups_set) + " / cleared " + std::to_string(report.groups_cleared);
  }
  const std::pair<const char*, std::uint64_t> counts[] = {
      {", grouped skipped ", report.grouped_skipped}, {", IDTs ", report.idts_applied},
      {", unmatched ", report.unmatched},             {", missing primary ", report.missing_primary},
      {", missing current ", report.missing_current}};
  for (const auto& [label, count] : counts) {
    if (count != 0) status += label + std::to_string(count);
  }
  append_warnings(status, report.notes);
  return status;
}

}  // namespace

// Both timelines are read where the transfer finds them: by id when the job holds one. What
// cannot be read goes on to the transfer, which says why it cannot write.
void prepare_grade_transfer(App& app) {
  if (!timeline_names_set(app)) return;
  if (app.resolution_mismatch || !app.current_edl) return transfer_grades(app);
  Result<WriteTarget> working = working_write_target(app);
  if (!working) return transfer_grades(app);
  Result<TimelineIdentity> source = grade_source(app, *working);
  if (!source) return transfer_grades(app);
  Result<std::vector<std::string>> names = list_timeline_names();
  if (!names) return transfer_grades(app);
  const std::optional<TimelineIdentity> related =
      related_timeline(*names, *app.current_name, *app.primary_name, *source);
  if (!related) return transfer_grades(app);
  Result<FoundTimelineSettings> current = named_timeline_settings(working->timeline);
  if (!current || !current->settings.width || !current->settings.height) return transfer_grades(app);
  Result<FoundTimelineSettings> target = named_timeline_settings(*related);
  if (!target || !target->settings.width || !target->settings.height) return transfer_grades(app);
  const TimelineSettings& here = current->settings;
  const TimelineSettings& there = target->settings;
  if (*here.width == *there.width && *here.height == *there.height) return transfer_grades(app);
  // The dialog names both as Resolve calls them now; the resize still finds the working one as
  // the transfer does.
  app.resolution_mismatch =
      ResolutionMismatchState{current->timeline.name, target->timeline.name, std::nullopt,  *here.width,
                              *here.height,           *there.width,          *there.height, working->timeline};
}

bool match_resolution_then_transfer(App& app, ResolutionMismatchState& state) {
  Result<TimelineIdentity> resized =
      set_named_timeline_resolution(state.current_timeline, state.target_width, state.target_height);
  if (!resized) {
    state.error = "Resolution update failed: " + resized.error().full();
    return false;
  }
  const std::string matched = "Matched '" + escape_control_characters(resized->name) + "' to " +
                              std::to_string(state.target_width) + "x" + std::to_string(state.target_height);
  app.status = matched;
  transfer_grades(app);
  app.status = after_changes(matched, std::move(app.status));
  return true;
}

void transfer_grades(App& app) {
  if (!timeline_names_set(app)) return;
  if (!app.current_edl) {
    app.status = "Current EDL not loaded";
    return;
  }
  if (!app.primary_edl) {
    app.status = "Primary EDL not loaded";
    return;
  }
  if (!matches_complete(app)) {
    start_compare(app);
    if (app.auto_matches.empty()) {
      app.status = "No perceptual matches computed";
      return;
    }
  }
  const EdlData& primary = *app.primary_edl;
  const EdlData& current = *app.current_edl;
  Result<WriteTarget> target = working_write_target(app);
  if (!target) {
    app.status = "Grade transfer failed: " + target.error().full();
    return;
  }
  Result<TimelineIdentity> source = grade_source(app, *target);
  if (!source) {
    app.status = "Grade transfer failed: " + source.error().full();
    return;
  }
  // The copy makes the working timeline current for its group steps; Resolve's own answer to
  // the way back is not reported, so the way back is made and confirmed here.
  const KeptTimeline kept = keep_current_timeline();
  Result<GradeCopyReport> report = copy_grades_session(GradeCopyRequest{
      source->name, target->timeline.name, record_spans_of(primary), primary.fps_num, primary.fps_den,
      record_spans_of(current), current.fps_num, current.fps_den, app.auto_matches, app.protect_grouped_shots,
      clip_names_of(primary), clip_names_of(current), source->unique_id, target->timeline.unique_id});
  if (!report) {
    app.status = "Grade transfer failed: " + report.error().full() + put_back_after_failure(kept);
    return;
  }
  bind_working_timeline(app, *target, report->grades_applied + report->grouped_skipped > 0);
  std::string status = transfer_status(*report, written_note(*target, kept, report->current_timeline));
  if (report->stopped) status = after_changes(status, "Grade transfer failed: " + *report->stopped);
  app.status = std::move(status) + put_back_current_timeline(kept);
  sync_resolve_groups(app);
}

}  // namespace corvane
