// What was opened for one timeline ends when the working timeline or the Primary is replaced:
// every such change against every dialog and mode that holds shot indices.
#include <gtest/gtest.h>

#include "action_fixtures.h"
#include "app/actions/dispatch.h"
#include "app/actions/exports.h"
#include "app/actions/jobs.h"
#include "app/actions/resolve/camera_workflow.h"
#include "app/actions/timelines.h"
#include "app/persistence/job_file.h"
#include "compare_fixtures.h"

namespace corvane {
namespace {

using test::edl_text;

class TimelineChange : public ::testing::Test {
 public:
  // "Edit" of three shots in sets 0..2 as the working timeline, and "Other" of three in a slot.
  void start() {
    app_ = App{};
    ASSERT_FALSE(import_edl_file(app_, edit_));
    app_.set_ids = {0, 1, 2};
    app_.timeline_slots.push_back(test::slot_named(app_.next_slot_id++, "Other", 3));
  }

  // A job file of three shots, as another session saved it.
  std::string job_of_three_shots() {
    App other;
    other.current_edl = test::edl_with_events(3);
    other.current_name = "Loaded";
    other.current_slot_id = 1;
    const std::string path = (dir_.path() / "three.corvanevelmora").string();
    EXPECT_TRUE(save_project_file(path, snapshot_job(other)));
    return path;
  }

  // The stills of a grab for the working timeline, as the import hands them over.
  void install_grab() {
    auto [tx, rx] = make_channel<ImportPipelineResult>();
    app_.import_result_rx = std::move(rx);
    app_.importing = true;
    app_.import_target = JobTarget{app_.current_slot_id, app_.shot_count};
    ImportPipelineResult result;
    result.thumb_pngs.resize(3);
    result.hash_pairs.resize(3);
    result.set_ids = {0, 0, 1};
    tx.send(result);
    poll_background_jobs(app_, window_);
    EXPECT_EQ(app_.status, "Imported EDL 'edit' and attached 0 stills (hashed 0).");
  }

  // Every dialog and mode that holds shot indices of the working timeline, open.
  void open_everything() {
    CameraWorkflowState camera;
    camera.entries.push_back(CameraWorkflowEntry{"ARRI", {0, 1}, "ARRI LogC4", "Blue", {}, {}, false, false});
    camera.generation = app_.timeline_generation;
    camera.event_count = app_.shot_count;
    app_.camera_workflow = std::move(camera);
    app_.link_shots_state = LinkShotsState{1, std::nullopt, {}, {}, false};
    app_.assign_set_dialog = AssignSetState{{0, 2}, {}, {}};
    app_.link_mode = std::pair{LinkSide::Secondary, std::uint64_t{2}};
    app_.selected_shots = {0, 2};
    app_.resolution_mismatch = ResolutionMismatchState{"Edit", "Edit 2", std::nullopt, 1920, 1080, 3840, 2160};
  }

  test::HeldWorkers workers_;
  test::TempDir dir_;
  const std::string edit_ = dir_.write("edit.edl", edl_text(3, "Edit")).string();
  App app_;
  test::RecordingWindow window_;
};

TEST_F(TimelineChange, EndsWhatWasOpenedForTheOldTimeline) {
  const struct {
    const char* name;
    std::function<void(TimelineChange&)> change;
  } changes[] = {
      // Slot ids start again at 1, so the same cut gets the old slot id and shot count.
      {"New Job, then the same cut",
       [](TimelineChange& t) {
         reset_for_new_job(t.app_);
         ASSERT_FALSE(import_edl_file(t.app_, t.edit_));
       }},
      {"job load", [](TimelineChange& t) { ASSERT_TRUE(load_job(t.app_, t.job_of_three_shots(), {})); }},
      {"the same EDL imported again", [](TimelineChange& t) { ASSERT_FALSE(import_edl_file(t.app_, t.edit_)); }},
      {"a grab's install", [](TimelineChange& t) { t.install_grab(); }},
      {"slot activation", [](TimelineChange& t) { activate_timeline_slot(t.app_, 0); }},
      {"Mark as Primary", [](TimelineChange& t) { mark_current_as_primary(t.app_); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(start());
    open_everything();
    const std::uint64_t before = app_.timeline_generation;
    ASSERT_NO_FATAL_FAILURE(c.change(*this));
    ASSERT_EQ(app_.shot_count, 3u);
    EXPECT_NE(app_.timeline_generation, before);
    EXPECT_FALSE(app_.link_shots_state);
    EXPECT_FALSE(app_.assign_set_dialog);
    EXPECT_FALSE(app_.link_mode);
    EXPECT_TRUE(app_.selected_shots.empty());
    EXPECT_FALSE(app_.resolution_mismatch);

    // The camera dialog stays open until its apply, which writes nothing.
    ASSERT_TRUE(app_.camera_workflow);
    const std::size_t undo_entries = app_.undo_stack.size();
    apply_camera_workflow_choices(app_, window_);
    EXPECT_EQ(app_.status, "Camera workflow is out of date; run the preview again");
    EXPECT_FALSE(app_.camera_workflow);
    EXPECT_EQ(app_.undo_stack.size(), undo_entries);
    EXPECT_TRUE(app_.idt_history.empty());
  }
}

TEST_F(TimelineChange, AFailedImportChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(start());
  app_.edl_path = "/cuts/edit.edl";
  open_everything();
  const std::uint64_t generation = app_.timeline_generation;
  const EdlData edl = *app_.current_edl;
  EXPECT_TRUE(import_edl_file(app_, (dir_.path() / "missing.edl").string()));
  EXPECT_EQ(app_.edl_path, "/cuts/edit.edl");
  EXPECT_EQ(app_.current_edl, edl);
  EXPECT_EQ(app_.timeline_generation, generation);
  EXPECT_TRUE(app_.camera_workflow);
  EXPECT_TRUE(app_.link_shots_state);
  EXPECT_TRUE(app_.assign_set_dialog);
  EXPECT_TRUE(app_.link_mode);
  EXPECT_EQ(app_.selected_shots.size(), 2u);
  EXPECT_TRUE(app_.resolution_mismatch);
}

// Reopening "Import" after choosing a file shows "Not selected" again; so does New Job.
TEST_F(TimelineChange, TheImportDialogForgetsTheChosenFile) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (bool MenuActions::*command : {&MenuActions::import_edl, &MenuActions::new_job}) {
    app_.import_edl_path = "/cuts/a.edl";
    MenuActions actions;
    actions.*command = true;
    dispatch_command(app_, window_, actions);
    EXPECT_FALSE(app_.import_edl_path);
  }
}

}  // namespace
}  // namespace corvane
