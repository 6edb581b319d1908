// Which Resolve timeline a write to the working timeline reaches, against the stand-in: by where
// the working timeline came from (a grab, a slot from Resolve's timeline list, a job load, a job
// of the previous format, an EDL file) and what Resolve shows when the write is made (that
// timeline, that timeline renamed, another timeline, none). What each timeline's clips hold
// afterwards, and the status.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "action_fixtures.h"
#include "app/actions/dispatch.h"
#include "app/actions/exports.h"
#include "app/actions/hooks.h"
#include "app/actions/jobs.h"
#include "app/actions/progress.h"
#include "app/actions/resolve/idt_workflow.h"
#include "app/actions/timelines.h"
#include "app/persistence/job_file.h"
#include "fake_resolve.h"
#include "resolve_control/pipeline.h"
#include "util/env.h"

namespace corvane {
namespace {

using test::FakeResolve;
using test::RecordingWindow;
using test::TempDir;

// "Edit" (tl-edit) plays A1, A2 and A3 for 48 frames each from 86400. "Other" (tl-other) plays
// A1 where Edit does, and B2 where none of Edit's other clips start: one of Edit's three shots.
// "Edit copy" (tl-copy) plays Edit's cut.
constexpr const char* kScenario = R"({"running": true, "page": "color", "current_project": "P", "projects": [{
  "name": "P", "settings": {"timelineFrameRate": "24", "timelineResolutionWidth": "1920",
                            "timelineResolutionHeight": "1080"},
  "media_pool": {"name": "Master", "clips": [
    {"name": "A1", "uid": "mp-a1", "frames": 500}, {"name": "A2", "uid": "mp-a2", "frames": 500},
    {"name": "A3", "uid": "mp-a3", "frames": 500}, {"name": "B1", "uid": "mp-b1", "frames": 500},
    {"name": "B2", "uid": "mp-b2", "frames": 500}]},
  "timelines": [
    {"name": "Edit", "uid": "tl-edit", "start": 86400, "tracks": [[
      {"clip": "A1", "uid": "e-1", "duration": 48}, {"clip": "A2", "uid": "e-2", "duration": 48},
      {"clip": "A3", "uid": "e-3", "duration": 48}]]},
    {"name": "Other", "uid": "tl-other", "start": 86400, "tracks": [[
      {"clip": "A1", "uid": "o-1", "duration": 48}, {"clip": "B2", "uid": "o-2", "start": 86478, "duration": 66}]]},
    {"name": "Edit copy", "uid": "tl-copy", "start": 86400, "tracks": [[
      {"clip": "A1", "uid": "c-1", "duration": 48}, {"clip": "A2", "uid": "c-2", "duration": 48},
      {"clip": "A3", "uid": "c-3", "duration": 48}]]}],
  "current_timeline": "Edit"}]})";

class WorkingTimelineWrites : public ::testing::Test {
 protected:
  void SetUp() override { env_set("APPDATA", dir_.path().string()); }

  void show(const std::string& python_timeline) {
    fake_.exec("fake.project().current_timeline = " + python_timeline);
  }

  // The group of each clip of Edit, then of Other (or of the timelines `uids`), found by their
  // ids: "G" or "-".
  std::string groups(const std::string& uids = "'tl-edit', 'tl-other'") {
    return fake_.eval("'|'.join(''.join('G' if i.group else '-' for i in t.items_in_order()) for u in (" + uids +
                      ",) for t in fake.project().timelines if t.uid == u)");
  }

  void grab() {
    start_resolve_pipeline(app_, StillSource::FirstFrame);
    ASSERT_TRUE(test::poll_until_idle(app_, window_));
    ASSERT_EQ(app_.current_name, "Edit") << app_.status;
  }

