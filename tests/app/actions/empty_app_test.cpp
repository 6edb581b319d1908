// Every action of these commands that the interface starts, run on an empty App: each says
// why it cannot run (or, for those that ask Resolve first, that Resolve did not answer) and
// changes nothing else of the App.
#include <gtest/gtest.h>

#include <functional>

#include "action_fixtures.h"
#include "app/actions/dispatch.h"
#include "app/actions/jobs.h"
#include "app/actions/resolve/camera_workflow.h"
#include "app/actions/resolve/idt_workflow.h"
#include "app/actions/view_actions.h"
#include "fake_resolve.h"
#include "util/env.h"

namespace corvane {
namespace {

using test::RecordingWindow;

// What an action could touch beyond the status line.
struct AppState {
  // Everything snapshot_job captures, so any change to the saved job shows up here.
  JobSnapshot job;
  std::vector<UndoEntry> undo_stack;
  std::vector<UndoEntry> redo_stack;
  std::vector<IdtSwitchEvent> idt_history;
  std::uint64_t next_idt_batch_id = 0;
  std::vector<std::optional<bool>> rec709_flags;
  std::set<std::uint64_t> selected_shots;
  std::vector<std::optional<ShotSourceInfo>> source_inference_cache;
  std::optional<std::string> source_inference_error;
  // The dialogs and the sync channel are compared only by whether they are open, taken from
  // has_value.
  bool camera_workflow = false;
  bool assign_set_dialog = false;
  std::vector<std::string> resolve_timelines;
  bool group_sync_started = false;
  std::optional<std::string> job_path;
  // Defaulted equality compares every field, so the loop below catches a change to any of them.
  friend bool operator==(const AppState&, const AppState&) = default;
};

// Reads the App's fields into an AppState in the declared field order.
AppState state_of(const App& app) {
  return AppState{snapshot_job(app),        app.undo_stack,
                  app.redo_stack,           app.idt_history,
                  app.next_idt_batch_id,    app.rec709_flags,
                  app.selected_shots,       app.source_inference_cache,
                  app.source_inference_error, app.camera_workflow.has_value(),
                  app.assign_set_dialog.has_value(), app.resolve_timelines,
                  app.group_sync_rx.has_value(), app.job_path};
}

// A command set with only the one flag turned on.
MenuActions menu(bool MenuActions::*flag) {
  MenuActions actions;
  actions.*flag = true;
  return actions;
}

// A command set carrying one workflow named W with the given steps.
MenuActions workflow(std::vector<WorkflowStep> steps) {
  MenuActions actions;
  actions.workflow = WorkflowDef{"W", std::move(steps)};
  return actions;
}

TEST(EmptyApp, EveryActionSaysWhyAndChangesNothingElse) {
  test::TempDir dir;
  // APPDATA points inside a temporary directory for this whole test.
  env_set("APPDATA", dir.path().string());
  test::FakeResolve fake("basic");
  // Resolve answers nothing while a modal window is open.
  fake.exec("fake.world.modal = True");
  RecordingWindow window;
  // Makes an action that switches the App to the given view and then applies one view action
  // there.
  const auto view = [&](ViewMode mode, ViewAction action) {
    return [mode, action, &window](App& app) {
      app.view_mode = mode;
      apply_view_actions(app, window, {action});
    };
  };
  // Makes an action that dispatches one set of menu commands through the recording window.
  const auto command = [&](MenuActions actions) {
    return [actions, &window](App& app) { dispatch_command(app, window, actions); };
  };
  // An expected status of "before" means the action must not change even the status line.
  const struct {
    const char* name;
    std::function<void(App&)> action;
    std::string status;  // the whole text, or its head when it ends in ": "
  } cases[] = {
      {"Apply REC 709", view(ViewMode::IdtColourManagement, ApplyRec709{{0}}), "Current EDL not loaded"},
      {"Auto-source IDT", view(ViewMode::IdtColourManagement, ApplyAutoSource{{0}}), "Current EDL not loaded"},
      {"Camera Workflow", view(ViewMode::IdtColourManagement, OpenCameraWorkflow{}), "Current EDL not loaded"},
      {"REC 709 Add", view(ViewMode::IdtColourManagement, SetRec709Include{0, true}), "before"},
      {"REC 709 detection", [](App& app) { detect_rec709_shots(app); }, "before"},
      {"camera dialog Apply", [&](App& app) { apply_camera_workflow_choices(app, window); }, "Camera workflow is not open"},
      {"Assign selected -> Resolve", [](App& app) { assign_resolve_group_to_selection(app, "Day"); }, "No clips selected"},
      {"Remove selected", [](App& app) { assign_resolve_group_to_selection(app, std::nullopt); }, "No clips selected"},
      {"a gesture's group", [](App& app) { assign_resolve_group(app, {0}, "Day"); }, "Current EDL not loaded"},
      {"RoundTrip Without Perceptual Source TC", command(menu(&MenuActions::roundtrip_without_tc)), "Import EDL first"},
      {"Match timeline resolution", command(menu(&MenuActions::match_resolution)), "No active timeline selected"},
      {"Inherit project color settings", command(menu(&MenuActions::inherit_color_settings)),
       "No active timeline selected"},
      {"a workflow without steps", command(workflow({WorkflowStep::Unknown})), "Workflow 'W' has no steps"},
      {"Roundtrip current timeline", command(menu(&MenuActions::roundtrip_current)),
       "Export from Resolve failed: "},
      {"Create timelines from current bin", command(menu(&MenuActions::create_timelines)),
       "Create timelines failed: "},
      {"Auto-organise bins", command(menu(&MenuActions::auto_organise)), "Auto-organise bins failed: "},
      {"a workflow", command(workflow({WorkflowStep::MatchTimelineResolution})), "Workflow 'W' failed: "},
  };
  // Each case gets a fresh App with a marked status, and its state is taken before the action
  // runs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    app.status = "before";
    const AppState before = state_of(app);
    c.action(app);
    if (c.status.ends_with(": ")) {
      // rfind from position 0 can only match at the start, so this is a prefix check for the
      // failures that quote an error after the colon.
      EXPECT_EQ(app.status.rfind(c.status, 0), 0u) << app.status;
    } else {
      EXPECT_EQ(app.status, c.status);
    }
    // Beyond the status line, nothing captured in AppState may differ.
    EXPECT_TRUE(state_of(app) == before);
  }
}

}  // namespace
}  // namespace corvane
