// The two-timeline road against the stand-in Resolve (scenario "recut"): grab the Primary
// "Edit" and mark it, switch to the recut "Edit_v2" and grab it, compare, link, undo and redo,
// save and load, switch while Resolve refuses, transfer the grades and export the synthetic
// EDLs. "Edit" plays A001..A006 at 1920x1080; "Edit_v2" plays A003, A001, A002 (trimmed, a
// slightly other look), N001 (new), A005, A004, A006 at 3840x2160. A003 and A006 are night
// streets, whose dark uniform bands the compare preparation trims.
#include <gtest/gtest.h>

#include "action_fixtures.h"
#include "app/actions/compare.h"
#include "app/actions/dispatch.h"
#include "app/actions/grade_transfer.h"
#include "app/actions/link_filter.h"
#include "app/actions/resolve/group_matching.h"
#include "app/actions/progress.h"
#include "app/actions/synthetic_edl.h"
#include "app/actions/timelines.h"
#include "app/actions/image/image.h"
#include "app/sets.h"
#include "similarity/hash.h"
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

  // "Edit_v2" over "Edit", two shots each, matched one to one, without a grab.
  void match_two_shots() {
  app_.primary_name = "Edit";
  app_.current_name = "Edit_v2";
  app_.primary_edl = test::edl_with_events(2);
  app_.current_edl = test::edl_with_events(2);
  app_.auto_matches = {0, 1};
  app_.match_distances = {0.0f, 0.0f};
  app_.manual_links = {std::nullopt, std::nullopt};
  app_.no_link_marks = {false, false};
  }

  // Every background job done: compare preparation, colour-group re-syncs.
  testing::AssertionResult settle() {
    return poll_until(
        app_, window_, [&] { return !app_.group_sync_rx && !app_.group_sync_pending && !app_.compare_prep_rx; },
        "the compare preparation and the colour-group re-syncs to end");
  }

  // Grab Edit and mark it Primary; switch to Edit_v2, grab it and compare.
  void prepare_pair() {
    ASSERT_NO_FATAL_FAILURE(grab());
    ASSERT_EQ(app_.status, "Imported EDL 'Edit' and attached 6 stills (hashed 6).");
    mark_current_as_primary(app_);
    ASSERT_EQ(app_.status, "Marked current timeline as Primary");
    ASSERT_TRUE(switch_resolve_timeline(app_, "Edit_v2"));
    ASSERT_EQ(app_.status, "Added timeline 'Edit_v2' from Resolve");
    ASSERT_NO_FATAL_FAILURE(grab());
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

  // The job opened through the menu in a fresh App, which becomes the test's.
  void open_in_new_app(const std::string& job) {
    App loaded;
    window_.open_answers.push_back(job);
    MenuActions open;
    open.open_job = true;
    dispatch_command(loaded, window_, open);
    ASSERT_EQ(loaded.status, "Job loaded: " + job);
    app_ = std::move(loaded);
  }

  TempDir dir_;
  test::JoinedWorkers workers_;  // joined once the App is gone and its channels are closed
  App app_;
  RecordingWindow window_;
};

TEST_F(Recut, FromTheGrabsToTheMatches) {
  FakeResolve fake("recut");
  ASSERT_NO_FATAL_FAILURE(grab());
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

  ASSERT_NO_FATAL_FAILURE(grab());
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
  EXPECT_EQ(app_.match_distances[0], 0.0f);               // equal looks, night streets with dark bands
  EXPECT_EQ(app_.match_distances[6], 0.0f);
  EXPECT_GT(app_.match_distances[2], 0.0f);               // the trimmed shot: near
  EXPECT_LT(app_.match_distances[2], 20.0f);
  EXPECT_GT(app_.match_distances[3], 40.0f);              // the new shot: far, but within 128
  const std::vector<Candidate> strip = nearest_primary_candidates(app_, 2, 6, app_.match_cutoff);
  ASSERT_EQ(strip.size(), 6u);
  EXPECT_EQ(strip.front().first, 1u);
}