  // A job of the grab, saved and loaded again; `earlier` writes it as the previous format did.
  void load_saved_grab(bool earlier) {
    ASSERT_NO_FATAL_FAILURE(grab());
    const std::string job = (dir_.path() / "job.corvanevelmora").string();
    save_job_file(app_, job);
    ASSERT_EQ(app_.job_path, job) << app_.status;
    if (earlier) {
      Result<JobSnapshot> stored = load_project_file(job);
      ASSERT_TRUE(stored) << stored.error().full();
      EXPECT_EQ(stored->current_resolve.unique_id, "tl-edit");
      stored->current_resolve = {};
      if (stored->timeline_slots) {
        for (TimelineSlotRecord& slot : *stored->timeline_slots) slot.resolve = {};
      }
      ASSERT_TRUE(save_project_file(job, *stored));
    }
    app_ = App{};
    ASSERT_TRUE(load_job(app_, job, action_hooks()));
  }

  // Edit's EDL as an editor would hand it over, under a name of its own.
  std::string edl_file() {
    Result<TimelineEdlExport> exported = export_named_timeline_edl({"Edit"});
    EXPECT_TRUE(exported) << exported.error().full();
    const std::filesystem::path file = dir_.path() / "reel1_from_editor.edl";
    if (exported) std::filesystem::copy_file(exported->edl_path, file, std::filesystem::copy_options::overwrite_existing);
    return file.string();
  }

  TempDir dir_;
  FakeResolve fake_{kScenario};
  test::JoinedWorkers workers_;  // joined once the App is gone and its channels are closed
  App app_;
  RecordingWindow window_;
};

const char* const kRefusedForOther =
    "Resolve group update failed: Resolve's current timeline is 'Other', not 'Edit': open 'Edit' in Resolve and try "
    "again";
const char* const kRefusedForNone =
    "Resolve group update failed: Resolve has no current timeline: open 'Edit' in Resolve and try again";
const char* const kAssigned = "Assigned Resolve group 'G' to 3 clip(s)";

TEST_F(WorkingTimelineWrites, WritesReachTheTimelineTheWorkingOneIs) {
  struct Shown {
    const char* name;
    const char* python;  // run before the write
  };
  const Shown shown[] = {
      {"the same timeline", "fake.project().current_timeline = fake.timeline('Edit')"},
      {"it renamed", "fake.timeline('Edit').name = 'Edit (locked)'\n"
                     "fake.project().current_timeline = fake.timeline('Edit (locked)')"},
      {"another timeline", "fake.project().current_timeline = fake.timeline('Other')"},
      {"none", "fake.project().current_timeline = None"},
  };
  struct Outcome {
    std::string status;
    std::string groups;
  };
  struct Origin {
    const char* name;
    std::function<void()> make;
    Outcome outcomes[4];  // in the order of `shown`
  };
  const Outcome from_resolve[4] = {
      {kAssigned, "GGG|--"}, {kAssigned, "GGG|--"}, {kRefusedForOther, "---|--"}, {kRefusedForNone, "---|--"}};
  const auto known = [&](const char* name, std::function<void()> make) {
    return Origin{name, std::move(make), {from_resolve[0], from_resolve[1], from_resolve[2], from_resolve[3]}};
  };
  const Origin origins[] = {
      known("a grab", [this] { ASSERT_NO_FATAL_FAILURE(grab()); }),
      known("a slot from Resolve's list",
            [this] {
              show("fake.timeline('Other')");
              ASSERT_TRUE(switch_resolve_timeline(app_, "Edit")) << app_.status;
              ASSERT_EQ(app_.status, "Added timeline 'Edit' from Resolve");
            }),
      known("a job load", [this] { ASSERT_NO_FATAL_FAILURE(load_saved_grab(false)); }),
      // Found again by name; renamed since, no timeline has its name, and it is taken for an EDL
      // from a file: the write goes to the timeline Resolve shows, shot by shot, and says so.
      {"a job of the previous format",
       [this] { ASSERT_NO_FATAL_FAILURE(load_saved_grab(true)); },
       {from_resolve[0],
        {"Assigned Resolve group 'G' to 3 clip(s) on Resolve's timeline 'Edit (locked)'", "GGG|--"},
        from_resolve[2],
        from_resolve[3]}},
      // Names no timeline: the write goes to the one Resolve shows, shot by shot.
      {"an EDL file",
       [this] {
         const std::string file = edl_file();
         ASSERT_EQ(import_edl_file(app_, file), std::nullopt);
         ASSERT_EQ(app_.current_name, "reel1_from_editor");
       },
       {{"Assigned Resolve group 'G' to 3 clip(s) on Resolve's timeline 'Edit'", "GGG|--"},
        {"Assigned Resolve group 'G' to 3 clip(s) on Resolve's timeline 'Edit (locked)'", "GGG|--"},
        // Another cut, of which one shot agrees by length and place: nothing is written.
        {"Resolve group update failed: EDL 'reel1_from_editor' does not match the cut of Resolve's timeline "
         "'Other': 1 of 3 shots found; open the timeline of this EDL in Resolve and try again",
         "---|--"},
        {"Resolve group update failed: Resolve has no current timeline: open the timeline of this EDL in Resolve "
         "and try again",
         "---|--"}}},
  };
  for (const Origin& origin : origins) {
    for (std::size_t s = 0; s < std::size(shown); ++s) {
      SCOPED_TRACE(std::string(origin.name) + ", Resolve showing " + shown[s].name);
      fake_.load(kScenario);
      app_ = App{};
      ASSERT_NO_FATAL_FAILURE(origin.make());
      fake_.exec(shown[s].python);
      const ResolveTimelineRef before = app_.current_resolve;
      assign_resolve_group(app_, {0, 1, 2}, "G");
      EXPECT_EQ(app_.status, origin.outcomes[s].status);
      EXPECT_EQ(groups(), origin.outcomes[s].groups);
      if (origin.outcomes[s].groups == "---|--") {
        EXPECT_EQ(app_.current_resolve, before);  // bound to nothing new
      }
    }
  }
}

