// The program's ActionCalls: the application actions, with the model's and the bridge's
// operations where the interface calls those directly. Entries marked "not wired" stand in for
// actions this build does not have yet.
#include "app/ui/action_calls.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/actions/compare.h"
#include "app/actions/dispatch.h"
#include "app/actions/exports.h"
#include "app/actions/grade_transfer.h"
#include "app/actions/hooks.h"
#include "app/actions/progress.h"
#include "app/actions/resolve/group_lookup.h"
#include "app/actions/resolve/camera_workflow.h"
#include "app/actions/resolve/group_matching.h"
#include "app/actions/resolve/group_suggestions.h"
#include "app/actions/resolve/idt_workflow.h"
#include "app/actions/timelines.h"
#include "app/actions/view_actions.h"
#include "app/app_settings.h"
#include "app/sets.h"
#include "resolve_control/hooks.h"

namespace corvane {
namespace {

// A worker thread that cannot be started leaves the program without its polls: fatal.
template <class F, class... Args>
void start_detached(F&& body, Args&&... args) {
  // std::thread's constructor throws std::system_error when the thread cannot start; the error is
  // printed to stderr and the process aborts.
  try {
    // Detached: nothing joins the thread, and the arguments are moved into it.
    std::thread(std::forward<F>(body), std::forward<Args>(args)...).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "Error: could not start a thread: %s\n", e.what());
    std::abort();
  }
}

}  // namespace

// Most entries are the action functions themselves. The lambdas adapt the others: they bind the
// hooks, drop return values, or turn an optional failure text into a Result.
ActionCalls default_action_calls() {
  ActionCalls calls;
  calls.start_timeline_poll_thread = [](Sender<TimelinePollMessage> sender) {
    // The poll thread takes ownership of the sender.
    start_detached(timeline_poll_worker, std::move(sender));
  };
  calls.poll_background_jobs = poll_background_jobs;
  calls.sync_resolve_groups = [](App& app) { sync_resolve_groups(app); };
  calls.refresh_resolve_groups = [](App& app) { refresh_resolve_groups(app); };
  // The hooks are fetched anew on each undo and redo call.
  calls.undo = [](App& app) { undo(app, action_hooks()); };
  calls.redo = [](App& app) { redo(app, action_hooks()); };
  calls.dispatch_command = dispatch_command;
  calls.apply_view_actions = [](App& app, Window& window, const ViewActions& a) { apply_view_actions(app, window, a); };

  calls.start_resolve_pipeline = start_resolve_pipeline;
  calls.recluster_sets = [](App& app) { recluster_sets(app); };

  calls.refresh_resolve_timelines = [](App& app) { refresh_resolve_timelines(app); };
  calls.mark_current_as_primary = mark_current_as_primary;
  calls.switch_resolve_timeline = [](App& app, const std::string& name, const std::optional<std::string>& uid) {
    switch_resolve_timeline(app, name, uid);
  };

  calls.reload_resolve_timeline_list = [](App& app) -> Result<std::size_t> {
    // A returned failure text becomes the error; otherwise the answer is the size of the timeline
    // list the reload just filled.
    if (auto failed = reload_resolve_timeline_list(app)) return Error(*failed);
    return app.resolve_timelines.size();
  };
  calls.disable_bypass_reminder = [](App& app, bool flag) { disable_bypass_reminder(app, flag); };
  calls.import_edl_file = [](App& app, const std::string& path) -> Result<void> {
    // Same shape for the import, with an empty success value.
    if (auto failed = import_edl_file(app, path)) return Error(*failed);
    return {};
  };
  calls.delete_resolve_group = [](App& app, const std::string& name) { delete_resolve_group(app, name); };
  calls.match_resolution_then_transfer = match_resolution_then_transfer;
  calls.transfer_grades = transfer_grades;
  // Forwards the mode and hands back set_sdi_link's result.
  calls.set_sdi_link = [](SdiLinkMode mode) { return set_sdi_link(mode); };
  calls.detect_rec709_shots = detect_rec709_shots;
  calls.apply_camera_workflow_choices = [](App& app, Window& window) { apply_camera_workflow_choices(app, window); };
  calls.assign_resolve_group_to_selection = assign_resolve_group_to_selection;
  calls.assign_resolve_group = assign_resolve_group;
  calls.match_groups_to_sets = match_groups_to_sets;

  calls.start_compare = start_compare;
  calls.build_group_overview = build_group_overview;
  calls.nearest_primary_candidates = nearest_primary_candidates;
  calls.candidates_within_threshold = candidates_within_threshold;
  calls.link_secondary_to_primary = link_secondary_to_primary;
  calls.mark_no_link = mark_no_link;
  calls.unlink_shots_in_view = unlink_shots_in_view;
  calls.prepare_grade_transfer = prepare_grade_transfer;
  calls.rename_resolve_group = [](App& app, const std::string& old_name, const std::string& new_name) {
    rename_resolve_group(app, old_name, new_name);
  };
  calls.locate_group_shots = locate_group_shots;
  calls.secondaries_by_primary = secondaries_by_primary;
  calls.nearest_linked_secondary = nearest_linked_secondary;
  calls.corresponding_working_shot = corresponding_working_shot;
  return calls;
}

}  // namespace corvane