TEST_F(Recut, LinksUndoRedoSaveAndLoad) {
  FakeResolve fake("recut");
  ASSERT_NO_FATAL_FAILURE(prepare_pair());
  // Each outcome outlasts the colour-group re-sync that the action asked for.
  const auto step = [&](auto action, const std::string& status) -> testing::AssertionResult {
    action();
    EXPECT_EQ(app_.status, status);
    testing::AssertionResult settled = settle();
    EXPECT_EQ(app_.status, status);
    return settled;
  };
  ASSERT_TRUE(step([&] { mark_no_link(app_, 3); }, "Marked Secondary #4 as no link"));
  EXPECT_FALSE(app_.auto_matches[3]);
  ASSERT_TRUE(step([&] { link_secondary_to_primary(app_, 2, 1); }, "Linked Secondary #3 \u27A1 Primary #2"));
  ASSERT_TRUE(
      step([&] { link_secondary_to_primary(app_, 2, 3); }, "Linked Secondary #3 \u27A1 Primary #4 (+1 alternate)"));
  ASSERT_TRUE(step([&] { link_secondary_to_primary(app_, 5, 3); },
                   "Linked Secondary #6 \u27A1 Primary #4 (moved from Secondary #3)"));
  EXPECT_EQ(table()[2], (ShotLink{1, {1}, false}));  // the moved link's shot falls back to its other option
  EXPECT_EQ(table()[5], (ShotLink{3, {3}, false}));
  ASSERT_TRUE(step([&] { clear_link(app_, 5); }, "Cleared link for Secondary #6"));
  EXPECT_EQ(table()[5], (ShotLink{std::nullopt, {3}, false}));
  EXPECT_EQ(app_.auto_matches[5], 3u);  // the picture still says A004

  // "Locked only": of the linked shots only Secondary #3 is in view, but it plays A002 of the
  // group "Day", which "Protect grouped shots" keeps.
  app_.compare_filter_flags = {false, true, false};
  const std::string unchanged = app_.status;
  ASSERT_TRUE(step([&] { unlink_shots_in_view(app_); }, unchanged));
  app_.protect_grouped_shots = false;
  ASSERT_TRUE(step([&] { unlink_shots_in_view(app_); }, "Unlinked 1 shot in view"));
  EXPECT_EQ(table()[2], (ShotLink{std::nullopt, {1}, true}));
  ASSERT_TRUE(step([&] { clear_no_link(app_, 2); }, "Cleared no link for Secondary #3"));
  ASSERT_TRUE(step([&] { link_secondary_to_primary(app_, 2, 1); }, "Linked Secondary #3 \u27A1 Primary #2"));
  // A cleared shot with one option would come back linked from a job file, which promotes a
  // lone option to the link: link it again before saving.
  ASSERT_TRUE(step([&] { link_secondary_to_primary(app_, 5, 3); }, "Linked Secondary #6 \u27A1 Primary #4"));
  // Against the pictures: A006 of the recut takes the grade of the Primary's A005.
  ASSERT_TRUE(step([&] { link_secondary_to_primary(app_, 6, 4); }, "Linked Secondary #7 \u27A1 Primary #5"));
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
  const auto saved_tables = app_.link_tables;
  const std::vector<bool> saved_marks = app_.no_link_marks;
  ASSERT_NO_FATAL_FAILURE(open_in_new_app(job));
  EXPECT_EQ(app_.current_name, "Edit_v2");
  EXPECT_EQ(app_.primary_name, "Edit");
  EXPECT_EQ(app_.link_tables, saved_tables);
  EXPECT_EQ(app_.manual_links, manual);
  EXPECT_EQ(app_.no_link_marks, saved_marks);
  // The loaded job compares again from its own pictures.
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
  ASSERT_NO_FATAL_FAILURE(prepare_pair());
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
  ASSERT_NO_FATAL_FAILURE(prepare_pair());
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
            "Matched 'Edit_v2' to 1920x1080; transferred grades: 6 applied, groups set 1 / cleared 5, unmatched 1 "
            "(warnings): No clip IDT property detected; IDT transfer skipped");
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

