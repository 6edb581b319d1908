// The IDT applies, the camera workflow and the colour-group assignment against the stand-in
// Resolve: what Resolve ends up playing, the batch saved into the job file, undo, and the
// status texts.
#include <gtest/gtest.h>

#include "action_fixtures.h"
#include "app/actions/dispatch.h"
#include "app/actions/hooks.h"
#include "app/actions/jobs.h"
#include "app/actions/resolve/camera_workflow.h"
#include "app/actions/resolve/idt_workflow.h"
#include "app/actions/timelines.h"
#include "app/actions/view_actions.h"
#include "app/sets.h"
#include "app/persistence/job_file.h"
#include "camera_scenario.h"
#include "edit_timeline.h"
#include "fake_resolve.h"
#include "util/env.h"

namespace corvane {
namespace {

using test::FakeResolve;
using test::RecordingWindow;
using test::TempDir;

EdlData edl_of(const std::vector<RecordSpan>& spans) {
  EdlData edl;
  for (const RecordSpan& span : spans) edl.events.push_back(EdlEvent{span.rec_in, span.rec_out, 0, 0, std::nullopt});
  return edl;
}

class IdtStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    env_set("APPDATA", dir_.path().string());
    window_.unix_ms = 1'700'000'000'000;
  }

  // The working timeline of the given spans, saved as a job file.
  void working(const std::vector<RecordSpan>& spans, const std::string& name) {
    app_.current_edl = edl_of(spans);
    app_.shot_count = spans.size();
    app_.current_slot_id = 1;
    app_.current_name = name;
    reset_shot_detections(app_, spans.size());
    save_job_file(app_, job_);
    ASSERT_EQ(app_.job_path, job_) << app_.status;
  }

  std::vector<IdtSwitchEvent> saved_history() const {
    Result<std::vector<IdtSwitchEvent>> saved = load_idt_switch_history(job_);
    EXPECT_TRUE(saved) << saved.error().full();
    return saved ? *saved : std::vector<IdtSwitchEvent>{};
  }

  void undo_menu() {
    MenuActions actions;
    actions.undo = true;
    dispatch_command(app_, window_, actions);
  }

  void redo_menu() {
    MenuActions actions;
    actions.redo = true;
    dispatch_command(app_, window_, actions);
  }

  static std::string played(FakeResolve& fake, const std::string& timeline) {
    return fake.eval("[i.clip.uid for i in fake.timeline(" + test::py_quote(timeline) + ").items_in_order()]");
  }

  TempDir dir_;
  const std::string job_ = (dir_.path() / "job.corvanevelmora").string();
  test::JoinedWorkers workers_;  // joined once the App is gone and its channels are closed
  App app_;
  RecordingWindow window_;
};

TEST_F(IdtStandIn, Rec709ApplySavedAndUndone) {
  FakeResolve fake("colour");
  test::make_edit_current(fake);
  ASSERT_NO_FATAL_FAILURE(working(test::kEditEvents, "Edit"));
  const std::string before = played(fake, "Edit");
  app_.view_mode = ViewMode::IdtColourManagement;
  apply_view_actions(app_, window_, {ApplyRec709{{2, 0, 2}}});
  EXPECT_EQ(app_.status, "Applied Rec.709 IDT to 2 clip(s), already Rec.709 1");
  ASSERT_EQ(app_.idt_history.size(), 2u);
  EXPECT_EQ(app_.idt_history[0].event_index, 0);  // the shots went to Resolve sorted
  EXPECT_EQ(app_.idt_history[1].event_index, 2);
  EXPECT_EQ(app_.idt_history[0].new_idt_value, "Inverse Rec.709 BT.1886");
  EXPECT_EQ(app_.idt_history[0].timestamp_ms, 1'700'000'000'000);
  ASSERT_EQ(app_.undo_stack.size(), 1u);
  EXPECT_EQ(saved_history(), app_.idt_history);
  EXPECT_NE(played(fake, "Edit"), before);

  undo_menu();
  EXPECT_EQ(app_.status, "Undo IDT switch batch (2 shot(s))");
  EXPECT_EQ(played(fake, "Edit"), before);
  EXPECT_TRUE(app_.idt_history.empty());

  fake.fault_raise("GetMediaPool");
  apply_rec709_to_shots(app_, window_, {1});
  EXPECT_EQ(app_.status, "Rec.709 IDT apply failed: GetMediaPool failed: FakeResolveError: boom");
  EXPECT_TRUE(app_.idt_history.empty());
}

