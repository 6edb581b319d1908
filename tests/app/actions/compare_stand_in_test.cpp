// The two-timeline road against the stand-in Resolve (scenario "recut"): grab the Primary
// "Edit" and mark it, switch to the recut "Edit_v2" and grab it, compare, link, undo and redo,
// save and load, switch while Resolve refuses, transfer the grades and export the synthetic
// EDLs. "Edit" plays A001..A006 at 1920x1080; "Edit_v2" plays A003, A001, A002 (trimmed, a
// slightly other look), N001 (new), A005, A004, A006 at 3840x2160.
#include <gtest/gtest.h>

#include "action_fixtures.h"
#include "app/actions/compare.h"
#include "app/actions/dispatch.h"
#include "app/actions/grade_transfer.h"
#include "app/actions/progress.h"
#include "app/actions/synthetic_edl.h"
#include "app/actions/timelines.h"
#include "fake_resolve.h"
#include "util/env.h"

namespace corvane {
namespace {

using test::FakeResolve;
using test::poll_until;
using test::poll_until_idle;
using test::RecordingWindow;
using test::TempDir;
using Matches = OptionalIndexList;

// Edit_v2's shots as the pictures say: A003, A001, A002, (N001: nearest A001), A005, A004, A006.
const Matches kExpectedMatches = {2, 0, 1, 0, 4, 3, 5};

std::string golden(const std::string& name) {
  return test::read_file(test::source_dir() / "tests/app/actions/data" / name);
}

class Recut : public ::testing::Test {
 protected:
  void SetUp() override { env_set("APPDATA", dir_.path().string()); }

  void grab() {
    start_resolve_pipeline(app_, StillSource::FirstFrame);
    ASSERT_TRUE(poll_until_idle(app_, window_));
  }

  // Every background job done: compare preparation, colour-group re-syncs.
  bool settle() {
    return poll_until(app_, window_, [&] {
      return !app_.group_sync_rx && !app_.group_sync_pending && !app_.compare_prep_rx;
    });
  }

  // Grab Edit and mark it Primary; switch to Edit_v2, grab it and compare.
  void prepare_pair() {
    grab();
    ASSERT_EQ(app_.status, "Imported EDL 'Edit' and attached 6 stills (hashed 6).");
    mark_current_as_primary(app_);
    ASSERT_EQ(app_.status, "Marked current timeline as Primary");
    ASSERT_TRUE(switch_resolve_timeline(app_, "Edit_v2"));
    ASSERT_EQ(app_.status, "Added timeline 'Edit_v2' from Resolve");
    grab();
    ASSERT_EQ(app_.status, "Imported EDL 'Edit_v2' and attached 7 stills (hashed 7).");
    start_compare(app_);
    ASSERT_TRUE(settle());
  }

  std::string write_export(const std::string& name) {
    const std::string path = (dir_.path() / name).string();
    window_.save_answers.push_back(path);
    write_synthetic_edl(app_, window_);
    return path;
  }

  std::vector<ShotLink> table() const { return app_.link_tables.at({*app_.current_slot_id, *app_.primary_slot_id}); }

