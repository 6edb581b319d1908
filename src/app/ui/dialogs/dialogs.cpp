/*
 * Draws every dialog the App marks as open, once per frame, and turns what each body reports back
 * into App state and actions. Dialogs held as an optional record (camera workflow, assign to set,
 * delete group, link shots, resolution mismatch) are moved out of the App for the frame and put
 * back only while they stay open. Assign to set and the dialogs going through show_held_dialog
 * also drop their record when timeline_generation changed during the frame. Flag-driven dialogs
 * (settings, reminder, no stills, Resolve not open, import) clear their flag once the body
 * confirms, and most open dialogs request a repaint each frame.
 */
#include "app/ui/dialogs/dialogs.h"

#include "app/ui/dialogs/assign_set_dialog.h"
#include "app/ui/dialogs/camera_workflow_dialog.h"
#include "app/ui/dialogs/link_shots_dialog.h"
#include "app/ui/dialogs/settings_dialog.h"
#include "app/ui/toolbar/toolbar.h"
#include "app/ui/widgets.h"

namespace corvane {
namespace {

// Fixed size fitted to the content, no collapse, and no position written to the ImGui settings
// file.
constexpr ImGuiWindowFlags kDialogFlags =
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
constexpr float kTextWidth = 480.0f;

// Opens the dialog's window, first shown centred in the program window; `open`, when given,
// gives it a close button in its title bar.
bool begin_dialog(const char* title, bool* open = nullptr) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // Pivot (0.5, 0.5) centres the window on the viewport the first time only; after that, where the
  // user moved it is kept.
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
  // Callers call ImGui::End whatever this returns, matching ImGui's Begin/End pairing.
  return ImGui::Begin(title, open, kDialogFlags);
}

void wrapped(std::string_view s) {
  // The wrap position is relative to the current cursor, so wrapped text is at most 480 px wide
  // wherever it starts.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kTextWidth);
  ui::text(s);
  ImGui::PopTextWrapPos();
}

void show_settings(App& app, UiContext& ui) {
  if (!app.settings_dialog_open) return;
  bool open = true;
  bool close_requested = false;
  if (begin_dialog("Settings", &open)) show_settings_dialog(app, ui, close_requested);
  ImGui::End();
  // Closing by the title-bar button (open becomes false) or by the body's request both clear the
  // flag.
  app.settings_dialog_open = !close_requested && open;
}

// Resizable, with a close button that drops the record. Apply hands the record back to the
// App before the action runs, which closes the dialog once it has applied and leaves it open
// when it cannot.
void show_camera_workflow(App& app, UiContext& ui) {
  if (!app.camera_workflow) return;
  // The record is moved out and the App's copy reset, so the App holds none while the body edits
  // it.
  CameraWorkflowState state = std::move(*app.camera_workflow);
  app.camera_workflow.reset();
  bool open = true;
  bool apply = false;
  bool close = false;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(kCameraWorkflowWidth, kCameraWorkflowHeight), ImGuiCond_FirstUseEver);
  if (ImGui::Begin("Camera Workflow", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    camera_workflow_dialog(state.entries, state.warnings, apply, close, ui.fonts);
  }
  ImGui::End();
  // The title-bar close button counts as Cancel: the record is dropped.
  if (!open) close = true;
  if (apply) {
    // Put back before the action runs so the action finds the edited choices in
    // app.camera_workflow.
    app.camera_workflow = std::move(state);
    ui.actions.apply_camera_workflow_choices(app, ui.window);
  } else if (!close) {
    app.camera_workflow = std::move(state);
  }
}

// Anchored by its top-right corner below the program window's, at its default size; it cannot
// be moved.
void show_assign_set(App& app, UiContext& ui) {
  if (!app.assign_set_dialog) return;
  AssignSetState state = std::move(*app.assign_set_dialog);
  app.assign_set_dialog.reset();
  bool done = false;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // ImGuiCond_Always re-applies the position and size every frame, so the window tracks the
  // program window and cannot be moved or resized.
  ImGui::SetNextWindowPos(assign_set_anchor(viewport->Pos, viewport->Size), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(kAssignSetWidth, kAssignSetHeight), ImGuiCond_Always);
  constexpr ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
  // Taken before the body runs; if the body replaced the timelines, the record is not restored.
  const std::uint64_t generation = app.timeline_generation;
  if (ImGui::Begin("Assign to set", nullptr, flags)) assign_to_set_dialog(state, app, ui, done);
  ImGui::End();
  if (!done && app.timeline_generation == generation) app.assign_set_dialog = std::move(state);
  // Repaints are requested every frame the dialog is shown, so it keeps redrawing even without
  // input.
  ui.window.request_repaint();
}

// A dialog whose state the App holds while it is open. The state is taken out for the frame,
// so the body may open another dialog or reset the App, and put back unless the body is done
// or has replaced the timelines the state was made for.
template <class State, class Body>
void show_held_dialog(const App& app, std::optional<State>& held, const char* title, Body&& body) {
  if (!held) return;
  State state = std::move(*held);
  // The held slot is empty while the body runs.
  held.reset();
  const std::uint64_t generation = app.timeline_generation;
  bool done = false;
  // begin_dialog without an open flag, so these dialogs have no title-bar close button and close
  // only through `done`.
  if (begin_dialog(title)) body(state, done);
  ImGui::End();
  if (!done && app.timeline_generation == generation) held = std::move(state);
}

void show_delete_group(App& app, UiContext& ui) {
  show_held_dialog(app, app.group_to_delete, "Delete Resolve group?",
                   [&](std::string& name, bool& done) { delete_group_dialog(name, done, app, ui); });
}

void show_link_shots(App& app, UiContext& ui) {
  // Checked here as well, so that no repaint is requested while the dialog is closed.
  if (!app.link_shots_state) return;
  show_held_dialog(app, app.link_shots_state, "Link shots",
                   [&](LinkShotsState& state, bool& done) { link_shots_dialog(state, app, ui, done); });
  ui.window.request_repaint();
}

void show_resolution_mismatch(App& app, UiContext& ui) {
  if (!app.resolution_mismatch) return;
  show_held_dialog(app, app.resolution_mismatch, "Timeline Resolution Mismatch",
                   [&](ResolutionMismatchState& state, bool& done) {
                     resolution_mismatch_dialog(state, app, ui, done);
                   });
  ui.window.request_repaint();
}

void show_reminder(App& app, UiContext& ui) {
  if (!app.reminder_dialog_open) return;
  bool confirmed = false;
  if (begin_dialog("Reminder")) reminder_dialog(app.reminder_do_not_show_again, confirmed);
  ImGui::End();
  if (confirmed) {
    // std::exchange takes the pending source and leaves none, so the pipeline starts at most once
    // per confirmation.
    std::optional<StillSource> pending = std::exchange(app.reminder_still_source, std::nullopt);
    if (app.reminder_do_not_show_again) ui.actions.disable_bypass_reminder(app, true);
    app.reminder_dialog_open = false;
    // Reset so the checkbox starts unticked the next time the reminder opens.
    app.reminder_do_not_show_again = false;
    // Started only when the reminder was opened with a still source waiting.
    if (pending) ui.actions.start_resolve_pipeline(app, *pending);
  }
  ui.window.request_repaint();
}

void show_no_stills(App& app, UiContext& ui) {
  if (!app.no_stills_dialog_open) return;
  bool confirmed = false;
  if (begin_dialog("No stills found")) no_stills_dialog(app, ui, confirmed);
  ImGui::End();
  if (confirmed) {
    // Records which timeline has been asked about; the dialog closes after either button.
    app.no_stills_prompted_for = app.no_stills_timeline;
    app.no_stills_dialog_open = false;
  }
  ui.window.request_repaint();
}

void show_resolve_not_open(App& app, UiContext& ui) {
  if (!app.resolve_not_open_dialog_open) return;
  bool confirmed = false;
  if (begin_dialog("Resolve not Open")) resolve_not_open_dialog(app, ui, confirmed);
  ImGui::End();
  if (confirmed) app.resolve_not_open_dialog_open = false;
  ui.window.request_repaint();
}

void show_import(App& app, UiContext& ui) {
  if (!app.import_dialog_open) return;
  bool confirmed = false;
  if (begin_dialog("Import")) import_dialog(app, ui, confirmed);
  ImGui::End();
  if (confirmed) app.import_dialog_open = false;
}

}  // namespace

