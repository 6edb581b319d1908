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
// A1 where Edit does, and B2 where none of Edit's other clips start.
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
      {"clip": "A1", "uid": "o-1", "duration": 48}, {"clip": "B2", "uid": "o-2", "start": 86478, "duration": 66}]]}],
  "current_timeline": "Edit"}]})";

class WorkingTimelineWrites : public ::testing::Test {
 protected:
  void SetUp() override { env_set("APPDATA", dir_.path().string()); }

  void show(const std::string& python_timeline) {
    fake_.exec("fake.project().current_timeline = " + python_timeline);
  }

  // The group of each clip of Edit, then of Other, found by their ids: "G" or "-".
  std::string groups() {
    return fake_.eval(
        "'|'.join(''.join('G' if i.group else '-' for i in t.items_in_order()) for u in ('tl-edit', 'tl-other') "
        "for t in fake.project().timelines if t.uid == u)");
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
        {"Assigned Resolve group 'G' to 1 clip(s) on Resolve's timeline 'Other', unmatched 2", "---|G-"},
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
      assign_resolve_group(app_, {0, 1, 2}, "G");
      EXPECT_EQ(app_.status, origin.outcomes[s].status);
      EXPECT_EQ(groups(), origin.outcomes[s].groups);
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

  const auto next_write_goes_to_other = [&](const char* what) {
    SCOPED_TRACE(what);
    fake_.exec("for i in fake.timeline('Other').items_in_order(): i.group = None");
    show("fake.timeline('Other')");
    assign_resolve_group(app_, {0, 1, 2}, "G");
    EXPECT_EQ(app_.status, "Assigned Resolve group 'G' to 1 clip(s) on Resolve's timeline 'Other', unmatched 2");
    EXPECT_EQ(groups(), "GGG|G-");
  };
  ASSERT_EQ(import_edl_file(app_, file), std::nullopt);
  next_write_goes_to_other("a new import");

  // Bound to Other now, the binding is saved with the job and holds once it loads again.
  const auto refused_while_edit_is_shown = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(app_.current_resolve, (ResolveTimelineRef{"tl-other", true}));
    show("fake.timeline('Edit (locked)')");
    assign_resolve_group(app_, {0, 1, 2}, "G");
    EXPECT_EQ(app_.status,
              "Resolve group update failed: Resolve's current timeline is 'Edit (locked)', not 'Other': open 'Other' "
              "in Resolve and try again");
    EXPECT_EQ(groups(), "GGG|G-");
  };
  const std::string job = (dir_.path() / "job.corvanevelmora").string();
  save_job_file(app_, job);
  ASSERT_EQ(app_.job_path, job) << app_.status;
  EXPECT_EQ(load_project_file(job)->current_resolve, (ResolveTimelineRef{"tl-other", true}));
  app_ = App{};
  ASSERT_TRUE(load_job(app_, job, action_hooks()));
  refused_while_edit_is_shown("a job load");
  show("fake.timeline('Other')");
  assign_resolve_group(app_, {0}, "G");
  EXPECT_EQ(app_.status, "Assigned Resolve group 'G' to 1 clip(s)");

  // Switched away and back: the file's slot names no Resolve timeline, and is found by its
  // binding.
  ASSERT_TRUE(switch_resolve_timeline(app_, "Edit (locked)"));
  EXPECT_EQ(app_.current_resolve, (ResolveTimelineRef{"tl-edit", false}));
  ASSERT_TRUE(switch_resolve_timeline(app_, "reel1_from_editor"));
  EXPECT_EQ(app_.status, "Switched to existing timeline 'reel1_from_editor'");
  EXPECT_EQ(fake_.eval("fake.project().current_timeline.uid"), "tl-other");
  refused_while_edit_is_shown("a switch");

  // Bound again, then a new job with the same file.
  ASSERT_EQ(import_edl_file(app_, file), std::nullopt);
  show("fake.timeline('Edit (locked)')");
  assign_resolve_group(app_, {0}, "G");
  ASSERT_EQ(app_.current_resolve, (ResolveTimelineRef{"tl-edit", true}));
  reset_for_new_job(app_);
  EXPECT_EQ(app_.current_resolve, ResolveTimelineRef{});
  ASSERT_EQ(import_edl_file(app_, file), std::nullopt);
  next_write_goes_to_other("New Job");

  // A first write that matched no shot binds nothing.
  ASSERT_EQ(import_edl_file(app_, file), std::nullopt);
  fake_.exec("p = fake.project(); p.timelines.append(drs.world.Timeline(fake.world, p, {'name': 'Empty', 'tracks': "
             "[[{'clip': 'B1', 'start': 90000, 'duration': 10}]]}))");
  show("fake.timeline('Empty')");
  assign_resolve_group(app_, {0}, "G");
  EXPECT_EQ(app_.status, "Assigned Resolve group 'G' to 0 clip(s) on Resolve's timeline 'Empty', unmatched 1");
  EXPECT_EQ(app_.current_resolve, (ResolveTimelineRef{std::nullopt, true}));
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
