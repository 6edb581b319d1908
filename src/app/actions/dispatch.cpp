/*
 * Carries out one frame's menu command record. The job-file commands run here with their dialogs
 * and status texts, window-opening commands only set a flag, and the rest are handed to the action
 * that owns them. Commands that replace or reload the job first stop background grabs through
 * cancel_background_tasks, each with its own reason. A load or save makes the path the open job
 * and puts it at the head of the recent list only when it succeeds; a failure leaves job_path and
 * the recent list as they were.
 */
#include "app/actions/dispatch.h"

#include <filesystem>
#include <system_error>

#include "app/actions/hooks.h"
#include "app/actions/jobs.h"
#include "app/actions/progress.h"
#include "app/actions/synthetic_edl.h"
#include "app/actions/roundtrips.h"
#include "app/actions/timeline_commands.h"
#include "app/actions/timelines.h"
#include "app/actions/workflows.h"
#include "app/app_settings.h"
#include "app/persistence/job_file.h"
#include "app/sets.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace corvane {

namespace {

// On failure the status carries the full error chain, and job_path and the recent list stay as
// they were. On success, whatever job_load_notes holds after the load is appended to the status
// text.
void load_job_file(App& app, const std::string& path) {
  Result<void> loaded = load_job(app, path, action_hooks());
  if (!loaded) {
    app.status = "Load failed: " + loaded.error().full();
    return;
  }
  app.status = "Job loaded: " + utf8_lossy(path) + app.job_load_notes;
  push_recent_job(app, path);
  app.job_path = path;
}

void open_recent_job(App& app, const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status file = std::filesystem::status(path, error);
  // A recent entry whose status cannot be read, or whose file is gone, is dropped from the recent
  // list; in that case no background task is cancelled.
  if (error || !std::filesystem::exists(file)) {
    app.status = "Recent job missing: " + utf8_lossy(path);
    forget_recent_job(app, path);
    return;
  }
  cancel_background_tasks(app, "Stopped grabbing to load job");
  load_job_file(app, path);
}

// The save dialog's choice, with the job extension added to a name typed without any, so that
// Load Job's filtered dialog lists the file. The dialog asked only about the name typed: an
// existing file under the longer name is asked about here.
std::optional<std::string> choose_job_save_path(Window& window) {
  std::optional<std::string> chosen = window.save_file_dialog(job_file_filter(), "");
  // A cancelled dialog (nullopt), or a name that already has any extension, is returned exactly as
  // chosen.
  if (!chosen || path_extension(*chosen)) return chosen;
  std::string named = *chosen + ".corvanevelmora";
  std::error_code error;
  // With an error_code, std::filesystem::exists returns false when the check itself fails, so such
  // a name is returned without a replace question.
  if (std::filesystem::exists(named, error) && !window.confirm_replace(named)) return std::nullopt;
  return named;
}

}  // namespace

FileFilter job_file_filter() { return FileFilter{"Job file", {"corvanevelmora"}}; }

void save_job_file(App& app, const std::string& path) {
  const JobSnapshot snapshot = snapshot_job(app);
  Result<void> saved = save_project_file(path, snapshot);
  // The IDT history is written only once the project file has saved, and its result replaces
  // `saved`, so either failure reaches the one "Save failed" branch.
  if (saved) saved = save_idt_switch_history(path, app.idt_history, app.idt_history_kept);
  if (!saved) {
    app.status = "Save failed: " + saved.error().full();
    return;
  }
  app.status = "Job saved: " + utf8_lossy(path);
  push_recent_job(app, path);
  app.job_path = path;
}

// Each flag is tested on its own, so a record carrying several commands runs all of them in this
// call, in this order.
void dispatch_command(App& app, Window& window, const MenuActions& actions) {
  if (actions.undo) undo(app, action_hooks());
  if (actions.redo) redo(app, action_hooks());
  if (actions.import_edl) {
    cancel_background_tasks(app, "Stopped grabbing to open import");
    app.import_dialog_message.reset();
    app.import_edl_path.reset();  // reopening shows "Not selected" again
    app.import_dialog_open = true;
  }
  if (actions.new_job) {
    cancel_background_tasks(app, "Stopped grabbing to start new job");
    reset_for_new_job(app);
  }
  if (actions.save_job) {
    // With an open job, Save Job writes straight to its path without a dialog; only without one
    // does it ask, as Save As always does.
    if (app.job_path) {
      save_job_file(app, *app.job_path);
    } else if (std::optional<std::string> path = choose_job_save_path(window)) {
      save_job_file(app, *path);
    }
  }
  if (actions.save_job_as) {
    if (std::optional<std::string> path = choose_job_save_path(window)) save_job_file(app, *path);
  }
  if (actions.open_job) {
    // Grabs are stopped before the dialog opens, so they stay stopped even when the dialog is
    // cancelled.
    cancel_background_tasks(app, "Stopped grabbing to load job");
    if (std::optional<std::string> path = window.open_file_dialog(job_file_filter())) load_job_file(app, *path);
  }
  if (actions.recent_job) open_recent_job(app, *actions.recent_job);
  if (actions.open_settings) app.settings_dialog_open = true;
  if (actions.check_for_updates) open_update_window(app.update_state);
  if (actions.refresh_timelines) refresh_resolve_timelines(app);
  if (actions.export_perceptual_edl) write_synthetic_edl(app, window);
  if (actions.roundtrip_without_tc) roundtrip_without_perceptual_tc(app, window);
  if (actions.roundtrip_current) roundtrip_current_timeline(app);
  if (actions.match_resolution) match_timeline_resolution(app);
  if (actions.show_about) app.about_state.about_open = true;
  // Only the window close is requested here; any later flags in the same record still run.
  if (actions.quit) window.close_main_window();
  if (actions.inherit_color_settings) inherit_project_color_settings(app);
  if (actions.create_timelines) create_timelines_from_bin(app);
  if (actions.auto_organise) auto_organise_bins(app);
  if (actions.workflow) run_workflow(app, *actions.workflow);
}

}  // namespace corvane