// An EDL from a file is bound to the timeline its first write reached: a later write is refused
// while Resolve shows another one, naming the bound timeline as Resolve names it now. The
// binding holds in the saved job and across a switch; a new import and New Job end it; a write
// that reached no clip makes none.
TEST_F(WorkingTimelineWrites, AnEdlFromAFileIsBoundByItsFirstWrite) {
  const std::string file = edl_file();
  ASSERT_EQ(import_edl_file(app_, file), std::nullopt);
  show("fake.timeline('Edit')");
  assign_resolve_group(app_, {0}, "G");
  ASSERT_EQ(app_.status, "Assigned Resolve group 'G' to 1 clip(s) on Resolve's timeline 'Edit'");
  EXPECT_EQ(app_.current_resolve, (ResolveTimelineRef{"tl-edit", true}));

  fake_.exec("fake.timeline('Edit').name = 'Edit (locked)'");
  show("fake.timeline('Other')");
  assign_resolve_group(app_, {0, 1, 2}, "G");
  EXPECT_EQ(app_.status,
            "Resolve group update failed: Resolve's current timeline is 'Other', not 'Edit (locked)': open 'Edit "
            "(locked)' in Resolve and try again");
  show("fake.timeline('Edit (locked)')");
  assign_resolve_group(app_, {1, 2}, "G");
  EXPECT_EQ(app_.status, "Assigned Resolve group 'G' to 2 clip(s)");
  EXPECT_EQ(groups(), "GGG|--");

  const auto next_write_goes_to_the_copy = [&](const char* what) {
    SCOPED_TRACE(what);
    fake_.exec("for i in fake.timeline('Edit copy').items_in_order(): i.group = None");
    show("fake.timeline('Edit copy')");
    assign_resolve_group(app_, {0, 2}, "G");
    EXPECT_EQ(app_.status, "Assigned Resolve group 'G' to 2 clip(s) on Resolve's timeline 'Edit copy'");
    EXPECT_EQ(groups("'tl-edit', 'tl-copy'"), "GGG|G-G");
  };
  ASSERT_EQ(import_edl_file(app_, file), std::nullopt);
  next_write_goes_to_the_copy("a new import");

  // Bound to the copy now, the binding is saved with the job and holds once it loads again.
  const auto refused_while_edit_is_shown = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(app_.current_resolve, (ResolveTimelineRef{"tl-copy", true}));
    show("fake.timeline('Edit (locked)')");
    assign_resolve_group(app_, {0, 1, 2}, "G");
    EXPECT_EQ(app_.status,
              "Resolve group update failed: Resolve's current timeline is 'Edit (locked)', not 'Edit copy': open "
              "'Edit copy' in Resolve and try again");
    EXPECT_EQ(groups("'tl-edit', 'tl-copy'"), "GGG|G-G");
  };
  const std::string job = (dir_.path() / "job.corvanevelmora").string();
  save_job_file(app_, job);
  ASSERT_EQ(app_.job_path, job) << app_.status;
  EXPECT_EQ(load_project_file(job)->current_resolve, (ResolveTimelineRef{"tl-copy", true}));
  app_ = App{};
  ASSERT_TRUE(load_job(app_, job, action_hooks()));
  refused_while_edit_is_shown("a job load");
  show("fake.timeline('Edit copy')");
  assign_resolve_group(app_, {1}, "G");
  EXPECT_EQ(app_.status, "Assigned Resolve group 'G' to 1 clip(s)");
  fake_.exec("fake.timeline('Edit copy').tracks[0][1].group = None");

  // Switched away and back: the file's slot names no Resolve timeline, and is found by its
  // binding.
  ASSERT_TRUE(switch_resolve_timeline(app_, "Edit (locked)"));
  EXPECT_EQ(app_.current_resolve, (ResolveTimelineRef{"tl-edit", false}));
  ASSERT_TRUE(switch_resolve_timeline(app_, "reel1_from_editor"));
  EXPECT_EQ(app_.status, "Switched to existing timeline 'reel1_from_editor'");
  EXPECT_EQ(fake_.eval("fake.project().current_timeline.uid"), "tl-copy");
  refused_while_edit_is_shown("a switch");

  // Bound again, then a new job with the same file.
  ASSERT_EQ(import_edl_file(app_, file), std::nullopt);
  show("fake.timeline('Edit (locked)')");
  assign_resolve_group(app_, {0}, "G");
  ASSERT_EQ(app_.current_resolve, (ResolveTimelineRef{"tl-edit", true}));
  reset_for_new_job(app_);
  EXPECT_EQ(app_.current_resolve, ResolveTimelineRef{});
  ASSERT_EQ(import_edl_file(app_, file), std::nullopt);
  next_write_goes_to_the_copy("New Job");

  // A first write to a timeline of another cut writes nothing and binds nothing, with the count
  // found: one of three shots (Other), or none (a timeline of one clip elsewhere).
  fake_.exec("p = fake.project(); p.timelines.append(drs.world.Timeline(fake.world, p, {'name': 'Empty', 'tracks': "
             "[[{'clip': 'B1', 'start': 90000, 'duration': 10}]]}))");
  const struct {
    const char* shown;
    const char* status;
  } other_cuts[] = {
      {"Other",
       "Resolve group update failed: EDL 'reel1_from_editor' does not match the cut of Resolve's timeline 'Other': 1 "
       "of 3 shots found; open the timeline of this EDL in Resolve and try again"},
      {"Empty",
       "Resolve group update failed: EDL 'reel1_from_editor' does not match the cut of Resolve's timeline 'Empty': 0 "
       "of 3 shots found; open the timeline of this EDL in Resolve and try again"},
  };
  for (const auto& other : other_cuts) {
    SCOPED_TRACE(other.shown);
    ASSERT_EQ(import_edl_file(app_, file), std::nullopt);
    show(std::string("fake.timeline('") + other.shown + "')");
    assign_resolve_group(app_, {0, 1, 2}, "G");
    EXPECT_EQ(app_.status, other.status);
    EXPECT_EQ(app_.current_resolve, (ResolveTimelineRef{std::nullopt, true}));
    EXPECT_EQ(fake_.eval("[i.uid for t in fake.project().timelines for i in t.items_in_order() if i.group and "
                         "t.uid not in ('tl-edit', 'tl-copy')]"),
              "[]");
  }
}