TEST_F(IdtStandIn, AutoSourceApplySavedAndUndone) {
  const test::TwoCameras cameras = test::two_cameras(dir_);
  FakeResolve fake(cameras.scenario);
  ASSERT_NO_FATAL_FAILURE(working(test::camera_spans(cameras.kShots), "T"));
  app_.source_inference_cache[0] = ShotSourceInfo{};
  const std::string before = played(fake, "T");
  apply_auto_source_to_shots(app_, window_, {3, 2, 1, 0});
  EXPECT_EQ(app_.status,
            "Auto-source IDT applied to 3 clip(s), ambiguous 1 (warnings): GoPro DCTL search is enabled for ACES but no "
            "matching DCTL candidates were found");
  ASSERT_EQ(app_.idt_history.size(), 3u);
  EXPECT_EQ(app_.idt_history[2].new_idt_value, "Canon CLog3 Cinema Gamut");
  EXPECT_EQ(saved_history(), app_.idt_history);
  EXPECT_EQ(app_.undo_stack.size(), 1u);
  // The next camera-workflow preview analyses every shot again.
  EXPECT_EQ(app_.source_inference_cache, std::vector<std::optional<ShotSourceInfo>>(cameras.kShots));

  undo_menu();
  EXPECT_EQ(app_.status, "Undo IDT switch batch (3 shot(s))");
  EXPECT_EQ(played(fake, "T"), before);
}

