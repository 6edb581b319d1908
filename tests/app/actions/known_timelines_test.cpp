// The commands that find a timeline of the job in Resolve (Match resolution, Inherit colour
// settings, the grade transfer through either button of its resolution check, a per-shot write,
// the side panel's switch), each against the stand-in after what an assistant may do in Resolve
// meanwhile: both timelines renamed, decoys given their old names, the working timeline or the
// Primary deleted and replaced by one of its name, another timeline shown, another of the
// working one's name shown. What every timeline holds afterwards is read by its uid, beside the
// status.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "action_fixtures.h"
#include "app/actions/dispatch.h"
#include "app/actions/grade_transfer.h"
#include "app/actions/hooks.h"
#include "app/actions/jobs.h"
#include "app/actions/resolve/idt_workflow.h"
#include "app/actions/timeline_commands.h"
#include "app/actions/timelines.h"
#include "fake_resolve.h"
#include "util/env.h"

namespace corvane {
namespace {

using test::FakeResolve;

// The Primary "Edit" (tl-edit, 1920x1080, grades p1 and p2) and the working "Edit_v2" (tl-v2,
// 3840x2160, no grades) play A1 and A2 for 48 frames each from 86400, as does "Other"
// (tl-other, 1280x720): every timeline holds the clips a wrong write would reach. The clips
// are 24 fps 1920x1080; the project's colour science is davinciYRGB, each timeline's acescct.
constexpr const char* kScenario = R"({"running": true, "page": "color", "current_project": "P", "projects": [{
  "name": "P", "settings": {"timelineFrameRate": "24", "timelineResolutionWidth": "1920",
                            "timelineResolutionHeight": "1080", "colorScienceMode": "davinciYRGB"},
  "media_pool": {"name": "Master", "clips": [
    {"name": "A1", "uid": "mp-a1", "fps": "24", "resolution": "1920x1080", "frames": 500},
    {"name": "A2", "uid": "mp-a2", "fps": "24", "resolution": "1920x1080", "frames": 500}]},
  "timelines": [
    {"name": "Edit", "uid": "tl-edit", "custom_settings": true,
     "settings": {"timelineResolutionWidth": "1920", "timelineResolutionHeight": "1080", "colorScienceMode": "acescct"},
     "tracks": [[{"clip": "A1", "duration": 48, "grades": {"1": "p1"}},
                 {"clip": "A2", "duration": 48, "grades": {"1": "p2"}}]]},
    {"name": "Edit_v2", "uid": "tl-v2", "custom_settings": true,
     "settings": {"timelineResolutionWidth": "3840", "timelineResolutionHeight": "2160", "colorScienceMode": "acescct"},
     "tracks": [[{"clip": "A1", "duration": 48}, {"clip": "A2", "duration": 48}]]},
    {"name": "Other", "uid": "tl-other", "custom_settings": true,
     "settings": {"timelineResolutionWidth": "1280", "timelineResolutionHeight": "720", "colorScienceMode": "acescct"},
     "tracks": [[{"clip": "A1", "duration": 48}, {"clip": "A2", "duration": 48}]]}],
  "current_timeline": "Edit_v2"}]})";

// `add(name, uid, grades)` appends a timeline like Other (1280x720) playing A1 and A2 with
// those grades; `state()` maps each uid to "{size} {colour science} {grades} {colour groups}"
// and "shown" to the uid Resolve shows; `changes(before)` lists what differs from an earlier
// state.
constexpr const char* kHelpers = R"(
def add(name, uid, grades=(None, None)):
    p = fake.project()
    items = [{'clip': c, 'duration': 48} for c in ('A1', 'A2')]
    for item, grade in zip(items, grades):
        if grade: item['grades'] = {'1': grade}
    p.timelines.append(drs.world.Timeline(fake.world, p, {'name': name, 'uid': uid, 'custom_settings': True,
        'settings': {'timelineResolutionWidth': '1280', 'timelineResolutionHeight': '720',
                     'colorScienceMode': 'acescct'}, 'tracks': [items]}))
    return p.timelines[-1]

def state():
    p = fake.project()
    s = {t.uid: '%sx%s %s %s %s' % (t.settings.get('timelineResolutionWidth'),
                                    t.settings.get('timelineResolutionHeight'), t.settings.get('colorScienceMode'),
                                    '/'.join(i.grades.get('1', '-') for i in t.items_in_order()),
                                    '/'.join(i.group.name if i.group else '-' for i in t.items_in_order()))
         for t in p.timelines}
    s['shown'] = p.current_timeline.uid if p.current_timeline else None
    return s