// Both timelines renamed in Resolve after their grabs, and a third one shown: the grades still
// go from the Primary's clips to the recut's, as the two are found by their ids, and the status
// names the timeline written.
TEST_F(Recut, GradeTransferFindsTimelinesRenamedInResolve) {
  FakeResolve fake("recut");
  ASSERT_NO_FATAL_FAILURE(prepare_pair());
  mark_no_link(app_, 3);
  ASSERT_TRUE(settle());
  fake.exec(
      "fake.timeline('Edit').name = 'Edit (locked)'\n"
      "fake.timeline('Edit_v2').name = 'Edit_v2 (locked)'\n"
      "p = fake.project(); p.timelines.append(drs.world.Timeline(fake.world, p, {'name': 'Edit_v2', 'tracks': []}))\n"
      "p.current_timeline = p.timelines[-1]");
  transfer_grades(app_);
  EXPECT_EQ(app_.status,
            "Transferred grades: 5 applied on Resolve's timeline 'Edit_v2 (locked)', grouped skipped 1, unmatched 1 "
            "(warnings): No clip IDT property detected; IDT transfer skipped");
  EXPECT_EQ(fake.eval("[i.grades.get('1', '') for i in fake.timeline('Edit_v2 (locked)').items_in_order()]"),
            "['grade-3', 'grade-1', 'grade-2', '', '', 'grade-4', 'grade-6']");
  EXPECT_EQ(fake.eval("fake.project().current_timeline.name"), "Edit_v2");
  ASSERT_TRUE(settle());
}

TEST_F(Recut, GradeTransferWithResolveClosed) {
  FakeResolve fake("recut");
  fake.set_running(false);
  match_two_shots();
  prepare_grade_transfer(app_);
  EXPECT_TRUE(app_.status.starts_with("Grade transfer failed: resolve init: ")) << app_.status;
  // The error says why; no second note about the timeline that could not be read either.
  EXPECT_EQ(app_.status.find(" (could not "), std::string::npos) << app_.status;
  EXPECT_FALSE(app_.resolution_mismatch);
}

// Resolve quit after the program had reached it: the objects of the session answer nothing,
// and the transfer says so instead of reporting a timeline that is not there. No dialog opens
// on sizes nobody read, and nothing reaches Resolve, not even once it runs again.
TEST_F(Recut, GradeTransferAfterResolveQuit) {
  FakeResolve fake("recut");
  ASSERT_NO_FATAL_FAILURE(prepare_pair());
  const std::string before = recut_state(fake);
  fake.set_running(false);
  const std::string quit =
      "Grade transfer failed: Resolve is not answering: close any dialog open in Resolve, or, if Resolve was quit, "
      "start it again and restart this program";
  prepare_grade_transfer(app_);
  EXPECT_EQ(app_.status, quit);
  EXPECT_FALSE(app_.resolution_mismatch);
  fake.set_running(true);
  transfer_grades(app_);
  EXPECT_EQ(app_.status, quit);
  EXPECT_EQ(recut_state(fake), before);
  ASSERT_TRUE(settle());
}

