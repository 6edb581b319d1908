/*
 * Runs a workflow's steps against Resolve and turns their tallies into one status line.
 * `run_workflow` reads which steps the list holds, keeps Resolve's current timeline and hands off
 * to `run_steps`. That function creates timelines once, lists the bin and merges bin names with
 * created identities. It then matches resolution before inheriting colour settings on each target.
 * Every step feeds one shared `WorkflowRun`, so a failure is counted and its warning kept while
 * the run goes on. The put-back result is appended last.
 */
#include "app/actions/workflows.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/actions/resolve/working_timeline.h"
#include "app/actions/status_text.h"
#include "app/actions/timeline_commands.h"
#include "resolve_control/color_inherit.h"
#include "resolve_control/timelines.h"

namespace corvane {

namespace {

// One count per step call, so a create step plus match over two timelines makes three calls in
// all. Warnings can also come from calls counted as ok.
struct WorkflowRun {
  std::uint64_t ok = 0;
  std::uint64_t failed = 0;
  std::vector<std::string> warnings;
};

bool has_step(const WorkflowDef& workflow, WorkflowStep step) {
  return std::find(workflow.steps.begin(), workflow.steps.end(), step) != workflow.steps.end();
}

// Created timelines are remembered for the per-timeline steps, by the ids Resolve gave them.
std::vector<TimelineIdentity> run_create_step(const App& app, WorkflowRun& run) {
  Result<BinTimelinesResult> made = create_timelines_step(app);
  if (!made) {
    ++run.failed;
    run.warnings.push_back(made.error().full());
    return {};
  }
  ++run.ok;
  // The step as a whole succeeded but some timelines failed: it counts once as ok and warns with
  // the number that failed.
  if (made->failed != 0) run.warnings.push_back("Create timelines: " + std::to_string(made->failed) + " failed");
  return std::move(made->created_timelines);
}

void run_match_step(const App& app, const TimelineIdentity& target, WorkflowRun& run) {
  Result<TimelineConformResult> matched = match_resolution_step(app, target);
  if (!matched) {
    ++run.failed;
    run.warnings.push_back(target.name + ": " + matched.error().full());
    return;
  }
  ++run.ok;
}

void run_inherit_step(const TimelineIdentity& target, WorkflowRun& run) {
  Result<ColorInheritResult> inherited = inherit_color_settings_in_session(target);
  if (!inherited) {
    ++run.failed;
    run.warnings.push_back(target.name + ": " + inherited.error().full());
    return;
  }
  ++run.ok;
  // A success that changed nothing is still counted ok but warns, e.g. an ACES project whose IDT
  // was found yet updated zero media pool items.
  if (inherited->workflow == ColorWorkflow::Aces && inherited->idt_found && inherited->idt_items_updated == 0) {
    run.warnings.push_back(target.name + ": project IDT apply attempted but no media pool item was updated");
  } else if (inherited->workflow == ColorWorkflow::Rcmv2 && inherited->drt_found && inherited->drt_keys_applied == 0) {
    run.warnings.push_back(target.name + ": project RCM DRT apply attempted but no DRT key was updated");
  }
}

// The bin's timelines, then the created ones it does not list. The bin gives names only; a
// created one is found by the id Resolve gave it, also where the bin lists its name.
std::vector<TimelineIdentity> workflow_targets(const std::vector<std::string>& listed,
                                               const std::vector<TimelineIdentity>& created) {
  std::vector<TimelineIdentity> targets;
  const auto created_as = [&](const std::string& name) {
    return std::find_if(created.begin(), created.end(), [&](const TimelineIdentity& t) { return t.name == name; });
  };
  for (const std::string& name : listed) {
    const auto made = created_as(name);
    // A listed name that was just created keeps Resolve's id; any other listed name gets an
    // identity holding only its name.
    targets.push_back(made != created.end() ? *made : TimelineIdentity{name});
  }
  for (const TimelineIdentity& timeline : created) {
    if (std::find(listed.begin(), listed.end(), timeline.name) == listed.end()) targets.push_back(timeline);
  }
  return targets;
}

// The steps and the status they end with.
std::string run_steps(const App& app, const std::string& quoted, bool create, bool match, bool inherit) {
  WorkflowRun run;
  std::vector<TimelineIdentity> created;
  if (create) created = run_create_step(app, run);
  const bool per_timeline = match || inherit;
  std::vector<TimelineIdentity> targets;
  if (per_timeline) {
    Result<std::vector<std::string>> listed = list_bin_inventory();
    if (!listed) {
      std::string failed = quoted + " failed: " + listed.error().full();
      // When nothing was created the failure stands alone; otherwise the status notes the created
      // count together with the failure.
      if (created.empty()) return failed;
      return after_changes("Created " + std::to_string(created.size()) + " timeline(s)", std::move(failed));
    }
    targets = workflow_targets(*listed, created);
    // Only a per-timeline step reaches this check; a create-only run keeps `targets` empty, skips
    // the loop and reports "complete" without a count.
    if (targets.empty()) return "No timelines found in current bin";
  }
  for (const TimelineIdentity& target : targets) {
    if (match) run_match_step(app, target, run);
    if (inherit) run_inherit_step(target, run);
  }

  const std::string timelines = " (" + std::to_string(targets.size()) + " timelines)";
  std::string status;
  // E.g. create plus match over 2 timelines with one match failing gives "finished: 2 ok, 1 failed
  // (2 timelines)".
  if (run.failed != 0) {
    status = quoted + " finished: " + std::to_string(run.ok) + " ok, " + std::to_string(run.failed) + " failed" +
             (per_timeline ? timelines : "");
  } else {
    status = quoted + " complete" + (per_timeline ? " for " + std::to_string(targets.size()) + " timelines" : "");
  }
  // A step that warned is never reported as a clean run.
  append_warnings(status, run.warnings);
  return status;
}

}  // namespace

void run_workflow(App& app, const WorkflowDef& workflow) {
  const std::string quoted = "Workflow '" + workflow.name + "'";
  const bool create = has_step(workflow, WorkflowStep::CreateTimelinesFromCurrentBin);
  const bool match = has_step(workflow, WorkflowStep::MatchTimelineResolution);
  const bool inherit = has_step(workflow, WorkflowStep::InheritProjectColorSettings);
  // A workflow whose list holds none of the three known steps leaves Resolve untouched and keeps
  // no timeline.
  if (!create && !match && !inherit) {
    app.status = quoted + " has no steps";
    return;
  }
  // Creating and matching make each timeline current in turn: the user's comes back at the end.
  const KeptTimeline kept = keep_current_timeline();
  std::string status = run_steps(app, quoted, create, match, inherit);
  app.status = std::move(status) + put_back_current_timeline(kept);
}

}  // namespace corvane