def changes(before):
    after = state()
    return '; '.join('%s: %s -> %s' % (k, before.get(k), after.get(k))
                     for k in sorted(set(before) | set(after)) if before.get(k) != after.get(k))
)";

// Resolve meanwhile, as Python on the scenario.
struct Situation {
  const char* name;
  const char* python;
};
const Situation kSituations[] = {
    {"both renamed",
     "fake.timeline('Edit').name = 'Edit (locked)'; fake.timeline('Edit_v2').name = 'Edit_v2 (locked)'"},
    {"decoys of the old names shown",
     "fake.timeline('Edit').name = 'Edit (locked)'; fake.timeline('Edit_v2').name = 'Edit_v2 (locked)'\n"
     "add('Edit', 'tl-decoy-p', ('d1', 'd2'))\n"
     "fake.project().current_timeline = add('Edit_v2', 'tl-decoy-w')"},
    {"working deleted and replaced",
     "p = fake.project(); p.timelines.remove(fake.timeline('Edit_v2'))\n"
     "p.current_timeline = add('Edit_v2', 'tl-new-w')"},
    {"Primary deleted and replaced",
     "fake.project().timelines.remove(fake.timeline('Edit')); add('Edit', 'tl-new-p', ('d1', 'd2'))"},
    {"another shown", "fake.project().current_timeline = fake.timeline('Other')"},
    {"another of the working one's name shown", "fake.project().current_timeline = add('Edit_v2', 'tl-twin')"},
};

class KnownTimelines : public ::testing::Test {
 protected:
  void SetUp() override { env_set("APPDATA", dir_.path().string()); }

  static EdlData two_shots() {
    EdlData edl;
    edl.events = {{86400, 86448, 0, 48, "A1"}, {86448, 86496, 0, 48, "A2"}};
    return edl;
  }

  // The job as the grabs of both timelines leave it: the Primary kept in a slot, the working
  // timeline's two shots matched to the Primary's.
  void open_job() {
    app_ = App{};
    TimelineSlot edit = test::slot_named(1, "Edit", 0);
    edit.edl = two_shots();
    edit.resolve.unique_id = "tl-edit";
    app_.timeline_slots = {edit};
    app_.next_slot_id = 3;
    app_.primary_name = "Edit";
    app_.primary_slot_id = 1;
    app_.primary_edl = two_shots();
    app_.current_name = "Edit_v2";
    app_.current_slot_id = 2;
    app_.current_resolve.unique_id = "tl-v2";
    app_.current_edl = two_shots();
    app_.shot_count = 2;
    app_.auto_matches = {0, 1};
    app_.match_distances = {0.0f, 0.0f};
    app_.manual_links = {std::nullopt, std::nullopt};
    app_.no_link_marks = {false, false};
  }

  // The grade transfer up to its resolution check: the dialog's sizes when it opens, then
  // what `button` does with it.
  std::string transfer_through(const std::function<void(ResolutionMismatchState&)>& button) {
    prepare_grade_transfer(app_);
    if (!app_.resolution_mismatch) return app_.status;
    ResolutionMismatchState& state = *app_.resolution_mismatch;
    const std::string dialog = "dialog " + std::to_string(state.current_width) + "x" +
                               std::to_string(state.current_height) + " / " + std::to_string(state.target_width) +
                               "x" + std::to_string(state.target_height) + " | ";
    button(state);
    return dialog + app_.status;
  }

  testing::AssertionResult settle() {
    return test::poll_until(
        app_, window_, [&] { return !app_.group_sync_rx && !app_.group_sync_pending; },
        "the colour-group re-syncs to end");
  }

  test::TempDir dir_;
  FakeResolve fake_{kScenario};
  test::JoinedWorkers workers_;
  App app_;
  test::RecordingWindow window_;
};

