// The actions end to end against the stand-in Resolve, through the real embedded Python and
// the bridge's worker threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "action_fixtures.h"
#include "app/actions/dispatch.h"
#include "app/actions/hooks.h"
#include "app/actions/progress.h"
#include "app/actions/resolve/group_matching.h"
#include "app/actions/timelines.h"
#include "app/sets.h"
#include "edit_timeline.h"
#include "fake_resolve.h"
#include "resolve_control/idt_switch.h"
#include "similarity/hash.h"
#include "util/env.h"

namespace corvane {
namespace {

using test::FakeResolve;
using test::poll_until;
using test::poll_until_idle;
using test::RecordingWindow;
using test::TempDir;

// Each test gets its own temporary directory, an App and a recording window. Members are destroyed
// in reverse order, so the window and the App go first, then the workers are joined, and the
// directory is removed last.
class StandIn : public ::testing::Test {
 protected:
  // Points APPDATA at this test's temporary directory, so any path the code under test builds from
  // APPDATA stays inside it and no test sees another's files.
  void SetUp() override { env_set("APPDATA", dir_.path().string()); }

  // Starts the whole Resolve pipeline and polls until the App is idle. ASSERT_TRUE in a void
  // helper only returns from the helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
  // test as well.
  void grab(StillSource source) {
    start_resolve_pipeline(app_, source);
    ASSERT_TRUE(poll_until_idle(app_, window_));
  }

  // Returns an AssertionResult so callers can ASSERT_TRUE on it and still get the description on
  // timeout. It is done only when no group-sync receiver is open and no further sync is pending.
  testing::AssertionResult settle_groups() {
    return poll_until(
        app_, window_, [&] { return !app_.group_sync_rx && !app_.group_sync_pending; },
        "the colour-group re-syncs to end");
  }

