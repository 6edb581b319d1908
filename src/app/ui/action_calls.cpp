// The program's ActionCalls. The entries marked "not wired" stand in for actions of the
// application-actions library that this build does not have yet; each says what the real
// action is, so wiring is one line per entry.
#include "app/ui/action_calls.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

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

// Not wired: the actions' IDT-batch applier (hooks record) reverts batches in Resolve.
Result<IdtBatchOutcome> idt_batches_unavailable(std::vector<IdtSwitchEvent>, bool) {
  return Error("IDT switches cannot be applied in Resolve from this build");
}

// The central views' ToggleClip and AssignToSet; the other variants belong to views this
// build does not draw.
void apply_selection_actions(App& app, Window&, const ViewActions& actions) {
  for (const ViewAction& action : actions) {
    if (const auto* toggle = std::get_if<ToggleClip>(&action)) {
      if (!app.selected_shots.erase(toggle->shot)) app.selected_shots.insert(toggle->shot);
    } else if (const auto* assign = std::get_if<AssignToSet>(&action)) {
      if (!app.selected_shots.contains(assign->shot)) app.selected_shots = {assign->shot};
      open_assign_set_dialog(app, {app.selected_shots.begin(), app.selected_shots.end()});
    }
  }
}

// Not wired: the actions' dispatch_command. Until then only the commands that need no action
// run here, in the dispatcher's order: the Import, Settings, update and About windows open and
// the window can be closed.
void dispatch_without_actions(App& app, Window& window, const MenuActions& menu) {
  if (menu.import_edl) {
    app.import_edl_path.reset();
    app.import_dialog_open = true;
  }
  if (menu.open_settings) app.settings_dialog_open = true;
  if (menu.check_updates) open_update_window(app.update_state);
  if (menu.show_about) app.about_state.about_open = true;
  if (menu.quit) window.close_main_window();
}

}  // namespace

ActionCalls default_action_calls() {
  ActionCalls calls;
  calls.start_timeline_poll_thread = [](Sender<TimelinePollMessage> sender) {
    start_detached(timeline_poll_worker, std::move(sender));
  };
  calls.poll_background_jobs = [](App&, Window&) {};  // not wired: poll_background_jobs
  calls.sync_resolve_groups = [](App&) {};            // not wired: sync_resolve_groups
  calls.undo = [](App& app) { undo(app, idt_batches_unavailable); };
  calls.redo = [](App& app) { redo(app, idt_batches_unavailable); };
  calls.dispatch_command = dispatch_without_actions;
  calls.apply_view_actions = apply_selection_actions;

  calls.start_resolve_pipeline = [](App&, StillSource) {};  // not wired: start_resolve_pipeline
  calls.recluster_sets = [](App& app) { recluster_sets(app); };

  calls.refresh_resolve_timelines = [](App&) {};                        // not wired
  calls.mark_current_as_primary = [](App&) {};                          // not wired
  calls.switch_resolve_timeline = [](App&, const std::string&) {};      // not wired

  calls.reload_resolve_timeline_list = [](App&) -> Result<std::size_t> {  // not wired
    return Error("the Resolve timeline list cannot be reloaded from this build");
  };
  calls.disable_bypass_reminder = [](App& app, bool flag) { disable_bypass_reminder(app, flag); };
  calls.import_edl_file = [](App&, const std::string&) -> Result<void> {  // not wired
    return Error("EDL import error: not available in this build");
  };
  // Not wired: delete_resolve_group (the delete, its status texts and the re-sync after it).
  calls.delete_resolve_group = [](App& app, const std::string&) {
    app.status = "Resolve group delete failed: not available in this build";
  };
  // Not wired: assign_resolve_group (the assignment, its status texts and the re-sync after it).
  calls.assign_resolve_group = [](App& app, const std::vector<std::uint64_t>&, const std::optional<std::string>&) {
    app.status = "Resolve group update failed: not available in this build";
  };
  calls.set_sdi_link = [](SdiLinkMode mode) { return set_sdi_link(mode); };
  return calls;
}

}  // namespace corvane