TEST_F(KnownTimelines, EveryCommandFindsTheJobsOwnTimelines) {
  struct Expected {
    std::string outcome;
    std::string changes;
  };
  struct Command {
    const char* name;
    std::function<std::string()> run;
    Expected expected[std::size(kSituations)];  // in the order of kSituations
  };
  const std::string sized = "Matched timeline resolution to source media 1920x1080 and synced video settings";
  const std::string inherited = "Applied 1 project color setting(s)";
  const std::string neither = ", project color workflow is neither ACES nor RCMv2";
  const std::string transferred = "Transferred grades: 2 applied";
  const std::string warned = " (warnings): No clip IDT property detected; IDT transfer skipped";
  const std::string dialog = "dialog 3840x2160 / 1920x1080 | ";
  const std::string v2 = "tl-v2: 3840x2160 acescct -/- -/- -> ";
  const std::string v2_sized = v2 + "1920x1080 acescct -/- -/-";
  const std::string v2_inherited = v2 + "3840x2160 davinciYRGB -/- -/-";
  const std::string v2_graded = v2 + "3840x2160 acescct p1/p2 -/-";
  const std::string v2_both = v2 + "1920x1080 acescct p1/p2 -/-";
  const std::string v2_grouped = v2 + "3840x2160 acescct -/- G/G";
  const std::string grouped = "Assigned Resolve group 'G' to 2 clip(s)";
  const std::string group_failed = "Resolve group update failed: ";
  const std::string working_gone = "Timeline 'Edit_v2' is no longer in the Resolve project";
  const std::string primary_gone = "Timeline 'Edit' is no longer in the Resolve project";
  const auto on = [](const char* name) { return std::string(" on Resolve's timeline '") + name + "'"; };
  // Resolve shows another timeline of the working one's name: the success says which was written.
  const std::string twin = " on the working timeline 'Edit_v2', not the timeline of that name that Resolve shows";
  // The dialog's "Match resolution" resized the working timeline before the transfer.
  const std::string matched = "Matched 'Edit_v2' to 1920x1080; transferred grades: 2 applied";
  const std::string matched_renamed = "Matched 'Edit_v2 (locked)' to 1920x1080; transferred grades: 2 applied";
  const Command commands[] = {
      {"Match resolution",
       [this] {
         match_timeline_resolution(app_);
         return app_.status;
       },
       {{sized, v2_sized},
        {sized + on("Edit_v2 (locked)"), v2_sized},
        {"Resolution/video settings match failed: " + working_gone, ""},
        {sized, v2_sized},
        {sized + on("Edit_v2"), v2_sized},
        {sized + twin, v2_sized}}},
      {"Inherit colour settings",
       [this] {
         inherit_project_color_settings(app_);
         return app_.status;
       },
       {{inherited + neither, v2_inherited},
        {inherited + on("Edit_v2 (locked)") + neither, v2_inherited},
        {"Color settings inherit failed: " + working_gone, ""},
        {inherited + neither, v2_inherited},
        {inherited + on("Edit_v2") + neither, v2_inherited},
        {inherited + twin + neither, v2_inherited}}},
      {"Transfer Grades, then Continue without change",
       [this] { return transfer_through([this](ResolutionMismatchState&) { transfer_grades(app_); }); },
       {{dialog + transferred + warned, v2_graded},
        {dialog + transferred + on("Edit_v2 (locked)") + warned, v2_graded},
        {"Grade transfer failed: " + working_gone, ""},
        {"Grade transfer failed: " + primary_gone, ""},
        {dialog + transferred + on("Edit_v2") + warned, v2_graded},
        {dialog + transferred + twin + warned, v2_graded}}},
      {"Transfer Grades, then Match resolution",
       [this] {
         return transfer_through([this](ResolutionMismatchState& state) {
           if (!match_resolution_then_transfer(app_, state)) app_.status = state.error.value_or("");
         });
       },
       {{dialog + matched_renamed + warned, v2_both},
        {dialog + matched_renamed + on("Edit_v2 (locked)") + warned, v2_both},
        {"Grade transfer failed: " + working_gone, ""},
        {"Grade transfer failed: " + primary_gone, ""},
        {dialog + matched + on("Edit_v2") + warned, v2_both},
        {dialog + matched + twin + warned, v2_both}}},
      // A write shot by shot goes only to the timeline Resolve shows, when that is the job's.
      {"a colour group given to both shots",
       [this] {
         assign_resolve_group(app_, {0, 1}, "G");
         return app_.status;
       },
       {{grouped, v2_grouped},
        {group_failed + "Resolve's current timeline is 'Edit_v2', not 'Edit_v2 (locked)': open 'Edit_v2 (locked)' in "
                        "Resolve and try again",
         ""},
        {group_failed + working_gone, ""},
        {grouped, v2_grouped},
        {group_failed + "Resolve's current timeline is 'Other', not 'Edit_v2': open 'Edit_v2' in Resolve and try again",
         ""},
        {group_failed +
             "Resolve shows another timeline named 'Edit_v2': open the working timeline of that name in Resolve and "
             "try again",
         ""}}},
      // "Edit" as Resolve's list named it: the Primary's slot, found by its id after a rename and
      // told as Resolve calls it now; a timeline Resolve now calls "Edit" is that one, not the slot.
      {"the side panel's switch to 'Edit'",
       [this] {
         switch_resolve_timeline(app_, "Edit");
         return app_.status;
       },
       {{"Switched to existing timeline 'Edit (locked)'", "shown: tl-v2 -> tl-edit"},
        {"Added timeline 'Edit' from Resolve", "shown: tl-decoy-w -> tl-decoy-p"},
        {"Switched to existing timeline 'Edit'", "shown: tl-new-w -> tl-edit"},
        {"Added timeline 'Edit' from Resolve", "shown: tl-v2 -> tl-new-p"},
        {"Switched to existing timeline 'Edit'", "shown: tl-other -> tl-edit"},
        {"Switched to existing timeline 'Edit'", "shown: tl-twin -> tl-edit"}}},
      // The row of tl-edit as the list read it before the change in Resolve.
      {"the side panel's switch to its row 'Edit' of tl-edit",
       [this] {
         switch_resolve_timeline(app_, "Edit", "tl-edit");
         return app_.status;
       },
       {{"Switched to existing timeline 'Edit (locked)'", "shown: tl-v2 -> tl-edit"},
        {"Switched to existing timeline 'Edit (locked)'", "shown: tl-decoy-w -> tl-edit"},
        {"Switched to existing timeline 'Edit'", "shown: tl-new-w -> tl-edit"},
        {"Switched to existing timeline 'Edit' (Resolve switch failed: " + primary_gone + ")", ""},
        {"Switched to existing timeline 'Edit'", "shown: tl-other -> tl-edit"},
        {"Switched to existing timeline 'Edit'", "shown: tl-twin -> tl-edit"}}},
  };
  for (const Command& command : commands) {
    for (std::size_t s = 0; s < std::size(kSituations); ++s) {
      SCOPED_TRACE(std::string(command.name) + ", " + kSituations[s].name);
      fake_.load(kScenario);
      fake_.exec(kHelpers);
      open_job();
      fake_.exec(kSituations[s].python);
      fake_.exec("before = state()");
      EXPECT_EQ(command.run(), command.expected[s].outcome);
      EXPECT_EQ(fake_.eval("changes(before)"), command.expected[s].changes);
      ASSERT_TRUE(settle());
    }
  }
}