// A cut that cannot be read proves nothing, neither that it is the EDL's nor that it is not: the
// first write fails as a write does and binds nothing; the next, once Resolve answers, binds.
TEST_F(WorkingTimelineWrites, AnEdlFromAFileWhoseCutCannotBeReadIsNotBound) {
  const std::string file = edl_file();
  ASSERT_EQ(import_edl_file(app_, file), std::nullopt);
  show("fake.timeline('Edit')");
  fake_.exec("fake.fault('GetItemListInTrack', raises='busy', times=1)");
  assign_resolve_group(app_, {0, 1, 2}, "G");
  EXPECT_EQ(app_.status, "Resolve group update failed: No video items found");
  EXPECT_EQ(app_.current_resolve, (ResolveTimelineRef{std::nullopt, true}));
  EXPECT_EQ(groups(), "---|--");
  assign_resolve_group(app_, {0, 1, 2}, "G");
  EXPECT_EQ(app_.status, "Assigned Resolve group 'G' to 3 clip(s) on Resolve's timeline 'Edit'");
  EXPECT_EQ(app_.current_resolve, (ResolveTimelineRef{"tl-edit", true}));
}

// The EDL's own cut after a ripple delete in Resolve: two of its three shots are found, so the
// first write binds to it and writes them, each on its own clip.
TEST_F(WorkingTimelineWrites, AnEdlFromAFileBindsToItsCutAfterAnEditInResolve) {
  const std::string file = edl_file();
  fake_.exec("t = fake.timeline('Edit'); track = t.tracks[0]; del track[1]\n"
             "track[1].start -= 48; track[1].end -= 48");
  ASSERT_EQ(import_edl_file(app_, file), std::nullopt);
  show("fake.timeline('Edit')");
  assign_resolve_group(app_, {0, 1, 2}, "G");
  EXPECT_EQ(app_.status, "Assigned Resolve group 'G' to 2 clip(s) on Resolve's timeline 'Edit', unmatched 1");
  EXPECT_EQ(app_.current_resolve, (ResolveTimelineRef{"tl-edit", true}));
  EXPECT_EQ(fake_.eval("[i.uid for i in fake.timeline('Edit').items_in_order() if i.group]"), "['e-1', 'e-3']");
}