  // Declared first so it is destroyed last, after the App and the joined workers no longer need
  // the directory.
  TempDir dir_;
  test::JoinedWorkers workers_;  // joined once the App is gone and its channels are closed
  App app_;
  RecordingWindow window_;
};

// Twelve shots in four scenes of three look-alike shots, cut from one clip per scene.
constexpr test::BuiltTimeline kFourScenes{.items = 12, .scene_size = 3};

// A PNG that fails to decode records a non-fatal failure and yields an empty image, so the
// comparison loop goes on and reports every shot.
RgbImage decoded(const SharedBytes& png) {
  std::optional<RgbImage> image = decode_png_bytes(*png);
  EXPECT_TRUE(image);
  return image.value_or(RgbImage{});
}

// Grabs the same twelve-shot timeline once per still source and keeps each finished App, so
// thumbnails and hashes can be compared across sources afterwards.
TEST_F(StandIn, GrabWithEachStillSource) {
  std::map<StillSource, App> grabs;
  for (const StillSource source : {StillSource::FirstFrame, StillSource::MiddleFrame, StillSource::Both}) {
    SCOPED_TRACE(still_source_word(source));
    FakeResolve fake;
    fake.load_built(kFourScenes);
    // The previous App was moved into the map, so it is reset before the next grab reuses it.
    app_ = App{};
    ASSERT_NO_FATAL_FAILURE(grab(source));
    EXPECT_EQ(app_.status, "Imported EDL 'Cut A' and attached 12 stills (hashed 12).");
    // Both needs two grabs of all stills, one for each frame; the single sources need one.
    EXPECT_EQ(fake.count("GrabAllStills"), source == StillSource::Both ? 2 : 1);
    ASSERT_EQ(app_.set_ids.size(), 12u);
    for (std::size_t shot = 0; shot < 12; ++shot) {
      // One scene, one look; another scene, another set.
      EXPECT_EQ(app_.set_ids[shot], app_.set_ids[shot / 3 * 3]) << shot;
      if (shot >= 3) {
        // Compares each shot with the same position in the scene before it: shot 4 against shot 1,
        // shot 11 against shot 8.
        EXPECT_NE(app_.set_ids[shot], app_.set_ids[shot - 3]) << shot;
      }
    }
    EXPECT_TRUE(std::all_of(app_.hash_pairs.begin(), app_.hash_pairs.end(), [](const auto& p) { return p.has_value(); }));
    EXPECT_EQ(app_.thumb_width, 512u);
    EXPECT_EQ(app_.thumb_height, 288u);
    // One more poll on a cleared window after the App is idle must schedule no delayed repaint, so
    // an idle App does not keep the window ticking.
    window_.clear();
    poll_background_jobs(app_, window_);
    EXPECT_TRUE(window_.delayed_repaints.empty());
    grabs[source] = std::move(app_);
  }
  const App& first = grabs[StillSource::FirstFrame];
  const App& middle = grabs[StillSource::MiddleFrame];
  const App& both = grabs[StillSource::Both];
  for (std::size_t shot = 0; shot < 12; ++shot) {
    SCOPED_TRACE(shot);
    // The first and middle frames give different thumbnails, so the Both checks below can tell
    // which frame was used.
    EXPECT_NE(first.thumb_pngs[shot], middle.thumb_pngs[shot]);  // the middle frame is another picture
    // With both stills, the middle one is shown and the average of the two is hashed.
    EXPECT_EQ(both.thumb_pngs[shot], middle.thumb_pngs[shot]);
    // The Both hash is recomputed here from the two decoded stills, so it pins the averaging step,
    // not just the frame choice.
    EXPECT_EQ(both.hash_pairs[shot],
              perceptual_hash_pair(avg_two_rgb(decoded(first.thumb_pngs[shot]), decoded(middle.thumb_pngs[shot]))));
    EXPECT_NE(both.hash_pairs[shot], first.hash_pairs[shot]);
  }
}

// A regrab of the same timeline reuses its slot id. A different timeline takes the next id, and
// the counter advances past it: with Cut A in slot n, Cut B gets n + 1 and the next free id is n +
// 2.
TEST_F(StandIn, RegrabKeepsTheSlotAnotherTimelineGetsANewOne) {
  FakeResolve fake("basic");
  ASSERT_NO_FATAL_FAILURE(grab(StillSource::FirstFrame));
  const std::optional<std::uint64_t> cut_a = app_.current_slot_id;
  ASSERT_TRUE(cut_a);
  EXPECT_EQ(app_.status, "Imported EDL 'Cut A' and attached 4 stills (hashed 4).");
  ASSERT_NO_FATAL_FAILURE(grab(StillSource::FirstFrame));
  EXPECT_EQ(app_.current_slot_id, cut_a);
  EXPECT_EQ(app_.status, "Imported EDL 'Cut A' and attached 4 stills (hashed 4).");
  fake.exec("fake.project().current_timeline = fake.timeline('Cut B')");
  ASSERT_NO_FATAL_FAILURE(grab(StillSource::FirstFrame));
  EXPECT_EQ(app_.status, "Imported EDL 'Cut B' and attached 2 stills (hashed 2).");
  EXPECT_EQ(app_.current_slot_id, *cut_a + 1);
  EXPECT_EQ(app_.next_slot_id, *cut_a + 2);
}

TEST_F(StandIn, ResolveClosed) {
  FakeResolve fake("basic");
  fake.set_running(false);
  ASSERT_NO_FATAL_FAILURE(grab(StillSource::FirstFrame));
  EXPECT_TRUE(app_.status.starts_with("Resolve pipeline failed: resolve init: ")) << app_.status;
  EXPECT_FALSE(app_.current_edl);
}

// An export that writes bytes that are not UTF-8 fails the import itself. No shots are installed
// and the importing flag is cleared.
TEST_F(StandIn, AnExportThatWritesNoEdl) {
  FakeResolve fake("basic");
  fake.exec("fake.world.edl_export = 'garbage'");
  ASSERT_NO_FATAL_FAILURE(grab(StillSource::FirstFrame));
  EXPECT_EQ(app_.status, "EDL import failed: stream did not contain valid UTF-8");
  EXPECT_FALSE(app_.current_edl);
  EXPECT_FALSE(app_.importing);
  EXPECT_EQ(app_.shot_count, 0u);
}

// Dissolves (items of their track that play no clip) and a title on a second track: each shot
// gets the pictures of its own clip, the ones the same clips give as plain cuts.
TEST_F(StandIn, StillsPairWithTheirShotsBesideDissolvesAndATitle) {
  // Builds three JSON fragments. clips lists S1 to S5. plain has one 100-frame item per clip. cut
  // puts a dissolve before items 2 and 4, giving S1, dissolve, S2, S3, dissolve, S4, S5.
  std::string clips, plain, cut;
  for (int k = 1; k <= 5; ++k) {
    // No separator before the first element, so each fragment stays a valid JSON list body.
    const std::string sep = k == 1 ? "" : ", ";
    const std::string item = "{\"clip\": \"S" + std::to_string(k) + "\", \"duration\": 100, \"source_start\": 20}";
    clips += sep + "{\"name\": \"S" + std::to_string(k) + "\"}";
    plain += sep + item;
    if (k == 2 || k == 4) cut += sep + R"({"transition": "Cross Dissolve", "duration": 24})";
    cut += sep + item;
  }
  // Project P holds the five clips. Timeline Cut has the dissolve track plus a second track with
  // one title item. Timeline Plain has the same clips as straight cuts.
  FakeResolve fake("{\"projects\": [{\"name\": \"P\", \"media_pool\": {\"clips\": [" + clips +
                   "]}, \"timelines\": [{\"name\": \"Cut\", \"tracks\": [[" + cut +
                   "], [{\"name\": \"Title\", \"start\": 86550, \"duration\": 20}]]},"
                   " {\"name\": \"Plain\", \"tracks\": [[" + plain + "]]}]}]}");
  ASSERT_NO_FATAL_FAILURE(grab(StillSource::Both));
  EXPECT_EQ(app_.status, "Imported EDL 'Cut' and attached 5 stills (hashed 5).");
  // Copies taken before the second grab replaces the App's thumbnails and hashes.
  const OptionalBytesList cut_thumbs = app_.thumb_pngs;
  const auto cut_hashes = app_.hash_pairs;
  fake.exec("fake.project().current_timeline = fake.timeline('Plain')");
  ASSERT_NO_FATAL_FAILURE(grab(StillSource::Both));
  EXPECT_EQ(app_.status, "Imported EDL 'Plain' and attached 5 stills (hashed 5).");
  ASSERT_EQ(app_.thumb_pngs.size(), 5u);
  ASSERT_EQ(cut_thumbs.size(), 5u);
  // Shot k of the dissolve cut must carry exactly the thumbnail and hash of shot k of the plain
  // cut, so neither dissolves nor the title shift the pairing.
  for (std::size_t shot = 0; shot < 5; ++shot) {
    EXPECT_TRUE(cut_thumbs[shot] == app_.thumb_pngs[shot]) << "shot " << shot;
    EXPECT_TRUE(cut_hashes[shot] == app_.hash_pairs[shot]) << "shot " << shot;
  }
}

// Runs with one and with two stills per shot, so a bad still is handled both alone and when
// averaged.
TEST_F(StandIn, OneCorruptStill) {
  for (const StillSource source : {StillSource::FirstFrame, StillSource::Both}) {
    SCOPED_TRACE(still_source_word(source));
    FakeResolve fake("basic");
    fake.exec("fake.world.corrupt_stills = {3}");
    app_ = App{};
    ASSERT_NO_FATAL_FAILURE(grab(source));
    // Three of four shots attach and hash; the corrupt shot is left empty, and the shot after it
    // still hashes.
    EXPECT_EQ(app_.status, "Imported EDL 'Cut A' and attached 3 stills (hashed 3).");
    ASSERT_EQ(app_.hash_pairs.size(), 4u);
    EXPECT_FALSE(app_.hash_pairs[2]);
    EXPECT_FALSE(app_.thumb_pngs[2]);
    EXPECT_TRUE(app_.hash_pairs[3]);
  }
}

// Resolve refuses the export while its Gallery panel is hidden: the grab ends as an export
// that wrote nothing, and says why.
TEST_F(StandIn, AnExportRefusedWhileTheGalleryIsHidden) {
  // The EDL import still succeeds (four shots below); only the still export is refused, and the
  // status carries the reason.
  FakeResolve fake("basic");
  fake.exec("fake.world.gallery_shown = False");
  ASSERT_NO_FATAL_FAILURE(grab(StillSource::FirstFrame));
  EXPECT_EQ(app_.status,
            "Imported EDL 'Cut A' and attached 0 stills (hashed 0). ExportStills returned false; Resolve exports stills "
            "only while the Gallery panel is open on the Color page");
  EXPECT_EQ(app_.shot_count, 4u);
  // The next grab that exports is told plainly.
  fake.exec("fake.world.gallery_shown = True");
  ASSERT_NO_FATAL_FAILURE(grab(StillSource::FirstFrame));
  EXPECT_EQ(app_.status, "Imported EDL 'Cut A' and attached 4 stills (hashed 4).");
}

// A cancel drops the run wherever it is; the stand-in's run goes on to its end, and nothing of
// it reaches the job.
TEST_F(StandIn, CancelDuringTheExports) {
  struct Case {
    const char* method;
    const char* status_seen;
  };
  const Case cases[] = {
      {"Export", "Exporting timeline EDL\u2026"},
      {"ExportStills", "Please wait whilst Resolve exports your stills"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    FakeResolve fake("basic");
    fake.block(c.method);
    app_ = App{};
    start_resolve_pipeline(app_, StillSource::FirstFrame);
    ASSERT_TRUE(fake.wait_blocked(c.method));
    ASSERT_TRUE(poll_until(app_, window_, [&] { return app_.status == c.status_seen; }));
    cancel_background_tasks(app_, "Stopped grabbing to load job");
    fake.release_blocks();
    // The run's last call: the switch back to "Stills 1".
    ASSERT_TRUE(poll_until(app_, window_, [&] { return fake.count("SetCurrentStillAlbum") == 2; }));
    window_.clear();
    poll_background_jobs(app_, window_);
    EXPECT_EQ(app_.status, "Stopped grabbing to load job");
    EXPECT_FALSE(app_.current_edl);
    EXPECT_FALSE(app_.importing || app_.grabbing || app_.verifying_stills);
    EXPECT_TRUE(window_.delayed_repaints.empty());
    EXPECT_FALSE(fake.block_timed_out(c.method));
  }
}

// The cancel arrives once the App reports importing. That flag is cleared at once, not on a later
// poll.
TEST_F(StandIn, CancelDuringTheImport) {
  FakeResolve fake("basic");
  start_resolve_pipeline(app_, StillSource::FirstFrame);
  ASSERT_TRUE(poll_until(app_, window_, [&] { return app_.importing; }));
  cancel_background_tasks(app_, "Stopped importing to load job");
  EXPECT_FALSE(app_.importing);
  // The cancel dropped the receivers: nothing the import still sends can reach the poll.
  window_.clear();
  poll_background_jobs(app_, window_);
  EXPECT_EQ(app_.status, "Stopped importing to load job");
  // The timeline was installed before the cancel; its stills never arrive.
  EXPECT_EQ(app_.shot_count, 4u);
  EXPECT_TRUE(std::none_of(app_.hash_pairs.begin(), app_.hash_pairs.end(), [](const auto& p) { return p.has_value(); }));
  // No sets were computed, since set ids come only from finished stills.
  EXPECT_TRUE(app_.set_ids.empty());
  EXPECT_TRUE(window_.delayed_repaints.empty());
}

// A few hundred shots with both stills: whatever counts a frame shows move in the steps the
// pipeline sends them in, and no frame applies more than its share of messages.
TEST_F(StandIn, ALargeGrab) {
  // 300 shots in scenes of five, with 16 by 9 thumbnails.
  FakeResolve fake;
  fake.load_built({.items = 300, .scene_size = 5, .extra = R"({"thumbnail_size": [16, 9]})"});
  start_resolve_pipeline(app_, StillSource::Both);
  // Every verify count and every import count per stage seen on any frame, plus the most repaints
  // any single frame asked for.
  std::set<std::uint64_t> verified;
  std::map<ImportStage, std::set<std::uint64_t>> imported;
  int most_repaints = 0;
  // Samples the App once per polled frame. Clearing the window each time makes the repaint count
  // per frame, not cumulative.
  ASSERT_TRUE(poll_until(app_, window_, [&] {
    if (app_.verifying_stills) verified.insert(app_.verify_progress.first);
    if (app_.importing) imported[app_.import_stage].insert(app_.grab_progress.first);
    most_repaints = std::max(most_repaints, window_.repaints);
    window_.clear();
    // Done only when every stage flag is off and every pipeline channel is closed.
    return !app_.grabbing && !app_.importing && !app_.verifying_stills && !app_.pipeline_log_rx &&
           !app_.pipeline_result_rx && !app_.import_progress_rx && !app_.import_result_rx;
  }));
  EXPECT_EQ(app_.status, "Imported EDL 'Cut A' and attached 300 stills (hashed 300).");
  // True when each count seen is a multiple of the step or the final total. With step 20 and total
  // 600, 40 and 600 pass and 45 fails.
  const auto in_steps = [](const std::set<std::uint64_t>& seen, std::uint64_t step, std::uint64_t total) {
    return std::all_of(seen.begin(), seen.end(), [&](std::uint64_t n) { return n % step == 0 || n == total; });
  };
  // 600 stills: verified in steps of 20; 600 imported in steps of 30; 300 pairs hashed in 15s.
  EXPECT_TRUE(in_steps(verified, 20, 600));
  EXPECT_TRUE(in_steps(imported[ImportStage::Importing], 30, 600));
  EXPECT_TRUE(in_steps(imported[ImportStage::Hashing], 15, 300));
  // Two stills per shot, so verification ends at 600 of 600.
  EXPECT_EQ(app_.verify_progress, (ProgressCounts{600, 600}));
  EXPECT_LE(most_repaints, static_cast<int>(2 * kMessagesPerFrame));
}

// Three sync requests arrive while one group listing is held.
TEST_F(StandIn, RequestsDuringAResyncGiveOneMoreRun) {
  FakeResolve fake("basic");
  // Holds the listing so the requests below arrive during a run. Clearing the calls first means
  // the count below counts only this test's listings.
  fake.block("GetColorGroupsList");
  fake.clear_calls();
  refresh_resolve_groups(app_);
  ASSERT_TRUE(fake.wait_blocked("GetColorGroupsList"));
  // Requests made while a run is in flight only set the pending flag, so three of them still add a
  // single run.
  for (int i = 0; i < 3; ++i) sync_resolve_groups(app_);
  EXPECT_TRUE(app_.group_sync_pending);
  fake.release_blocks();
  ASSERT_TRUE(settle_groups());
  // The held run, then the one further run.
  EXPECT_EQ(fake.count("GetColorGroupsList"), 2);
  EXPECT_EQ(app_.resolve_group_names, (std::vector<std::string>{"Day", "Night"}));
  EXPECT_EQ(app_.status, "Loaded 2 Resolve color group(s)");
}

// The new name is trimmed, so " Dusk " renames Night to Dusk, and the selected group follows the
// rename.
TEST_F(StandIn, GroupDeleteAndRename) {
  FakeResolve fake("basic");
  app_.selected_group = "Night";
  rename_resolve_group(app_, "Night", " Dusk ");
  EXPECT_EQ(app_.status, "Renamed Resolve group 'Night'");
  EXPECT_EQ(app_.selected_group, "Dusk");
  ASSERT_TRUE(settle_groups());
  EXPECT_EQ(app_.resolve_group_names, (std::vector<std::string>{"Day", "Dusk"}));

  fake.clear_calls();
  rename_resolve_group(app_, "Dusk", "  Dusk");
  EXPECT_EQ(app_.status, "Resolve group 'Dusk' not renamed");
  EXPECT_TRUE(fake.calls().empty());
  // A group the App does not know is reported as not renamed.
  rename_resolve_group(app_, "Gone", "Other");
  EXPECT_EQ(app_.status, "Resolve group 'Gone' not renamed");

  // After this delete the App has no selected group.
  delete_resolve_group(app_, "Day");
  EXPECT_EQ(app_.status, "Deleted Resolve group 'Day'");
  EXPECT_FALSE(app_.selected_group);
  ASSERT_TRUE(settle_groups());
  EXPECT_EQ(app_.resolve_group_names, std::vector<std::string>{"Dusk"});
  // Deleting a group that is already gone is reported as not found.
  delete_resolve_group(app_, "Day");
  EXPECT_EQ(app_.status, "Resolve group 'Day' not found");
  fake.fault_raise("GetColorGroupsList");
  delete_resolve_group(app_, "Dusk");
  EXPECT_EQ(app_.status, "Resolve group delete failed: FakeResolveError: boom");
}

// Copies a swap record's fields into an event under the given batch number, in the order
// IdtSwitchEvent takes them.
IdtSwitchEvent as_event(const IdtSwitchRecord& r, std::int64_t batch) {
  return IdtSwitchEvent{batch, 1000, r.timeline_name, r.timeline_unique_id, r.timeline_item_unique_id,
                        r.previous_media_pool_unique_id, r.previous_idt_key, r.previous_idt_value,
                        r.new_media_pool_unique_id, r.new_idt_value, static_cast<std::int64_t>(r.event_index)};
}

std::string played(FakeResolve& fake) {
  return fake.eval("[i.clip.uid for i in fake.timeline('Edit').items_in_order()]");
}

// Switches two shots, then undoes and redoes the batch through the menu, checking the clips the
// timeline plays each time.
TEST_F(StandIn, UndoOfAnIdtBatch) {
  FakeResolve fake("colour");
  test::make_edit_current(fake);
  const std::string before = played(fake);
  Result<IdtSwapResult> swapped = apply_rec709_idt(IdtSwapRequest{{0, 2}, test::kEditEvents, 24, 1, ""});
  ASSERT_TRUE(swapped) << swapped.error().full();
  ASSERT_EQ(swapped->records.size(), 2u);
  const std::string after = played(fake);
  ASSERT_NE(after, before);
  std::vector<IdtSwitchEvent> events;
  for (const IdtSwitchRecord& record : swapped->records) events.push_back(as_event(record, 1));
  // Seeds the history and the undo stack with the batch's events, the state a recorded switch
  // leaves.
  app_.idt_history = events;
  app_.undo_stack.push_back(IdtSwitchBatch{events});

  MenuActions undo_menu;
  undo_menu.undo = true;
  dispatch_command(app_, window_, undo_menu);
  EXPECT_EQ(app_.status, "Undo IDT switch batch (2 shot(s))");
  EXPECT_EQ(played(fake), before);
  EXPECT_TRUE(app_.idt_history.empty());

  MenuActions redo_menu;
  redo_menu.redo = true;
  dispatch_command(app_, window_, redo_menu);
  EXPECT_EQ(app_.status, "Redo IDT switch batch (2 shot(s))");
  EXPECT_EQ(played(fake), after);

  // From the history of a loaded job, with the items gone: nothing switched, nothing lost.
  app_.undo_stack.clear();
  app_.redo_stack.clear();
  for (IdtSwitchEvent& e : app_.idt_history) e.timeline_item_unique_id = "ti-gone";
  undo(app_, action_hooks());
  EXPECT_EQ(app_.status,
            "Undo IDT switch batch failed: No shot was switched: Timeline item uid 'ti-gone' not found for event 0");
  // The failed undo keeps both history events and pushes nothing onto the redo stack.
  EXPECT_EQ(app_.idt_history.size(), 2u);
  EXPECT_TRUE(app_.redo_stack.empty());
}

TEST_F(StandIn, TimelineList) {
  struct Case {
    const char* name;
    const char* scenario;
    bool running;
    std::vector<std::string> timelines;
    std::optional<std::string> current;
    std::string status;
  };
  const Case cases[] = {
      {"timelines", "basic", true, {"Cut A", "Cut B"}, "Cut A", "Resolve timelines refreshed"},
      {"none", R"({"projects": [{"name": "Empty"}]})", true, {}, std::nullopt, "No timelines found in Resolve project"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake(c.scenario);
    // Opens the picker with a choice made, so the refresh can be seen to close it and clear the
    // choice.
    app_.timeline_picker_open = true;
    app_.resolve_timeline_choice = 1;
    MenuActions refresh;
    refresh.refresh_timelines = true;
    dispatch_command(app_, window_, refresh);
    EXPECT_EQ(app_.status, c.status);
    EXPECT_EQ(app_.resolve_timelines, c.timelines);
    EXPECT_EQ(app_.resolve_current_timeline, c.current);
    EXPECT_FALSE(app_.timeline_picker_open);
    EXPECT_FALSE(app_.resolve_timeline_choice);
  }
  // On a listing that raises, reload returns the error and leaves the status and the list alone.
  // refresh_resolve_timelines is the path that reports the error.
  FakeResolve fake("basic");
  fake.fault_raise("GetTimelineCount");
  app_.status = "before";
  app_.resolve_timelines = {"Kept"};
  const std::optional<std::string> error = reload_resolve_timeline_list(app_);
  ASSERT_TRUE(error);
  EXPECT_EQ(app_.status, "before");
  refresh_resolve_timelines(app_);
  EXPECT_EQ(app_.status, "Resolve timeline list failed: " + *error);
  EXPECT_EQ(app_.resolve_timelines, std::vector<std::string>{"Kept"});  // the old list stays
}

// The demo of scripts/run.sh: on both cuts each scene's shots form one perceptual set and no
// two scenes share one, whatever the order the cut puts them in.
TEST_F(StandIn, TheDemoScenesFormOneSetEach) {
  struct Case {
    const char* timeline;
    std::vector<int> scene_of_shot;
  };
  const Case cases[] = {
      {"Reel 1 v1", {0, 0, 0, 1, 1, 2, 2, 1, 2, 3, 3, 3}},
      {"Reel 1 v2", {3, 3, 3, 0, 0, 0, 2, 2, 2, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeline);
    FakeResolve fake("demo");
    fake.exec(std::string("fake.project().current_timeline = fake.timeline('") + c.timeline + "')");
    app_ = App{};
    ASSERT_NO_FATAL_FAILURE(grab(StillSource::FirstFrame));
    EXPECT_EQ(app_.status, std::string("Imported EDL '") + c.timeline + "' and attached 12 stills (hashed 12).");
    ASSERT_EQ(app_.set_ids.size(), c.scene_of_shot.size());
    // Checks all 66 pairs of the twelve shots: two shots share a set exactly when they share a
    // scene, whatever order the cut plays the scenes in.
    for (std::size_t a = 0; a < c.scene_of_shot.size(); ++a)
      for (std::size_t b = a + 1; b < c.scene_of_shot.size(); ++b)
        EXPECT_EQ(app_.set_ids[a] == app_.set_ids[b], c.scene_of_shot[a] == c.scene_of_shot[b]) << a << " " << b;
  }
}

TEST_F(StandIn, SettingsDialogAppliesTheSdiLinkInResolve) {
  FakeResolve fake("basic");
  app_.resolve_sdi_link_mode = SdiLinkMode::Dual;
  save_settings_dialog(app_, resolve_sdi_link_setter());
  EXPECT_TRUE(app_.status.starts_with("Settings saved; SDI link ")) << app_.status;
  EXPECT_GT(fake.count("GetSetting") + fake.count("SetSetting"), 0);
}

}  // namespace
}  // namespace corvane