std::string no_stills_text(const std::optional<std::string>& timeline) {
  // Without a timeline name, the text says "this timeline" in both places.
  const std::string name = timeline ? *timeline : std::string("this timeline");
  return "No stills are available for '" + name + "'. Grab stills now?\n\nBefore grabbing stills for '" + name +
         "', make sure all items are on a single track and grades are bypassed for best results.";
}

void reminder_dialog(bool& do_not_show_again, bool& confirmed) {
  wrapped("Before grabbing stills, make sure grades are bypassed in Resolve and all items are on one track.");
  ui::space(6.0f);
  ImGui::Checkbox("Do not show again", &do_not_show_again);
  ui::space(6.0f);
  if (ImGui::Button("OK")) confirmed = true;
}

void no_stills_dialog(App& app, UiContext& ui, bool& confirmed) {
  wrapped(no_stills_text(app.no_stills_timeline));
  ui::space(6.0f);
  if (ImGui::Button("Grab stills")) {
    grab_or_remind(app, ui);
    confirmed = true;
  }
  ImGui::SameLine();
  if (ImGui::Button("Not now")) confirmed = true;
}

void resolve_not_open_dialog(App& app, UiContext& ui, bool& confirmed) {
  ui::text("DaVinci Resolve was not detected on startup.");
  ui::text("Open Resolve, then click Refresh below.");
  ui::space(6.0f);
  // The && means the reload runs only on a click, and the dialog closes only when the reload
  // reports success; otherwise it stays open.
  if (ImGui::Button("Refresh") && ui.actions.reload_resolve_timeline_list(app)) confirmed = true;
  ImGui::SameLine();
  if (ImGui::Button("Close")) confirmed = true;
}

void delete_group_dialog(const std::string& name, bool& done, App& app, UiContext& ui) {
  ui::text("Delete Resolve group '" + name + "' and remove it from all clips?");
  // Both buttons close the dialog; only Delete calls the action.
  if (ImGui::Button("Cancel")) done = true;
  ImGui::SameLine();
  if (ImGui::Button("Delete")) {
    ui.actions.delete_resolve_group(app, name);
    done = true;
  }
}

void show_dialogs(App& app, UiContext& ui) {
  // Each show_ function returns at once when its dialog is closed, so all of them are called every
  // frame.
  show_settings(app, ui);
  show_camera_workflow(app, ui);
  show_assign_set(app, ui);
  show_delete_group(app, ui);
  show_link_shots(app, ui);
  show_resolution_mismatch(app, ui);
  show_reminder(app, ui);
  show_no_stills(app, ui);
  show_resolve_not_open(app, ui);
  show_import(app, ui);
}

}  // namespace corvane