  TempDir dir_;
  test::JoinedWorkers workers_;  // joined once the App is gone and its channels are closed
  App app_;
  RecordingWindow window_;
};

TEST_F(Recut, FromTheGrabsToTheMatches) {
  FakeResolve fake("recut");
  grab();
  mark_current_as_primary(app_);
  const std::uint64_t edit_id = *app_.current_slot_id;
  EXPECT_EQ(app_.primary_slot_id, edit_id);
  EXPECT_EQ(app_.primary_name, "Edit");

  ASSERT_TRUE(switch_resolve_timeline(app_, "Edit_v2"));
  EXPECT_EQ(app_.status, "Added timeline 'Edit_v2' from Resolve");
  EXPECT_EQ(fake.eval("fake.project().current_timeline.name"), "Edit_v2");
  EXPECT_EQ(app_.resolve_current_timeline, "Edit_v2");
  EXPECT_TRUE(app_.no_stills_dialog_open);
  EXPECT_EQ(app_.no_stills_timeline, "Edit_v2");
  ASSERT_EQ(app_.timeline_slots.size(), 1u);
  EXPECT_EQ(app_.timeline_slots[0].name, "Edit");
  EXPECT_EQ(app_.current_edl->events.size(), 7u);
  EXPECT_EQ(app_.current_edl->width, 3840u);
  const std::uint64_t recut_id = *app_.current_slot_id;
  EXPECT_NE(recut_id, edit_id);

  grab();
  EXPECT_EQ(app_.current_slot_id, recut_id);  // the same timeline grabbed keeps its slot
  EXPECT_TRUE(app_.compare_dirty);
  start_compare(app_);
  EXPECT_TRUE(app_.compare_prep_running);
  EXPECT_EQ(app_.auto_matches.size(), 7u);  // a first result from the base hashes
  start_compare(app_);                       // while it runs: no second worker
  ASSERT_TRUE(settle());
  EXPECT_FALSE(app_.compare_prep_running);
  EXPECT_EQ(app_.prepared_hash_pairs.size(), 7u);
  EXPECT_TRUE(app_.primary_hashes_by_aspect.contains(563));
  EXPECT_EQ(app_.auto_matches, kExpectedMatches);
  EXPECT_FALSE(app_.compare_dirty);
  EXPECT_EQ(app_.match_distances[0], 0.0f);               // equal looks
  EXPECT_GT(app_.match_distances[2], 0.0f);               // the trimmed shot: near
  EXPECT_LT(app_.match_distances[2], 20.0f);
  EXPECT_GT(app_.match_distances[3], 40.0f);              // the new shot: far, but within 128
  const std::vector<Candidate> strip = nearest_primary_candidates(app_, 2, 6, app_.match_cutoff);
  ASSERT_EQ(strip.size(), 6u);
  EXPECT_EQ(strip.front().first, 1u);
}

TEST_F(Recut, LinksUndoRedoSaveAndLoad) {
  FakeResolve fake("recut");
  prepare_pair();
  // Each outcome outlasts the colour-group re-sync that the action asked for.
  const auto step = [&](auto action, const std::string& status) {
    action();
    EXPECT_EQ(app_.status, status);
    ASSERT_TRUE(settle());
    EXPECT_EQ(app_.status, status);
  };
  step([&] { mark_no_link(app_, 3); }, "Marked Secondary #4 as no link");
  EXPECT_FALSE(app_.auto_matches[3]);
  step([&] { link_secondary_to_primary(app_, 2, 1); }, "Linked Secondary #3 \u27A1 Primary #2");
  step([&] { link_secondary_to_primary(app_, 2, 3); }, "Linked Secondary #3 \u27A1 Primary #4 (+1 alternate)");
  step([&] { link_secondary_to_primary(app_, 5, 3); },
       "Linked Secondary #6 \u27A1 Primary #4 (moved from Secondary #3)");
  EXPECT_EQ(table()[2], (ShotLink{1, {1}, false}));  // the moved link's shot falls back to its other option
  EXPECT_EQ(table()[5], (ShotLink{3, {3}, false}));
  step([&] { clear_link(app_, 5); }, "Cleared link for Secondary #6");
  EXPECT_EQ(table()[5], (ShotLink{std::nullopt, {3}, false}));
  EXPECT_EQ(app_.auto_matches[5], 3u);  // the picture still says A004

  // "Locked only": of the linked shots only Secondary #3 is in view, but it plays A002 of the
  // group "Day", which "Protect grouped shots" keeps.
  app_.compare_filter_flags = {false, true, false};
  const std::string unchanged = app_.status;
  step([&] { unlink_shots_in_view(app_); }, unchanged);
  app_.protect_grouped_shots = false;
  step([&] { unlink_shots_in_view(app_); }, "Unlinked 1 shot in view");
  EXPECT_EQ(table()[2], (ShotLink{std::nullopt, {1}, true}));
  step([&] { clear_no_link(app_, 2); }, "Cleared no link for Secondary #3");
  step([&] { link_secondary_to_primary(app_, 2, 1); }, "Linked Secondary #3 \u27A1 Primary #2");
  // A cleared shot with one option would come back linked from a job file, which promotes a
  // lone option to the link: link it again before saving.
  step([&] { link_secondary_to_primary(app_, 5, 3); }, "Linked Secondary #6 \u27A1 Primary #4");
  // Against the pictures: A006 of the recut takes the grade of the Primary's A005.
  step([&] { link_secondary_to_primary(app_, 6, 4); }, "Linked Secondary #7 \u27A1 Primary #5");
  EXPECT_EQ(app_.resolve_group_names, (std::vector<std::string>{"Day", "Night"}));
  ASSERT_EQ(app_.undo_stack.size(), 10u);

  const std::vector<ShotLink> linked = table();
  const OptionalIndexList manual = app_.manual_links;
  MenuActions undo_menu;
  undo_menu.undo = true;
  dispatch_command(app_, window_, undo_menu);
  EXPECT_EQ(app_.status, "Undo link change");
  EXPECT_TRUE(app_.group_sync_rx || app_.group_sync_pending);  // a re-sync was asked for
  EXPECT_EQ(table()[6], ShotLink{});
  EXPECT_FALSE(app_.manual_links[6]);
  EXPECT_EQ(app_.auto_matches[6], 5u);
  ASSERT_TRUE(settle());
  MenuActions redo_menu;
  redo_menu.redo = true;
  dispatch_command(app_, window_, redo_menu);
  EXPECT_EQ(app_.status, "Redo link change");
  EXPECT_TRUE(app_.group_sync_rx || app_.group_sync_pending);
  EXPECT_EQ(table(), linked);
  EXPECT_EQ(app_.manual_links, manual);
  ASSERT_TRUE(settle());

  const std::string job = (dir_.path() / "recut.corvanevelmora").string();
  save_job_file(app_, job);
  ASSERT_EQ(app_.status, "Job saved: " + job);
  App loaded;
  window_.open_answers.push_back(job);
  MenuActions open;
  open.open_job = true;
  dispatch_command(loaded, window_, open);
  ASSERT_EQ(loaded.status, "Job loaded: " + job);
  EXPECT_EQ(loaded.current_name, "Edit_v2");
  EXPECT_EQ(loaded.primary_name, "Edit");
  EXPECT_EQ(loaded.link_tables, app_.link_tables);
  EXPECT_EQ(loaded.manual_links, manual);
  EXPECT_EQ(loaded.no_link_marks, app_.no_link_marks);
  // The loaded job compares again from its own pictures.
  app_ = std::move(loaded);
  ASSERT_TRUE(settle());
  start_compare(app_);
  ASSERT_TRUE(settle());
  EXPECT_EQ(app_.prepared_hash_pairs.size(), 7u);
  EXPECT_EQ(app_.auto_matches, (Matches{2, 0, 1, std::nullopt, 4, 3, 4}));
  EXPECT_EQ(app_.manual_links, manual);

  // The loaded links carry the grades: continue past the resolution check.
  prepare_grade_transfer(app_);
  ASSERT_TRUE(app_.resolution_mismatch);
  transfer_grades(app_);
  const std::string transferred =
      "Transferred grades: 5 applied, grouped skipped 1, unmatched 1 (warnings): No clip IDT property detected; IDT "
      "transfer skipped";
  EXPECT_EQ(app_.status, transferred);
  ASSERT_TRUE(settle());
  EXPECT_EQ(app_.status, transferred);
  EXPECT_EQ(fake.eval("[i.grades.get('1', '') for i in fake.timeline('Edit_v2').items_in_order()]"),
            "['grade-3', 'grade-1', 'grade-2', '', '', 'grade-4', 'grade-5']");
}

TEST_F(Recut, ASwitchThatResolveRefusesSaysSo) {
  FakeResolve fake("recut");
  prepare_pair();
  link_secondary_to_primary(app_, 3, 5);
  fake.fault_value("SetCurrentTimeline", "False");
  ASSERT_TRUE(switch_resolve_timeline(app_, "Edit"));
  EXPECT_EQ(app_.status,
            "Switched to existing timeline 'Edit' (Resolve switch failed: SetCurrentTimeline returned false)");
  EXPECT_EQ(app_.current_name, "Edit");
  EXPECT_EQ(app_.resolve_current_timeline, "Edit_v2");  // Resolve is still on the recut
  EXPECT_EQ(fake.eval("fake.project().current_timeline.name"), "Edit_v2");

  fake.exec("fake.clear_faults()");
  ASSERT_TRUE(switch_resolve_timeline(app_, "Edit_v2"));
  EXPECT_EQ(app_.status, "Switched to existing timeline 'Edit_v2'");
  EXPECT_EQ(app_.manual_links[3], 5u);  // the pair's links come back with the slot
  ASSERT_TRUE(settle());
  EXPECT_EQ(app_.auto_matches, (Matches{2, 0, 1, 5, 4, 3, 5}));

  // The working timeline itself: Resolve switches, nothing is exported.
  fake.clear_calls();
  app_.no_stills_dialog_open = false;
  ASSERT_TRUE(switch_resolve_timeline(app_, "Edit_v2"));
  EXPECT_EQ(app_.status, "Switched Resolve to timeline 'Edit_v2'");
  EXPECT_EQ(fake.count("Export"), 0);
  EXPECT_FALSE(app_.no_stills_dialog_open);  // it has its stills

  // Two slots of one name: the first in list order.
  app_.timeline_slots.push_back(test::slot_named(99, "Edit", 1));
  ASSERT_TRUE(switch_resolve_timeline(app_, "Edit"));
  EXPECT_EQ(app_.current_edl->events.size(), 6u);
  ASSERT_TRUE(switch_resolve_timeline(app_, "Edit_v2"));

  EXPECT_FALSE(switch_resolve_timeline(app_, "Nope"));
  EXPECT_EQ(app_.status, "Export from Resolve failed: Timeline not found: 'Nope'");
  EXPECT_FALSE(switch_resolve_timeline(app_, "   "));
  EXPECT_EQ(app_.current_name, "Edit_v2");
}

TEST_F(Recut, ASwitchToATimelineWhoseEdlCannotBeRead) {
  FakeResolve fake("recut");
  fake.exec("fake.fault('Export', hook=lambda obj, path, *a: (open(path, 'wb').write(b'\\xff\\xfe\\x00'), True)[1])");
  EXPECT_FALSE(switch_resolve_timeline(app_, "Edit_v2"));
  EXPECT_EQ(app_.status, "Parse EDL failed: stream did not contain valid UTF-8");
  EXPECT_TRUE(app_.timeline_slots.empty());
  EXPECT_FALSE(app_.current_edl);
  EXPECT_EQ(app_.resolve_current_timeline, "Edit_v2");  // Resolve itself did switch
}

std::string recut_state(FakeResolve& fake) {
  return fake.eval(
      "[(i.grades.get('1', ''), i.group.name if i.group else None) for i in fake.timeline('Edit_v2').items_in_order()]");
}

std::string recut_size(FakeResolve& fake) {
  return fake.eval(
      "(fake.timeline('Edit_v2').settings.get('timelineResolutionWidth'), "
      "fake.timeline('Edit_v2').settings.get('timelineResolutionHeight'))");
}

TEST_F(Recut, GradeTransferAfterTheResolutionCheck) {
  FakeResolve fake("recut");
  prepare_pair();
  mark_no_link(app_, 3);  // the new shot keeps its own look
  ASSERT_TRUE(settle());
  fake.clear_calls();

  prepare_grade_transfer(app_);
  ASSERT_TRUE(app_.resolution_mismatch);
  const ResolutionMismatchState& state = *app_.resolution_mismatch;
  EXPECT_EQ(state.current_name, "Edit_v2");
  EXPECT_EQ(state.target_name, "Edit");
  EXPECT_EQ(std::tuple(state.current_width, state.current_height, state.target_width, state.target_height),
            std::tuple(3840u, 2160u, 1920u, 1080u));
  EXPECT_FALSE(state.error);
  EXPECT_EQ(fake.count("CopyGrades"), 0);

  // Resolve refuses the new size: the dialog stays with the reason, nothing is copied.
  fake.fault_value("SetSetting", "False");
  EXPECT_FALSE(match_resolution_then_transfer(app_, *app_.resolution_mismatch));
  ASSERT_TRUE(app_.resolution_mismatch->error);
  EXPECT_TRUE(app_.resolution_mismatch->error->starts_with("Resolution update failed: ")) << *app_.resolution_mismatch->error;
  EXPECT_EQ(fake.count("CopyGrades"), 0);
  EXPECT_EQ(recut_size(fake), "('3840', '2160')");
  fake.exec("fake.clear_faults()");

  // "Continue without change".
  transfer_grades(app_);
  // "Protect grouped shots" keeps A005 of the group "Night" as it is.
  EXPECT_EQ(app_.status,
            "Transferred grades: 5 applied, grouped skipped 1, unmatched 1 (warnings): No clip IDT property detected; IDT "
            "transfer skipped");
  EXPECT_EQ(recut_state(fake),
            "[('grade-3', None), ('grade-1', None), ('grade-2', None), ('', None), ('', 'Night'), "
            "('grade-4', None), ('grade-6', None)]");
  EXPECT_EQ(recut_size(fake), "('3840', '2160')");
  EXPECT_TRUE(app_.group_sync_rx || app_.group_sync_pending);
  ASSERT_TRUE(settle());

  // "Match resolution": the recut takes the Primary's size, then the grades follow again.
  fake.exec("for i in fake.timeline('Edit_v2').items_in_order(): i.grades = {}");
  app_.protect_grouped_shots = false;
  EXPECT_TRUE(match_resolution_then_transfer(app_, *app_.resolution_mismatch))
      << app_.resolution_mismatch->error.value_or("");
  EXPECT_EQ(recut_size(fake), "('1920', '1080')");
  EXPECT_EQ(app_.status,
            "Transferred grades: 6 applied, groups set 1 / cleared 5, unmatched 1 (warnings): No clip IDT property "
            "detected; IDT transfer skipped");
  EXPECT_EQ(recut_state(fake),
            "[('grade-3', None), ('grade-1', None), ('grade-2', 'Day'), ('', None), ('grade-5', None), "
            "('grade-4', None), ('grade-6', None)]");
  ASSERT_TRUE(settle());

  // Same sizes now: no dialog, straight to the transfer.
  app_.resolution_mismatch.reset();
  prepare_grade_transfer(app_);
  EXPECT_FALSE(app_.resolution_mismatch);
  EXPECT_TRUE(app_.status.starts_with("Transferred grades: 6 applied")) << app_.status;
}

TEST_F(Recut, GradeTransferWithResolveClosed) {
  FakeResolve fake("recut");
  fake.set_running(false);
  app_.primary_name = "Edit";
  app_.current_name = "Edit_v2";
  app_.primary_edl = test::edl_with_events(2);
  app_.current_edl = test::edl_with_events(2);
  app_.auto_matches = {0, 1};
  app_.match_distances = {0.0f, 0.0f};
  app_.manual_links = {std::nullopt, std::nullopt};
  app_.no_link_marks = {false, false};
  prepare_grade_transfer(app_);
  EXPECT_TRUE(app_.status.starts_with("Grade transfer failed: resolve init: ")) << app_.status;
  // The error says why; no second note about the timeline that could not be read either.
  EXPECT_EQ(app_.status.find(" (could not "), std::string::npos) << app_.status;
  EXPECT_FALSE(app_.resolution_mismatch);
}

// The copy makes the recut current for its group steps and then the timeline current before;
// when Resolve refuses the way back, the status says so.
TEST_F(Recut, AGradeTransferThatCannotPutBackTheCurrentTimelineSaysSo) {
  FakeResolve fake("recut");
  fake.exec("fake.fault('SetCurrentTimeline', raises='connection lost', after=1)");
  app_.primary_name = "Edit";
  app_.current_name = "Edit_v2";
  app_.primary_edl = test::edl_with_events(2);
  app_.current_edl = test::edl_with_events(2);
  app_.auto_matches = {0, 1};
  app_.match_distances = {0.0f, 0.0f};
  app_.manual_links = {std::nullopt, std::nullopt};
  app_.no_link_marks = {false, false};
  transfer_grades(app_);
  EXPECT_TRUE(app_.status.starts_with("Transferred grades: ")) << app_.status;
  EXPECT_TRUE(app_.status.ends_with(" (could not put back 'Edit' as Resolve's current timeline: SetCurrentTimeline "
                                    "failed: FakeResolveError: connection lost)"))
      << app_.status;
  EXPECT_EQ(fake.eval("fake.project().current_timeline.name"), "Edit_v2");
  ASSERT_TRUE(settle());
}

TEST_F(Recut, SyntheticEdlsInBothForms) {
  FakeResolve fake("recut");
  grab();
  app_.export_suffix = "_perceptual";
  std::string path = write_export("perceptual.edl");
  EXPECT_EQ(app_.status, "Synthetic EDL written: " + path);
  EXPECT_EQ(window_.dialogs.back().default_name, "Edit_perceptual.edl");
  EXPECT_EQ(window_.dialogs.back().filter_name, "EDL");
  EXPECT_EQ(test::read_file(path), golden("recut_perceptual.edl"));

  mark_current_as_primary(app_);
  ASSERT_TRUE(switch_resolve_timeline(app_, "Edit_v2"));
  grab();
  start_compare(app_);
  ASSERT_TRUE(settle());
  mark_no_link(app_, 3);
  link_secondary_to_primary(app_, 6, 4);  // against the picture: locked
  ASSERT_TRUE(settle());
  path = write_export("primary.edl");
  EXPECT_EQ(app_.status, "Synthetic EDL written: " + path + " (locked 1, matched 5, high-dist 0, unmatched 1)");
  EXPECT_EQ(window_.dialogs.back().default_name, "Edit_v2_perceptual.edl");
  EXPECT_EQ(test::read_file(path), golden("recut_primary.edl"));

  // A folder that is not there.
  window_.save_answers.push_back((dir_.path() / "missing" / "x.edl").string());
  write_synthetic_edl(app_, window_);
  EXPECT_TRUE(app_.status.starts_with("Synthetic EDL error: ")) << app_.status;
}

}  // namespace
}  // namespace corvane