// The resolution dialog and the status of its "Match resolution" name both timelines as Resolve
// calls them: after a rename in Resolve, the old name may be another timeline's, which the
// resize leaves as it was.
TEST_F(KnownTimelines, TheResolutionDialogNamesTheTimelinesAsResolveCallsThem) {
  struct Case {
    const char* name;
    const char* before;     // Python, before "Transfer Grades"
    const char* meanwhile;  // Python, while the dialog is open
    const char* dialog;     // its target, then its source, with their sizes
    std::string status;
    const char* changes;    // by uid
  };
  const std::string warned = " (warnings): No clip IDT property detected; IDT transfer skipped";
  const char* const resized_and_graded = "tl-v2: 3840x2160 acescct -/- -/- -> 1920x1080 acescct p1/p2 -/-";
  const Case cases[] = {
      {"no rename", "", "", "'Edit_v2' 3840x2160 / 'Edit' 1920x1080",
       "Matched 'Edit_v2' to 1920x1080; transferred grades: 2 applied" + warned, resized_and_graded},
      {"the working timeline renamed", "fake.timeline('Edit_v2').name = 'Edit_v2 (locked)'", "",
       "'Edit_v2 (locked)' 3840x2160 / 'Edit' 1920x1080",
       "Matched 'Edit_v2 (locked)' to 1920x1080; transferred grades: 2 applied" + warned, resized_and_graded},
      {"the working timeline renamed, a new one of its old name at 1280x720 shown",
       "fake.timeline('Edit_v2').name = 'Edit_v2 (locked)'\n"
       "fake.project().current_timeline = add('Edit_v2', 'tl-decoy-w')",
       "", "'Edit_v2 (locked)' 3840x2160 / 'Edit' 1920x1080",
       "Matched 'Edit_v2 (locked)' to 1920x1080; transferred grades: 2 applied on Resolve's timeline "
       "'Edit_v2 (locked)'" + warned,
       resized_and_graded},
      {"the Primary renamed, a new one of its old name",
       "fake.timeline('Edit').name = 'Edit (locked)'; add('Edit', 'tl-decoy-p', ('d1', 'd2'))", "",
       "'Edit_v2' 3840x2160 / 'Edit (locked)' 1920x1080",
       "Matched 'Edit_v2' to 1920x1080; transferred grades: 2 applied" + warned, resized_and_graded},
      {"the working timeline renamed while the dialog is open, then the Primary replaced", "",
       "fake.timeline('Edit_v2').name = 'Edit_v2 (locked)'\n"
       "fake.project().timelines.remove(fake.timeline('Edit')); add('Edit', 'tl-new-p', ('d1', 'd2'))",
       "'Edit_v2' 3840x2160 / 'Edit' 1920x1080",
       "Matched 'Edit_v2 (locked)' to 1920x1080; grade transfer failed: Timeline 'Edit' is no longer in the "
       "Resolve project",
       "tl-v2: 3840x2160 acescct -/- -/- -> 1920x1080 acescct -/- -/-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.load(kScenario);
    fake_.exec(kHelpers);
    open_job();
    fake_.exec(c.before);
    prepare_grade_transfer(app_);
    ASSERT_TRUE(app_.resolution_mismatch) << app_.status;
    ResolutionMismatchState& state = *app_.resolution_mismatch;
    const auto sized = [](const std::string& name, std::uint32_t width, std::uint32_t height) {
      return "'" + name + "' " + std::to_string(width) + "x" + std::to_string(height);
    };
    EXPECT_EQ(sized(state.current_name, state.current_width, state.current_height) + " / " +
                  sized(state.target_name, state.target_width, state.target_height),
              c.dialog);
    fake_.exec(c.meanwhile);
    fake_.exec("before = state()");
    EXPECT_TRUE(match_resolution_then_transfer(app_, state)) << state.error.value_or("");
    EXPECT_EQ(app_.status, c.status);
    EXPECT_EQ(fake_.eval("changes(before)"), c.changes);
    ASSERT_TRUE(settle());
  }
}

// In Resolve the user renames a timeline of the job and makes a new timeline of its old name;
// a grab of the new one brings it in as a timeline of its own: the job's timeline keeps its
// slot and its role as Primary, under the name Resolve gives it now, also once the job is
// saved and loaded again, so the grade transfer copies the Primary's grades onto the new one.
// Re-grabbed, the same timeline (by its id, renamed or not) keeps its slot.
TEST_F(KnownTimelines, AGrabOfANewTimelineOfAJobTimelinesOldNameComesInAsItsOwn) {
  struct Case {
    const char* name;
    bool switch_first;        // the side panel's switch to "Edit_v2" first: "Edit" is a slot
    const char* before_grab;  // Python, once "Edit" is the Primary
    const char* job;          // the job's timelines after the grab, and after a save and load
    const char* transferred;  // what the grade transfer changes, by uid ("-": not run)
  };
  const Case cases[] = {
      {"the working Primary renamed, a new one of its name grabbed", false,
       "fake.timeline('Edit').name = 'Edit (old)'\nfake.project().current_timeline = add('Edit', 'tl-new')",
       "working 'Edit' tl-new new; Primary 'Edit (old)' tl-edit kept",
       "tl-new: 1280x720 acescct -/- -/- -> 1280x720 acescct p1/p2 -/-"},
      {"a slot's timeline renamed, a new one of its name grabbed", true,
       "fake.timeline('Edit').name = 'Edit (old)'\nfake.project().current_timeline = add('Edit', 'tl-new')",
       "working 'Edit' tl-new new; Primary 'Edit (old)' tl-edit kept",
       "tl-new: 1280x720 acescct -/- -/- -> 1280x720 acescct p1/p2 -/-"},
      {"the same timeline renamed and re-grabbed", false, "fake.timeline('Edit').name = 'Edit (locked)'",
       "working 'Edit (locked)' tl-edit kept; Primary 'Edit (locked)' tl-edit kept", "-"},
      {"the same timeline re-grabbed", false, "", "working 'Edit' tl-edit kept; Primary 'Edit' tl-edit kept", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.load(kScenario);
    fake_.exec(kHelpers);
    app_ = App{};
    fake_.exec("fake.project().current_timeline = fake.timeline('Edit')");
    start_resolve_pipeline(app_, StillSource::FirstFrame);
    ASSERT_TRUE(test::poll_until_idle(app_, window_));
    mark_current_as_primary(app_);
    ASSERT_EQ(app_.status, "Marked current timeline as Primary");
    const std::uint64_t edit_slot = app_.current_slot_id.value();
    const auto job = [&] {
      const auto is_old = [&](std::uint64_t id) { return id == edit_slot ? " kept" : " new"; };
      std::string text = "working '" + app_.current_name.value_or("") + "' " +
                         app_.current_resolve.unique_id.value_or("-") + is_old(app_.current_slot_id.value_or(0));
      const TimelineSlot* slot = nullptr;
      for (const TimelineSlot& s : app_.timeline_slots) {
        if (s.id == app_.primary_slot_id) slot = &s;
      }
      const std::optional<std::string> uid = slot ? slot->resolve.unique_id : app_.current_resolve.unique_id;
      return text + "; Primary '" + app_.primary_name.value_or("") + "' " + uid.value_or("-") +
             is_old(app_.primary_slot_id.value_or(0));
    };
    if (c.switch_first) {
      ASSERT_TRUE(switch_resolve_timeline(app_, "Edit_v2")) << app_.status;
    }
    fake_.exec(c.before_grab);
    start_resolve_pipeline(app_, StillSource::FirstFrame);
    ASSERT_TRUE(test::poll_until_idle(app_, window_));
    EXPECT_EQ(job(), c.job);
    const std::string path = (dir_.path() / "job.corvanevelmora").string();
    save_job_file(app_, path);
    ASSERT_EQ(app_.job_path, path) << app_.status;
    app_ = App{};
    ASSERT_TRUE(load_job(app_, path, action_hooks()));
    EXPECT_EQ(job(), c.job) << "loaded";
    if (std::string(c.transferred) == "-") continue;
    fake_.exec("before = state()");
    transfer_grades(app_);
    EXPECT_EQ(app_.status, "Transferred grades: 2 applied (warnings): No clip IDT property detected; IDT transfer skipped");
    EXPECT_EQ(fake_.eval("changes(before)"), c.transferred);
    ASSERT_TRUE(settle());
  }
}

// A command that changed Resolve before a later step of it failed says both. The dialog is
// open; meanwhile the Primary is deleted in Resolve and a timeline of its name made: "Match
// resolution" resizes the working timeline, then the transfer refuses the newcomer. A transfer
// that Resolve stops part-way tells the grades it copied.
TEST_F(KnownTimelines, AStatusTellsTheChangesMadeBeforeALaterStepFailed) {
  fake_.exec(kHelpers);
  open_job();
  prepare_grade_transfer(app_);
  ASSERT_TRUE(app_.resolution_mismatch) << app_.status;
  fake_.exec("fake.project().timelines.remove(fake.timeline('Edit')); add('Edit', 'tl-new-p', ('d1', 'd2'))\n"
             "before = state()");
  EXPECT_TRUE(match_resolution_then_transfer(app_, *app_.resolution_mismatch));
  EXPECT_EQ(app_.status,
            "Matched 'Edit_v2' to 1920x1080; grade transfer failed: Timeline 'Edit' is no longer in the Resolve project");
  EXPECT_EQ(fake_.eval("changes(before)"), "tl-v2: 3840x2160 acescct -/- -/- -> 1920x1080 acescct -/- -/-");
  ASSERT_TRUE(settle());

  fake_.load(kScenario);
  fake_.exec(kHelpers);
  open_job();
  fake_.exec("fake.fault('CopyGrades', raises='locked', after=1); before = state()");
  transfer_grades(app_);
  EXPECT_EQ(app_.status, "Transferred grades: 1 applied; grade transfer failed: CopyGrades failed: FakeResolveError: locked");
  EXPECT_EQ(fake_.eval("changes(before)"), "tl-v2: 3840x2160 acescct -/- -/- -> 3840x2160 acescct p1/- -/-");
  ASSERT_TRUE(settle());
}

// The side panel's rows carry the ids Resolve's list gave them: a click goes to that timeline,
// also where two bear one name, and the job's timeline that a newcomer took the name of is
// shown under the name Resolve gives it now.
TEST_F(KnownTimelines, TheSidePanelSwitchesToTheTimelineOfTheRow) {
  const auto names = [&] {
    std::string text = app_.current_name.value_or("") + " " + app_.current_resolve.unique_id.value_or("-");
    for (const TimelineSlot& slot : app_.timeline_slots) {
      text += " | " + slot.name + " " + slot.resolve.unique_id.value_or("-");
    }
    return text;
  };
  fake_.exec(kHelpers);
  open_job();
  fake_.exec("add('Edit_v2', 'tl-twin')");
  ASSERT_TRUE(switch_resolve_timeline(app_, "Edit_v2", "tl-twin"));
  EXPECT_EQ(app_.status, "Added timeline 'Edit_v2' from Resolve");
  EXPECT_EQ(fake_.eval("fake.project().current_timeline.uid"), "tl-twin");
  EXPECT_EQ(names(), "Edit_v2 tl-twin | Edit tl-edit | Edit_v2 tl-v2");
  ASSERT_TRUE(switch_resolve_timeline(app_, "Edit_v2", "tl-v2"));
  EXPECT_EQ(app_.status, "Switched to existing timeline 'Edit_v2'");
  EXPECT_EQ(fake_.eval("fake.project().current_timeline.uid"), "tl-v2");
  EXPECT_EQ(names(), "Edit_v2 tl-v2 | Edit tl-edit | Edit_v2 tl-twin");

  // Renamed in Resolve, and a new timeline takes its name: the working timeline goes to its slot
  // under the name it has now.
  fake_.exec("fake.timeline('Edit').name = 'Edit (old)'; add('Edit', 'tl-new')");
  ASSERT_TRUE(switch_resolve_timeline(app_, "Edit", "tl-new"));
  EXPECT_EQ(app_.status, "Added timeline 'Edit' from Resolve");
  EXPECT_EQ(names(), "Edit tl-new | Edit (old) tl-edit | Edit_v2 tl-twin | Edit_v2 tl-v2");
  EXPECT_EQ(app_.primary_name, "Edit (old)");
  EXPECT_EQ(app_.primary_slot_id, 1u);
  ASSERT_TRUE(settle());

  // Without the row's id, and with Resolve's current timeline unreadable after the switch, the
  // timeline's export tells its id: the job's own slot, not a second one of it.
  fake_.exec("fake.fault('GetCurrentTimeline', raises='busy', times=1)");
  ASSERT_TRUE(switch_resolve_timeline(app_, "Edit_v2"));
  EXPECT_EQ(app_.status, "Switched to existing timeline 'Edit_v2'");
  EXPECT_EQ(names(), "Edit_v2 tl-v2 | Edit (old) tl-edit | Edit_v2 tl-twin | Edit tl-new");

  // The working timeline's row as the list read it before a rename in Resolve: Resolve is told
  // to show it, under the name it has now.
  fake_.exec("next(t for t in fake.project().timelines if t.uid == 'tl-v2').name = 'Edit_v2 (locked)'\n"
             "fake.project().current_timeline = fake.timeline('Other')");
  ASSERT_TRUE(switch_resolve_timeline(app_, "Edit_v2", "tl-v2"));
  EXPECT_EQ(app_.status, "Switched Resolve to timeline 'Edit_v2 (locked)'");
  EXPECT_EQ(fake_.eval("fake.project().current_timeline.uid"), "tl-v2");
  EXPECT_EQ(names(), "Edit_v2 tl-v2 | Edit (old) tl-edit | Edit_v2 tl-twin | Edit tl-new");
}

// A Primary read from an EDL file that no write bound to a Resolve timeline names none: the
// grades do not come from a timeline that merely bears the file's name.
TEST_F(KnownTimelines, APrimaryFromAFileThatNoWriteBoundIsNoSource) {
  fake_.exec(kHelpers);
  open_job();
  app_.primary_name = "reel1";
  app_.timeline_slots[0].name = "reel1";
  app_.timeline_slots[0].resolve = ResolveTimelineRef{std::nullopt, true};
  fake_.exec("add('reel1', 'tl-reel1', ('d1', 'd2')); before = state()");
  prepare_grade_transfer(app_);
  EXPECT_EQ(app_.status,
            "Grade transfer failed: the Primary 'reel1' is an EDL from a file that names no Resolve timeline yet");
  EXPECT_FALSE(app_.resolution_mismatch);
  EXPECT_EQ(fake_.eval("changes(before)"), "");
}

}  // namespace
}  // namespace corvane