// The copy makes the recut current for its group steps and then the timeline current before;
// when Resolve refuses the way back, the status says so.
TEST_F(Recut, AGradeTransferThatCannotPutBackTheCurrentTimelineSaysSo) {
  FakeResolve fake("recut");
  fake.exec("fake.fault('SetCurrentTimeline', raises='connection lost', after=1)");
  match_two_shots();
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
  ASSERT_NO_FATAL_FAILURE(grab());
  app_.export_suffix = "_perceptual";
  std::string path = write_export("perceptual.edl");
  EXPECT_EQ(app_.status, "Synthetic EDL written: " + path);
  EXPECT_EQ(window_.dialogs.back().default_name, "Edit_perceptual.edl");
  EXPECT_EQ(window_.dialogs.back().filter_name, "EDL");
  EXPECT_EQ(test::read_file(path), golden("recut_perceptual.edl"));

  mark_current_as_primary(app_);
  ASSERT_TRUE(switch_resolve_timeline(app_, "Edit_v2"));
  ASSERT_NO_FATAL_FAILURE(grab());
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

namespace corvane {
namespace {

// The demo: "Reel 1 v1" of twelve shots and its recut "Reel 1 v2". The night street's pictures
// have dark uniform bands, which the preparation trims.
class Demo : public Recut {
 protected:
  // Grab v1 and mark it Primary; switch to v2, where the Compare view asks for the matches
  // before v2 has pictures, then grab it.
  void grab_both() {
    ASSERT_NO_FATAL_FAILURE(grab());
    ASSERT_EQ(app_.status, "Imported EDL 'Reel 1 v1' and attached 12 stills (hashed 12).");
    mark_current_as_primary(app_);
    ASSERT_TRUE(switch_resolve_timeline(app_, "Reel 1 v2"));
    start_compare(app_);
    ASSERT_NO_FATAL_FAILURE(grab());
    ASSERT_EQ(app_.status, "Imported EDL 'Reel 1 v2' and attached 12 stills (hashed 12).");
    EXPECT_FALSE(app_.no_stills_dialog_open);  // its stills are here
    start_compare(app_);
    ASSERT_TRUE(settle());
  }
};

TEST_F(Demo, EveryRecutShotOfAPrimaryPictureLinksToItAtZero) {
  FakeResolve fake("demo");
  ASSERT_NO_FATAL_FAILURE(grab_both());
  std::size_t same = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    const auto primary = std::find_if(app_.primary_thumb_pngs.begin(), app_.primary_thumb_pngs.end(),
                                      [&](const SharedBytes& p) { return p && *p == *app_.thumb_pngs[i]; });
    if (primary == app_.primary_thumb_pngs.end()) continue;
    ++same;
    EXPECT_EQ(app_.auto_matches[i], static_cast<std::uint64_t>(primary - app_.primary_thumb_pngs.begin())) << i;
    EXPECT_EQ(app_.match_distances[i], 0.0f) << i;
  }
  EXPECT_EQ(same, 11u);  // all but the swapped take
}

std::vector<std::size_t> grouped_of(const App& app) {
  std::vector<std::size_t> grouped;
  const std::vector<bool> flags = grouped_shots(build_group_overview(app), app.shot_count);
  for (std::size_t i = 0; i < flags.size(); ++i)
    if (flags[i]) grouped.push_back(i);
  return grouped;
}

// Resolve starts again on "Reel 1 v1", while the job works on v2: its grouped shots stay v2's.
TEST_F(Demo, AReopenedJobShowsTheGroupsOfItsWorkingTimeline) {
  const std::vector<std::size_t> v2_grouped = {3, 4, 5, 9, 10, 11};
  const std::string job = (dir_.path() / "demo.corvanevelmora").string();
  {
    FakeResolve fake("demo");
    ASSERT_NO_FATAL_FAILURE(grab_both());
    sync_resolve_groups(app_);
    ASSERT_TRUE(settle());
    EXPECT_EQ(grouped_of(app_), v2_grouped);
    save_job_file(app_, job);
    ASSERT_EQ(app_.status, "Job saved: " + job);
  }
  FakeResolve fake("demo");
  ASSERT_EQ(fake.eval("fake.project().current_timeline.name"), "Reel 1 v1");
  ASSERT_NO_FATAL_FAILURE(open_in_new_app(job));
  EXPECT_EQ(grouped_of(app_), v2_grouped);
  sync_resolve_groups(app_);  // as entering Compare does
  ASSERT_TRUE(settle());
  EXPECT_EQ(grouped_of(app_), v2_grouped);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Starts workers as the fixture does, except the first one started after hold(name) while
// `when` holds, which waits until the test runs it by that name: a preparation or an import
// that finishes when the test says.
class HeldWorker {
 public:
  HeldWorker() : started_(worker_bodies().start_thread) {
    bodies_.bodies().start_thread = [this](std::function<void()> task) -> Result<void> {
      if (!hold_next_ || !when_()) return started_(std::move(task));
      held_[*hold_next_].push_back(std::move(task));
      hold_next_.reset();
      return {};
    };
  }
  void hold(std::string name, std::function<bool()> when = [] { return true; }) {
    hold_next_ = std::move(name);
    when_ = std::move(when);
  }
  void stop_holding() { hold_next_.reset(); }
  void run(const std::string& name) {
    std::vector<std::function<void()>> now = std::move(held_[name]);
    held_.erase(name);
    for (auto& task : now) task();
  }
  void run_all() {
    while (!held_.empty()) run(held_.begin()->first);
  }

 private:
  ThreadStarter started_;
  test::ScopedWorkerBodies bodies_;
  std::optional<std::string> hold_next_;
  std::function<bool()> when_;
  std::map<std::string, std::vector<std::function<void()>>> held_;
};

enum class Event {
  SwitchV1,
  SwitchV2,
  Grab,
  GrabExported,  // Resolve's part of a grab done and installed, the import of its stills held
  GrabImported,  // the held import done and installed
  PrepStarted,
  PrepFinished,
  CompareOpened,
  Recluster,
  RegrabPrimary,
  JobLoad,
  Undo
};

class EventOrders : public Demo {
 protected:
  void apply(Event event, FakeResolve& fake) {
    switch (event) {
      case Event::SwitchV1: ASSERT_TRUE(switch_resolve_timeline(app_, "Reel 1 v1")); break;
      case Event::SwitchV2: ASSERT_TRUE(switch_resolve_timeline(app_, "Reel 1 v2")); break;
      case Event::Grab: ASSERT_NO_FATAL_FAILURE(grab()); break;
      case Event::GrabExported:
        start_resolve_pipeline(app_, StillSource::FirstFrame);
        held_.hold("import", [&] { return app_.importing && app_.import_result_rx; });
        ASSERT_TRUE(poll_until(app_, window_, [&] { return !app_.pipeline_result_rx; }));
        held_.stop_holding();
        break;
      case Event::GrabImported:
        held_.run("import");
        ASSERT_TRUE(poll_until_idle(app_, window_));
        break;
      case Event::PrepStarted:
        held_.hold("preparation");
        app_.compare_dirty = true;
        start_compare(app_);
        held_.stop_holding();
        break;
      case Event::PrepFinished:
        held_.run("preparation");
        ASSERT_TRUE(settle());
        break;
      case Event::CompareOpened:
        start_compare(app_);
        sync_resolve_groups(app_);
        break;
      case Event::Recluster: recluster_sets(app_); break;
      case Event::RegrabPrimary: {
        // Other pictures of the same twelve shots: every shot a little further along.
        const std::string working = *app_.current_name;
        fake.exec("for i in fake.timeline('Reel 1 v1').items_in_order(): i.variation += 0.4");
        ASSERT_TRUE(switch_resolve_timeline(app_, "Reel 1 v1"));
        ASSERT_NO_FATAL_FAILURE(grab());
        if (working != "Reel 1 v1") {
          ASSERT_TRUE(switch_resolve_timeline(app_, working));
        }
        break;
      }
      case Event::JobLoad: {
        const std::string job = (dir_.path() / "orders.corvanevelmora").string();
        save_job_file(app_, job);
        ASSERT_NO_FATAL_FAILURE(open_in_new_app(job));
        break;
      }
      case Event::Undo: {
        link_secondary_to_primary(app_, 0, 5);
        MenuActions menu;
        menu.undo = true;
        dispatch_command(app_, window_, menu);
        break;
      }
    }
  }

  HeldWorker held_;
};

// Whatever the order of events, once the work in flight is done the matching pass compares the
// hashes of the pictures the two timelines show now, and the Primary's base hashes are its
// latest grab's.
TEST_F(EventOrders, TheMatchesUseTheHashesOfThePicturesShown) {
  using enum Event;
  const std::vector<std::vector<Event>> orders = {
      {SwitchV2, PrepStarted, Grab, PrepFinished},
      // Sets before pictures: a preparation of absent pictures, done while the grab's own
      // pictures are still absent.
      {SwitchV2, Recluster, PrepStarted, GrabExported, PrepFinished, GrabImported},
      {SwitchV2, Recluster, CompareOpened, GrabExported, PrepFinished, GrabImported, CompareOpened},
      {SwitchV2, CompareOpened, Grab, CompareOpened},
      {SwitchV2, Grab, PrepStarted, RegrabPrimary, PrepFinished},
      {SwitchV2, Grab, CompareOpened, PrepFinished, RegrabPrimary},
      {SwitchV2, Grab, PrepStarted, Recluster, PrepFinished},
      {SwitchV2, Grab, PrepStarted, Undo, SwitchV1, SwitchV2, PrepFinished},
      {SwitchV2, PrepStarted, SwitchV1, PrepFinished, SwitchV2, Grab},
      {SwitchV2, Grab, CompareOpened, PrepFinished, JobLoad, PrepStarted, PrepFinished},
      {SwitchV2, Grab, PrepStarted, JobLoad, PrepFinished, RegrabPrimary, Undo},
  };
  for (std::size_t k = 0; k < orders.size(); ++k) {
    SCOPED_TRACE("order " + std::to_string(k));
    FakeResolve fake("demo");
    app_ = App{};
    ASSERT_NO_FATAL_FAILURE(grab());
    mark_current_as_primary(app_);
    for (const Event event : orders[k]) ASSERT_NO_FATAL_FAILURE(apply(event, fake));
    held_.run_all();
    ASSERT_TRUE(settle());
    start_compare(app_);
    ASSERT_TRUE(settle());

    ASSERT_EQ(app_.current_name, "Reel 1 v2");
    const std::optional<WorkingAspect> aspect = working_aspect(app_);
    ASSERT_TRUE(aspect);
    const std::size_t n = app_.current_edl->events.size();
    const HashPairList shown = hash_image_batch(app_.thumb_pixels, app_.thumb_pngs, app_.thumb_width,
                                                app_.thumb_height, aspect->ratio, n);
    const HashPairList primary_shown =
        hash_image_batch(app_.primary_thumb_pixels, app_.primary_thumb_pngs, app_.primary_thumb_width,
                         app_.primary_thumb_height, aspect->ratio, primary_count(app_));
    HashPairList used;
    for (std::size_t i = 0; i < n; ++i) {
      const HashPairList& prepared = prepared_hashes_now(app_);
      used.push_back(i < prepared.size() && prepared[i] ? prepared[i] : app_.hash_pairs[i]);
    }
    EXPECT_EQ(used, shown);
    EXPECT_EQ(primary_hashes_for_aspect(app_), primary_shown);
    EXPECT_EQ(app_.primary_hash_pairs, app_.slot_views.at(*app_.primary_slot_id).hash_pairs);
    for (std::size_t i = 0; i < n; ++i) {
      if (app_.manual_links[i] || app_.no_link_marks[i]) continue;
      float nearest = std::numeric_limits<float>::infinity();
      for (const auto& p : primary_shown) nearest = std::min(nearest, hash_pair_distance(*shown[i], *p));
      EXPECT_EQ(app_.match_distances[i], nearest) << "shot " << i;
    }
  }
}

}  // namespace
}  // namespace corvane