TEST_F(IdtStandIn, CameraWorkflowPreviewAndApply) {
  const test::TwoCameras cameras = test::two_cameras(dir_);
  FakeResolve fake(cameras.scenario);
  ASSERT_NO_FATAL_FAILURE(working(test::camera_spans(cameras.kShots), "T"));
  app_.view_mode = ViewMode::IdtColourManagement;
  apply_view_actions(app_, window_, {OpenCameraWorkflow{}});
  EXPECT_EQ(app_.status, "Camera workflow ready");
  ASSERT_TRUE(app_.camera_workflow);
  CameraWorkflowState& state = *app_.camera_workflow;
  ASSERT_EQ(state.entries.size(), 2u);
  EXPECT_EQ(state.entries[0].label, "Canon");
  EXPECT_EQ(state.entries[0].shots, std::vector<std::uint64_t>{2});
  EXPECT_EQ(state.entries[1].label, "Sony");
  EXPECT_EQ(state.entries[1].shots, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(state.entries[1].target_idt, "Sony SLog3 SGamut3Cine");
  EXPECT_EQ(state.entries[1].detected_idt, "Sony SLog3 SGamut3Cine");
  EXPECT_EQ(state.entries[1].clip_color, "Blue");
  EXPECT_FALSE(state.entries[1].has_gopro);
  EXPECT_EQ(state.warnings, std::vector<std::string>{"Shot #4 'Mixed' has ambiguous source inference and was skipped"});

  // Every shot has a detection now: a second preview asks Resolve nothing.
  fake.clear_calls();
  preview_camera_workflow(app_);
  EXPECT_EQ(app_.status, "Camera workflow ready");
  EXPECT_TRUE(fake.calls().empty());

  // Canon's target left empty, Sony's clips given a colour Resolve does not have.
  app_.camera_workflow->entries[0].target_idt = "  ";
  app_.camera_workflow->entries[0].apply_clip_color = true;
  app_.camera_workflow->entries[1].apply_clip_color = true;
  app_.camera_workflow->entries[1].clip_color = "Sky";
  const std::string before = played(fake, "T");
  apply_camera_workflow_choices(app_, window_);
  // Warnings: the preview's, Canon's empty target and Sony's refused colour.
  EXPECT_EQ(app_.status,
            "Camera workflow applied: IDT 2 (skipped 0, unmatched 0, missing IDT 0), clip colors 0 (failed 2), warnings 3: "
            "Camera 'Canon' skipped: target IDT is empty");
  EXPECT_FALSE(app_.camera_workflow);
  EXPECT_EQ(fake.eval("[i.color for i in fake.timeline('T').items_in_order()]"), "['', '', '', '']");
  ASSERT_EQ(app_.undo_stack.size(), 1u);
  ASSERT_EQ(app_.idt_history.size(), 2u);
  EXPECT_EQ(saved_history(), app_.idt_history);
  EXPECT_EQ(app_.source_inference_cache, std::vector<std::optional<ShotSourceInfo>>(cameras.kShots));

  undo_menu();
  EXPECT_EQ(played(fake, "T"), before);
}

TEST_F(IdtStandIn, CameraApplyWithEveryTargetEmptyRecordsNoBatch) {
  const test::TwoCameras cameras = test::two_cameras(dir_);
  FakeResolve fake(cameras.scenario);
  ASSERT_NO_FATAL_FAILURE(working(test::camera_spans(cameras.kShots), "T"));
  preview_camera_workflow(app_);
  ASSERT_TRUE(app_.camera_workflow);
  for (CameraWorkflowEntry& entry : app_.camera_workflow->entries) entry.target_idt.clear();
  apply_camera_workflow_choices(app_, window_);
  // One warning per camera and the preview's one.
  EXPECT_EQ(app_.status, "Camera workflow applied: IDT 0 (skipped 0, unmatched 0, missing IDT 0), warnings 3: "
                         "Camera 'Canon' skipped: target IDT is empty");
  EXPECT_TRUE(app_.undo_stack.empty());
  EXPECT_TRUE(saved_history().empty());
}

TEST_F(IdtStandIn, AStaleCameraDialogIsRefused) {
  const test::TwoCameras cameras = test::two_cameras(dir_);
  FakeResolve fake(cameras.scenario);
  const struct {
    const char* name;
    std::function<void(App&)> change;
  } cases[] = {
      // Slot ids start again at 1: the new job's timeline has the old one's id and shot count.
      {"New Job and a timeline of the same shape",
       [&](App& app) {
         reset_for_new_job(app);
         ASSERT_NO_FATAL_FAILURE(working(test::camera_spans(cameras.kShots), "T"));
       }},
      {"another working timeline of the same shot count",
       [&](App& app) {
         app.timeline_slots.push_back(test::slot_named(9, "Other", cameras.kShots));
         activate_timeline_slot(app, app.timeline_slots.size() - 1);
       }},
      {"another shot count", [](App& app) { app.current_edl->events.pop_back(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(working(test::camera_spans(cameras.kShots), "T"));
    preview_camera_workflow(app_);
    ASSERT_TRUE(app_.camera_workflow);
    ASSERT_NO_FATAL_FAILURE(c.change(app_));
    fake.clear_calls();
    apply_camera_workflow_choices(app_, window_);
    EXPECT_EQ(app_.status, "Camera workflow is out of date; run the preview again");
    EXPECT_FALSE(app_.camera_workflow);
    EXPECT_TRUE(fake.calls().empty());
    EXPECT_TRUE(app_.undo_stack.empty());
  }
}

// Resolve shows "Other" while "Edit" is the working timeline: the applies, the group
// assignment and the undo change nothing, in Resolve or in the job, and name both timelines.
TEST_F(IdtStandIn, WritesWaitForTheWorkingTimelineInResolve) {
  FakeResolve fake("colour");
  ASSERT_NO_FATAL_FAILURE(working(test::kEditEvents, "Edit"));
  const std::string refused = "Resolve's current timeline is 'Other', not 'Edit': open 'Edit' in Resolve and try again";
  const std::string edit_before = played(fake, "Edit");
  const std::string other_before = played(fake, "Other");

  assign_resolve_group(app_, {0}, "Night");
  EXPECT_EQ(app_.status, "Resolve group update failed: " + refused);
  assign_resolve_group(app_, {0}, std::nullopt);
  EXPECT_EQ(app_.status, "Resolve group update failed: " + refused);
  apply_rec709_to_shots(app_, window_, {0, 2});
  EXPECT_EQ(app_.status, "Rec.709 IDT apply failed: " + refused);
  apply_auto_source_to_shots(app_, window_, {0, 1, 2});
  EXPECT_EQ(app_.status, "Auto-source IDT apply failed: " + refused);
  EXPECT_EQ(fake.eval("[g.name for g in fake.project().groups]"), "[]");
  EXPECT_EQ(fake.eval("[i.group for i in fake.timeline('Other').items_in_order()]"), "[None]");
  EXPECT_EQ(played(fake, "Edit"), edit_before);
  EXPECT_EQ(played(fake, "Other"), other_before);
  EXPECT_TRUE(app_.idt_history.empty());
  EXPECT_TRUE(app_.undo_stack.empty());
  EXPECT_TRUE(saved_history().empty());

  // A batch made on Edit is not undone on Other; once Edit is current again (renamed in
  // Resolve meanwhile: the batch knows its id) it is.
  test::make_edit_current(fake);
  apply_rec709_to_shots(app_, window_, {0, 2});
  ASSERT_EQ(app_.status, "Applied Rec.709 IDT to 2 clip(s)");
  const std::string edit_swapped = played(fake, "Edit");
  fake.exec("fake.project().current_timeline = fake.timeline('Other')");
  undo_menu();
  EXPECT_EQ(app_.status, "Undo IDT switch batch failed: " + refused);
  EXPECT_EQ(played(fake, "Edit"), edit_swapped);
  EXPECT_EQ(played(fake, "Other"), other_before);
  fake.exec("fake.timeline('Edit').name = 'Edit \"cut\"\\nv2'; fake.project().current_timeline = fake.timeline("
            "'Edit \"cut\"\\nv2')");
  ASSERT_EQ(app_.undo_stack.size(), 1u);  // the refused undo left it the next to undo
  undo_menu();
  EXPECT_EQ(app_.status, "Undo IDT switch batch (2 shot(s))");
  EXPECT_EQ(played(fake, "Edit \"cut\"\nv2"), edit_before);
}

// An undo or redo that switches no shot, because Resolve shows another timeline or finds none
// of the batch's items, leaves its entry where it was: the batch is still as it was in Resolve,
// and the next undo or redo takes it again, not the one below it.
TEST_F(IdtStandIn, AnUndoOrRedoThatSwitchesNothingKeepsItsPlace) {
  FakeResolve fake("colour");
  test::make_edit_current(fake);
  ASSERT_NO_FATAL_FAILURE(working(test::kEditEvents, "Edit"));
  apply_rec709_to_shots(app_, window_, {0});
  ASSERT_EQ(app_.status, "Applied Rec.709 IDT to 1 clip(s)");
  const std::string first = played(fake, "Edit");
  apply_rec709_to_shots(app_, window_, {2});
  ASSERT_EQ(app_.status, "Applied Rec.709 IDT to 1 clip(s)");
  const std::string second = played(fake, "Edit");
  const std::string refused = "Resolve's current timeline is 'Other', not 'Edit': open 'Edit' in Resolve and try again";

  fake.exec("fake.project().current_timeline = fake.timeline('Other')");
  undo_menu();
  EXPECT_EQ(app_.status, "Undo IDT switch batch failed: " + refused);
  EXPECT_EQ(app_.undo_stack.size(), 2u);
  EXPECT_TRUE(app_.redo_stack.empty());
  EXPECT_EQ(app_.idt_history.size(), 2u);

  test::make_edit_current(fake);
  undo_menu();
  EXPECT_EQ(app_.status, "Undo IDT switch batch (1 shot(s))");
  EXPECT_EQ(played(fake, "Edit"), first);

  fake.exec("fake.project().current_timeline = fake.timeline('Other')");
  redo_menu();
  EXPECT_EQ(app_.status, "Redo IDT switch batch failed: " + refused);
  EXPECT_EQ(app_.undo_stack.size(), 1u);
  EXPECT_EQ(app_.redo_stack.size(), 1u);

  test::make_edit_current(fake);
  IdtSwitchEvent& event = std::get<IdtSwitchBatch>(app_.redo_stack.back()).events.front();
  const std::string item = event.timeline_item_unique_id.value_or("");
  event.timeline_item_unique_id = "ti-gone";
  redo_menu();
  EXPECT_EQ(app_.status,
            "Redo IDT switch batch failed: No shot was switched: Timeline item uid 'ti-gone' not found for event 2");
  ASSERT_EQ(app_.redo_stack.size(), 1u);
  EXPECT_EQ(played(fake, "Edit"), first);

  std::get<IdtSwitchBatch>(app_.redo_stack.back()).events.front().timeline_item_unique_id = item;
  redo_menu();
  EXPECT_EQ(app_.status, "Redo IDT switch batch (1 shot(s))");
  EXPECT_EQ(played(fake, "Edit"), second);
  EXPECT_EQ(app_.undo_stack.size(), 2u);
  EXPECT_TRUE(app_.redo_stack.empty());
  EXPECT_EQ(app_.idt_history.size(), 2u);
}

// The camera workflow's analysis and apply on a working timeline known by its name alone (a
// job of an earlier version): while Resolve shows another timeline nothing is analysed, and the
// dialog's preview takes the timeline's id once Resolve shows the one of its name. From then on
// a rename in Resolve between preview and apply does not stop the apply; another timeline does.
TEST_F(IdtStandIn, CameraWorkflowWaitsForTheWorkingTimelineInResolve) {
  const test::TwoCameras cameras = test::two_cameras(dir_);
  FakeResolve fake(cameras.scenario);
  ASSERT_NO_FATAL_FAILURE(working(test::camera_spans(cameras.kShots), "T"));
  fake.exec(
      "p = fake.project(); p.timelines.append(drs.world.Timeline(fake.world, p, {'name': 'T 2', 'tracks': []}))\n"
      "p.current_timeline = p.timelines[-1]");
  preview_camera_workflow(app_);
  EXPECT_EQ(app_.status,
            "Auto-source preview unavailable: Resolve's current timeline is 'T 2', not 'T': open 'T' in Resolve and try "
            "again");
  EXPECT_FALSE(app_.source_inference_error);  // not kept: opening the right timeline mends it
  EXPECT_FALSE(app_.current_resolve.unique_id);
  fake.exec("fake.project().current_timeline = fake.timeline('T')");
  preview_camera_workflow(app_);
  ASSERT_EQ(app_.status, "Camera workflow ready");
  EXPECT_EQ(app_.current_resolve.unique_id, "tl-t");

  const std::string before = played(fake, "T");
  fake.exec(
      "p = fake.project(); p.timelines.append(drs.world.Timeline(fake.world, p, {'name': 'Other', 'tracks': []}))\n"
      "p.current_timeline = p.timelines[-1]");
  apply_camera_workflow_choices(app_, window_);
  EXPECT_EQ(app_.status,
            "Camera workflow apply failed: Resolve's current timeline is 'Other', not 'T': open 'T' in Resolve and try "
            "again");
  EXPECT_TRUE(app_.camera_workflow);
  EXPECT_EQ(played(fake, "T"), before);
  EXPECT_TRUE(app_.undo_stack.empty());

  fake.exec("fake.timeline('T').name = 'T (locked)'; fake.project().current_timeline = fake.timeline('T (locked)')");
  apply_camera_workflow_choices(app_, window_);
  EXPECT_EQ(app_.status,
            "Camera workflow applied: IDT 3 (skipped 0, unmatched 0, missing IDT 0), warnings 1: Shot #4 'Mixed' has "
            "ambiguous source inference and was skipped");
  EXPECT_NE(played(fake, "T (locked)"), before);
  EXPECT_EQ(app_.undo_stack.size(), 1u);
}

// Applies whose counts would read as success name the failure and its first reason.
TEST_F(IdtStandIn, FailedAppliesSayWhy) {
  FakeResolve fake("colour");
  test::make_edit_current(fake);
  ASSERT_NO_FATAL_FAILURE(working(test::kEditEvents, "Edit"));
  fake.exec("fake.world.idt_values.remove('Inverse Rec.709 BT.1886')");
  apply_rec709_to_shots(app_, window_, {0, 2});
  EXPECT_EQ(app_.status,
            "Applied Rec.709 IDT to 0 clip(s) (warnings): Failed duplicate/apply/swap pipeline for 2 clip(s): Shot #1 "
            "'A001': IDT set/verify failed on duplicated media pool item for 'Inverse Rec.709 BT.1886'");

  // Resolve closes in the middle of the apply: every call after the check fails.
  fake.exec("fake.world.idt_values.append('Inverse Rec.709 BT.1886')");
  fake.exec("fake.fault('AddTake', raises='Resolve is not running')");
  apply_rec709_to_shots(app_, window_, {0, 2});
  EXPECT_EQ(app_.status.rfind("Applied Rec.709 IDT to 0 clip(s) (warnings): Failed duplicate/apply/swap pipeline for 2 "
                              "clip(s): ",
                              0),
            0u)
      << app_.status;
  EXPECT_NE(app_.status.find("Resolve is not running"), std::string::npos) << app_.status;
  EXPECT_TRUE(app_.undo_stack.empty());

  // An undo that switches only some shots back says which it could not.
  fake.exec("fake.clear_faults()");
  apply_rec709_to_shots(app_, window_, {0, 2});
  ASSERT_EQ(app_.status, "Applied Rec.709 IDT to 2 clip(s)");
  std::get<IdtSwitchBatch>(app_.undo_stack.back()).events[1].timeline_item_unique_id = "ti-gone";
  undo_menu();
  EXPECT_EQ(app_.status, "Undo IDT switch batch (1 shot(s)) (warnings): Timeline item uid 'ti-gone' not found for event 2");

  fake.exec("fake.fault('AddColorGroup', value=None)");
  assign_resolve_group(app_, {0}, "Dusk");
  EXPECT_EQ(app_.status, "Resolve group update failed: Color group 'Dusk' not found or created");
}

TEST_F(IdtStandIn, AnAnalysisErrorIsKeptUntilTheDetectionsAreReset) {
  const test::TwoCameras cameras = test::two_cameras(dir_);
  FakeResolve fake(cameras.scenario);
  ASSERT_NO_FATAL_FAILURE(working(test::camera_spans(cameras.kShots), "T"));
  fake.fault_raise("GetItemListInTrack");
  preview_camera_workflow(app_);
  const std::string refused = app_.status;
  EXPECT_EQ(refused.rfind("Auto-source preview unavailable: ", 0), 0u) << refused;
  fake.exec("fake.clear_faults()");
  preview_camera_workflow(app_);
  EXPECT_EQ(app_.status, refused);
  reset_shot_detections(app_, app_.shot_count);
  preview_camera_workflow(app_);
  EXPECT_EQ(app_.status, "Camera workflow ready");
}

TEST_F(IdtStandIn, GroupAssignmentThenResync) {
  // Cut: A001 (Day), A002, B001 (Night), C001 (Night), 48 frames each.
  FakeResolve fake("groups");
  ASSERT_NO_FATAL_FAILURE(working({{0, 48}, {48, 96}, {96, 144}, {144, 192}}, "Cut"));
  const auto settle = [&] {
    return test::poll_until(
        app_, window_, [&] { return !app_.group_sync_rx && !app_.group_sync_pending; },
        "the colour-group re-syncs to end");
  };
  const auto members = [&](const std::string& name) -> std::vector<std::uint64_t> {
    for (const ColorGroupMembers& group : app_.color_groups) {
      if (group.name == name) return group.members;
    }
    return {};
  };

  app_.selected_shots = {1, 0};
  assign_resolve_group_to_selection(app_, "Night");
  EXPECT_EQ(app_.status, "Assigned Resolve group 'Night' to 2 clip(s)");
  ASSERT_TRUE(settle());
  // The re-sync the assignment asked for succeeded: the assignment's outcome stays.
  EXPECT_EQ(app_.status, "Assigned Resolve group 'Night' to 2 clip(s)");
  EXPECT_EQ(members("Night"), (std::vector<std::uint64_t>{0, 1, 2, 3}));
  EXPECT_TRUE(members("Day").empty());

  assign_resolve_group(app_, {3, 7}, std::nullopt);
  EXPECT_EQ(app_.status, "Cleared Resolve groups for 1 clip(s), unmatched 1");
  ASSERT_TRUE(settle());
  EXPECT_EQ(members("Night"), (std::vector<std::uint64_t>{0, 1, 2}));

  // A clearing request that matched no clip still succeeds.
  assign_resolve_group(app_, {9}, std::nullopt);
  EXPECT_EQ(app_.status, "Cleared Resolve groups for 0 clip(s), unmatched 1");
  ASSERT_TRUE(settle());
  app_.selected_shots.clear();
  assign_resolve_group_to_selection(app_, "Day");
  EXPECT_EQ(app_.status, "No clips selected");
  fake.fault_raise("GetItemListInTrack");
  assign_resolve_group(app_, {0}, "New");
  EXPECT_EQ(app_.status, "Resolve group update failed: No video items found");
}

}  // namespace
}  // namespace corvane
