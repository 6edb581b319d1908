// The program's ActionCalls: the application actions, with the model's and the bridge's
// operations where the interface calls those directly. Entries marked "not wired" stand in for
// actions this build does not have yet.
#include "app/ui/action_calls.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/actions/dispatch.h"
#include "app/actions/exports.h"
#include "app/actions/hooks.h"
#include "app/actions/progress.h"
#include "app/actions/resolve/group_matching.h"
#include "app/actions/timelines.h"
#include "app/app_settings.h"
#include "app/sets.h"
#include "resolve_control/hooks.h"

namespace corvane {
namespace {

// A worker thread that cannot be started leaves the program without its polls: fatal.
template <class F, class... Args>
void start_detached(F&& body, Args&&... args) {
  try {
    std::thread(std::forward<F>(body), std::forward<Args>(args)...).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "Error: could not start a thread: %s\n", e.what());
    std::abort();
  }
}

// The central views' clicks. The IDT view's are not wired yet: set_rec709_include,
// apply_rec709_to_shots, apply_auto_source_to_shots and preview_camera_workflow.
void apply_view_actions(App& app, Window&, const ViewActions& actions) {
  for (const ViewAction& action : actions) {
    if (const auto* toggle = std::get_if<ToggleSelection>(&action)) {
      if (!app.selected_shots.erase(toggle->shot)) app.selected_shots.insert(toggle->shot);
    } else if (const auto* assign = std::get_if<AssignToSet>(&action)) {
      if (!app.selected_shots.contains(assign->shot)) app.selected_shots = {assign->shot};
      open_assign_set_dialog(app, {app.selected_shots.begin(), app.selected_shots.end()});
    } else if (std::holds_alternative<ApplyRec709>(action)) {
      app.status = "Rec.709 IDT apply failed: not available in this build";
    } else if (std::holds_alternative<ApplyAutoSource>(action)) {
      app.status = "Auto-source IDT apply failed: not available in this build";
    } else if (std::holds_alternative<OpenCameraWorkflow>(action)) {
      app.status = "Auto-source preview unavailable: not available in this build";
    }
  }
}

}  // namespace

ActionCalls default_action_calls() {
  ActionCalls calls;
  calls.start_timeline_poll_thread = [](Sender<TimelinePollMessage> sender) {
    start_detached(timeline_poll_worker, std::move(sender));
  };
  calls.poll_background_jobs = poll_background_jobs;
  calls.sync_resolve_groups = [](App& app) { sync_resolve_groups(app); };
  calls.undo = [](App& app) { undo(app, action_hooks()); };
  calls.redo = [](App& app) { redo(app, action_hooks()); };
  calls.dispatch_command = dispatch_command;
  calls.apply_view_actions = apply_view_actions;
  calls.detect_rec709_shots = [](App&) {};  // not wired: detect_rec709_shots

  calls.start_resolve_pipeline = start_resolve_pipeline;
  calls.recluster_sets = [](App& app) { recluster_sets(app); };

  calls.refresh_resolve_timelines = [](App& app) { refresh_resolve_timelines(app); };
  calls.mark_current_as_primary = [](App&) {};                          // not wired
  calls.switch_resolve_timeline = [](App&, const std::string&) {};      // not wired

  calls.reload_resolve_timeline_list = [](App& app) -> Result<std::size_t> {
    if (auto failed = reload_resolve_timeline_list(app)) return Error(*failed);
    return app.resolve_timelines.size();
  };
  calls.disable_bypass_reminder = [](App& app, bool flag) { disable_bypass_reminder(app, flag); };
  calls.import_edl_file = [](App& app, const std::string& path) -> Result<void> {
    if (auto failed = import_edl_file(app, path)) return Error(*failed);
    return {};
  };
  calls.delete_resolve_group = [](App& app, const std::string& name) { delete_resolve_group(app, name); };
  // Not wired: assign_resolve_group (the assignment, its status texts and the re-sync after it).
  calls.assign_resolve_group = [](App& app, const std::vector<std::uint64_t>&, const std::optional<std::string>&) {
    app.status = "Resolve group update failed: not available in this build";
  };
  // Not wired: apply_camera_workflow_choices, match_resolution_then_transfer, transfer_grades.
  calls.apply_camera_workflow_choices = [](App& app) {
    app.status = "Camera workflow apply failed: not available in this build";
  };
  calls.match_resolution_then_transfer = [](App&, ResolutionMismatchState& state) {
    state.error = "Resolution update failed: not available in this build";
    return false;
  };
  calls.transfer_grades = [](App& app) { app.status = "Grade transfer failed: not available in this build"; };
  calls.set_sdi_link = [](SdiLinkMode mode) { return set_sdi_link(mode); };
  return calls;
}

}  // namespace corvane
