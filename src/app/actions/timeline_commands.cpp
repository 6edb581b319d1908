/*
 * Runs the timeline commands on Resolve: creating timelines from the current bin or from each of
 * its sub-bins, matching a timeline's resolution and video settings, and inheriting the project's
 * colour settings. The two per-timeline commands take their target from active_timeline_target,
 * keep Resolve's current timeline, run their step, bind the working timeline to the target, and
 * put the kept timeline back, appending the written-timeline and put-back notes to the status.
 * Status lines come from the status_text.h helpers, which leave out counts of 0.
 */
#include "app/actions/timeline_commands.h"

#include <utility>

#include "app/actions/resolve/working_timeline.h"
#include "app/actions/status_text.h"
#include "app/actions/timelines.h"
#include "resolve_control/color_inherit.h"
#include "util/text.h"

namespace corvane {

namespace {

// The text follows the workflow Resolve reported: ACES reports ODT and IDT, RCMv2 reports DRT
// keys, any other says it is neither; `written` goes right after the settings count.
std::string inherit_summary(const ColorInheritResult& r, const std::string& written) {
  std::string text = "Applied " + std::to_string(r.settings_applied) + " project color setting(s)" + written;
  switch (r.workflow) {
    case ColorWorkflow::Aces:
      // A found ODT that was not applied is reported as a warning rather than left out.
      if (r.odt_found) text += r.odt_applied != 0 ? ", ACES ODT applied" : ", warning: ACES ODT apply failed";
      if (r.idt_found) {
        text += ", IDT applied to " + std::to_string(r.idt_items_updated) + " media pool item(s)";
        // An IDT found but applied to no media pool item is flagged as a failure.
        if (r.idt_items_updated == 0) text += ", warning: IDT apply failed";
        append_count(text, ", warning: skipped ", r.extra_timeline_clips_skipped, " extra timeline clip(s)");
      } else {
        text += ", ACES mode active (IDT skipped; no project IDT found)";
      }
      break;
    case ColorWorkflow::Rcmv2:
      if (r.drt_found) {
        text += ", RCM DRT keys applied " + std::to_string(r.drt_keys_applied);
        if (r.drt_keys_applied == 0) text += ", warning: RCM DRT apply failed";
      } else {
        text += ", RCMv2 active (DRT skipped; no project DRT found)";
      }
      break;
    case ColorWorkflow::Other:
    case ColorWorkflow::Unknown:
      text += ", project color workflow is neither ACES nor RCMv2";
      break;
  }
  return text;
}

}  // namespace

// Entries that parse_resolution_text rejects are dropped, so a bad setting shortens the list
// rather than failing the command.
std::vector<Resolution> configured_output_resolutions(const App& app) {
  std::vector<Resolution> sizes;
  for (const std::string& text : app.video_output_resolutions) {
    if (std::optional<Resolution> size = parse_resolution_text(text)) sizes.push_back(*size);
  }
  return sizes;
}

// A blank or whitespace-only suffix falls back to "_graded"; otherwise the trimmed text is used,
// so "  _v2 " gives "_v2".
std::string created_timeline_suffix(const App& app) {
  const std::string_view suffix = trim(app.timeline_suffix);
  return suffix.empty() ? std::string("_graded") : std::string(suffix);
}

// In order: with a working EDL, its target (possibly an error); else the working identity, neither
// binding nor named in the status; else Resolve's current timeline by name. nullopt only when none
// of these gives one.
std::optional<Result<WriteTarget>> active_timeline_target(const App& app) {
  if (app.current_edl) return working_timeline_target(app);
  if (std::optional<TimelineIdentity> known = working_timeline_identity(app)) {
    return Result<WriteTarget>(WriteTarget{std::move(*known)});
  }
  if (!app.resolve_current_timeline) return std::nullopt;
  return Result<WriteTarget>(WriteTarget{TimelineIdentity{*app.resolve_current_timeline}});
}

Result<BinTimelinesResult> create_timelines_step(const App& app) {
  return create_timeline_from_current_bin(created_timeline_suffix(app), app.use_resolve_interlaced_timeline_handling);
}

Result<TimelineConformResult> match_resolution_step(const App& app, const TimelineIdentity& timeline) {
  return conform_timeline_settings(timeline, configured_output_resolutions(app), app.resolve_sdi_link_mode);
}

void auto_organise_bins(App& app) {
  Result<BinTimelinesResult> made =
      create_timelines_per_subbin(created_timeline_suffix(app), app.use_resolve_interlaced_timeline_handling);
  if (!made) {
    app.status = "Auto-organise bins failed: " + made.error().full();
    return;
  }
  // Only both counts at 0 reads as no sub-bins; sub-bins processed with nothing created still
  // report their counts.
  if (made->created == 0 && made->processed == 0) {
    app.status = "No sub-bins found in current bin";
    return;
  }
  (void)reload_resolve_timeline_list(app);
  std::string status = "Auto-organised: created " + std::to_string(made->created) + " timeline(s) from " +
                       std::to_string(made->processed) + " sub-bin(s)";
  append_count(status, ", renamed ", made->made_unique);
  append_count(status, ", ", made->failed, " failed");
  append_warnings(status, made->messages);
  app.status = std::move(status);
}

void create_timelines_from_bin(App& app) {
  Result<BinTimelinesResult> made = create_timelines_step(app);
  if (!made) {
    app.status = "Create timelines failed: " + made.error().full();
    return;
  }
  // Only processed is checked: clips processed with no timeline created still give the full
  // status.
  if (made->processed == 0) {
    app.status = "No clips found in current bin";
    return;
  }
  (void)reload_resolve_timeline_list(app);
  std::string status = "Created " + std::to_string(made->created) + " timeline(s) from " +
                       std::to_string(made->processed) + " clip(s)";
  append_count(status, ", renamed ", made->made_unique);
  append_count(status, ", failed ", made->failed);
  append_warnings(status, made->messages);
  app.status = std::move(status);
}

void match_timeline_resolution(App& app) {
  const std::optional<Result<WriteTarget>> target = active_timeline_target(app);
  if (!target) {
    app.status = "No active timeline selected";
    return;
  }
  if (!*target) {
    app.status = "Resolution/video settings match failed: " + target->error().full();
    return;
  }
  // The conform makes the timeline current, also when it fails part-way.
  const KeptTimeline kept = keep_current_timeline();
  Result<TimelineConformResult> matched = match_resolution_step(app, (*target)->timeline);
  if (!matched) {
    // put_back_after_failure adds nothing when Resolve's current timeline could not be read before
    // the run.
    app.status = "Resolution/video settings match failed: " + matched.error().full() + put_back_after_failure(kept);
    return;
  }
  // With reached false an unnamed target is never bound here; only a timeline known by name takes
  // the id its write found.
  bind_working_timeline(app, **target, false);
  const std::string put_back = put_back_current_timeline(kept);
  std::string status = "Matched timeline resolution to source media " + std::to_string(matched->width) + "x" +
                       std::to_string(matched->height) + " and synced video settings" +
                       written_note(**target, kept, matched->timeline);
  if (matched->output) {
    status += ", output sizing " + std::to_string(matched->output->width) + "x" + std::to_string(matched->output->height);
  }
  // The put-back note is read before the status is built but goes last, after the output sizing.
  app.status = std::move(status) + put_back;
}

void inherit_project_color_settings(App& app) {
  const std::optional<Result<WriteTarget>> target = active_timeline_target(app);
  if (!target) {
    app.status = "No active timeline selected";
    return;
  }
  if (!*target) {
    app.status = "Color settings inherit failed: " + target->error().full();
    return;
  }
  // The IDT step makes the timeline current for a moment; Resolve's own answer to the way back
  // is not reported, so the way back is made and confirmed here.
  const KeptTimeline kept = keep_current_timeline();
  Result<ColorInheritResult> inherited = inherit_color_settings_in_session((*target)->timeline);
  if (!inherited) {
    app.status = "Color settings inherit failed: " + inherited.error().full() + put_back_after_failure(kept);
    return;
  }
  // As in the resolution match, an EDL from a file is not bound by this command.
  bind_working_timeline(app, **target, false);
  const std::string written = written_note(**target, kept, inherited->timeline);
  // The put-back note follows the whole inherit summary, warnings included.
  app.status = inherit_summary(*inherited, written) + put_back_current_timeline(kept);
}

}  // namespace corvane