// A job that the previous version saved after importing Edit's EDL from the file
// "reel1_from_editor.edl" (its EDL reads A1, A2, A3, as Edit plays them): that version kept no
// mark of where the timeline came from, and no Resolve timeline has the file's name. It is
// taken for an EDL from a file: the first write goes to the timeline Resolve shows, names it,
// and binds the working timeline to it.
TEST_F(WorkingTimelineWrites, AJobOfThePreviousFormatFromAnEdlFileWritesAsOneDoes) {
  const std::filesystem::path job = dir_.path() / "earlier.corvanevelmora";
  std::filesystem::copy_file(test::source_dir() / "tests/app/actions/data/reel1_from_editor_earlier.corvanevelmora",
                             job);
  ASSERT_TRUE(load_job(app_, job.string(), action_hooks())) << app_.status;
  ASSERT_EQ(app_.current_name, "reel1_from_editor");
  ASSERT_EQ(app_.current_resolve, ResolveTimelineRef{});

  show("None");
  assign_resolve_group(app_, {0, 1}, "G");
  EXPECT_EQ(app_.status,
            "Resolve group update failed: Resolve has no current timeline: open the timeline of this EDL in Resolve and "
            "try again");
  // Taken for one, it binds only to its own cut, as an EDL from a file does.
  show("fake.timeline('Other')");
  assign_resolve_group(app_, {0, 1}, "G");
  EXPECT_EQ(app_.status,
            "Resolve group update failed: EDL 'reel1_from_editor' does not match the cut of Resolve's timeline 'Other': "
            "1 of 3 shots found; open the timeline of this EDL in Resolve and try again");
  EXPECT_EQ(app_.current_resolve, ResolveTimelineRef{});
  show("fake.timeline('Edit')");
  assign_resolve_group(app_, {0, 1}, "G");
  EXPECT_EQ(app_.status, "Assigned Resolve group 'G' to 2 clip(s) on Resolve's timeline 'Edit'");
  EXPECT_EQ(groups(), "GG-|--");
  EXPECT_EQ(app_.current_resolve, (ResolveTimelineRef{"tl-edit", true}));

  show("fake.timeline('Other')");
  assign_resolve_group(app_, {2}, "G");
  EXPECT_EQ(app_.status,
            "Resolve group update failed: Resolve's current timeline is 'Other', not 'Edit': open 'Edit' in Resolve "
            "and try again");
  EXPECT_EQ(groups(), "GG-|--");
}

}  // namespace
}  // namespace corvane
