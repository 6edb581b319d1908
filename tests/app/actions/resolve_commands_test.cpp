// The File > Export round-trips, the Utilities commands and the user workflows against the
// stand-in Resolve, through the dispatcher where a menu command starts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "action_fixtures.h"
#include "app/actions/dispatch.h"
#include "app/actions/roundtrips.h"
#include "app/actions/timeline_commands.h"
#include "app/actions/workflows.h"
#include "fake_resolve.h"
#include "util/env.h"
#include "util/process_temp.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::FakeResolve;
using test::RecordingWindow;
using test::TempDir;

// Lists the .edl files now in the process temp folder. Tests compare the set before and after a
// command to show that its file was removed, or kept.
std::set<fs::path> temp_edls() {
  std::set<fs::path> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(process_temp_dir().value())) {
    if (entry.path().extension() == ".edl") found.insert(entry.path());
  }
  return found;
}

// Each test loads a FakeResolve scenario and drives a command through dispatch_command or
// run_workflow. It then checks the App's status line and the fake's state.
class Commands : public ::testing::Test {
 protected:
  // APPDATA points into the test's temp folder, so whatever the code reads or writes under it
  // stays there.
  void SetUp() override { env_set("APPDATA", dir_.path().string()); }

  // Sets only the one menu flag named by the member pointer, then dispatches it.
  void run(bool MenuActions::*flag) {
    MenuActions actions;
    actions.*flag = true;
    dispatch_command(app_, window_, actions);
  }

  // The clips that the named timeline's items play, by name ("-" for none).
  static std::string played(FakeResolve& fake, const std::string& timeline) {
    // The fake evaluates the expression and returns its printed form, such as ['A001', 'A002'].
    return fake.eval("[i.clip.name if i.clip else '-' for i in fake.timeline(" + test::py_quote(timeline) +
                     ").items_in_order()]");
  }

  TempDir dir_;
  test::JoinedWorkers workers_;  // joined once the App is gone and its channels are closed
  // Declared after workers_, the App is destroyed first, which the note on workers_ depends on.
  App app_;
  RecordingWindow window_;
};

// ---- round-trips

// The working timeline of two events of the basic scenario's clips.
EdlData basic_edl() {
  EdlData edl;
  // 24000/1001 is 23.976 fps, non-drop.
  edl.fps_num = 24000;
  edl.fps_den = 1001;
  edl.drop_frame = false;
  // Record frames 86400–86448 play A001 from 100 to 148, then 86448–86472 play A002 from 0 to 24.
  // 86400 frames is one hour at 24 frames a second.
  edl.events = {{86400, 86448, 100, 148, "A001"}, {86448, 86472, 0, 24, "A002"}};
  return edl;
}

// Reels come from the clip name in upper case, so a001_x gives A001_X. A name with nothing usable,
// such as ***, becomes REEL. Unnamed events are numbered from 1 in three digits: index 6 is R007,
// and index 999 grows to R1000.
TEST(RoundtripEvents, ReelsFromClipNamesOrNumbered) {
  EdlData edl;
  // Every event starts unnamed, with source frames 5 to 6.
  for (int i = 0; i < 1000; ++i) edl.events.push_back({std::uint64_t(i), std::uint64_t(i + 1), 5, 6, std::nullopt});
  edl.events[0].clip_name = "a001_x";
  edl.events[1].clip_name = "***";
  const std::vector<SyntheticEdlEvent> events = roundtrip_events(edl);
  ASSERT_EQ(events.size(), 1000u);
  EXPECT_EQ(events[0], (SyntheticEdlEvent{0, 1, 5, 6, "A001_X"}));
  EXPECT_EQ(events[1].reel, "REEL");
  EXPECT_EQ(events[6].reel, "R007");
  EXPECT_EQ(events[999].reel, "R1000");
}

// Texts that are not numbers, have a zero side or overflow are skipped. Blanks around the numbers
// and around the x are allowed, and the given order is kept.
TEST(OutputResolutions, UnreadableTextsAreLeftOut) {
  App app;
  app.video_output_resolutions = {"abc", "0x1080", "99999999999x1", " 3840 x 2160 ", "1920x1080"};
  EXPECT_EQ(configured_output_resolutions(app), (std::vector<Resolution>{{3840, 2160}, {1920, 1080}}));
}

// The working EDL goes to Resolve under its name plus export_suffix. The file title adds the
// window's Unix milliseconds, and the file is gone once Resolve holds the timeline. A second run
// finds the name taken and adds " 2".
TEST_F(Commands, RoundtripOfTheWorkingEdlTwice) {
  FakeResolve fake("basic");
  app_.current_edl = basic_edl();
  app_.current_name = "Reel 1";
  app_.export_suffix = "_perceptual";
  // Fixes the time stamp in the file name checked below.
  window_.unix_ms = 1'700'000'000'321;
  const std::set<fs::path> before = temp_edls();
  run(&MenuActions::roundtrip_without_tc);
  EXPECT_EQ(app_.status.rfind("Resolve import complete: Reel 1_perceptual (Project color mode inherited; ", 0), 0u)
      << app_.status;
  EXPECT_EQ(played(fake, "Reel 1_perceptual"), "['A001', 'A002']");
  // The first item starts at the EDL's source frame 100.
  EXPECT_EQ(fake.eval("fake.timeline('Reel 1_perceptual').items_in_order()[0].source_start"), "100");
  // The file was written under the Part's name and removed once Resolve held the timeline.
  EXPECT_NE(fake.calls().size(), 0u);
  bool named = false;
  // Looks for the import call that names the expected file path.
  for (const std::string& call : fake.calls()) {
    named |= call.find("ImportTimelineFromFile('" + (process_temp_dir().value() / "Reel 1_perceptual_1700000000321.edl").string()) !=
             std::string::npos;
  }
  EXPECT_TRUE(named);
  EXPECT_EQ(temp_edls(), before);
  // The new timeline joins the App's list of Resolve timelines.
  EXPECT_NE(std::find(app_.resolve_timelines.begin(), app_.resolve_timelines.end(), "Reel 1_perceptual"),
            app_.resolve_timelines.end());

  run(&MenuActions::roundtrip_without_tc);
  EXPECT_EQ(app_.status.rfind("Resolve import complete: Reel 1_perceptual 2 (", 0), 0u) << app_.status;
}

// Resolve's current timeline, Cut A, is exported and brought back as "Cut A roundtrip", and the
// status lists each settings step. A second run gets "Cut A roundtrip 2". An export that raises
// ends with "Export from Resolve failed: ".
TEST_F(Commands, RoundtripOfResolvesCurrentTimelineTwice) {
  FakeResolve fake("basic");
  app_.video_output_resolutions = {"1920x1080", "3840x2160"};
  const std::set<fs::path> before = temp_edls();
  run(&MenuActions::roundtrip_current);
  EXPECT_EQ(app_.status,
            "Resolve import complete: Cut A roundtrip (Project color mode inherited; No ACES/RCMv2 transform override; "
            "timeline 3840x2160 @ 23.976; output not applied; monitor not applied; SDI link unavailable)");
  EXPECT_EQ(played(fake, "Cut A roundtrip"), "['A001', 'A002', 'A002', 'B001']");
  // The conform made the new timeline current; Cut A, current before, is current again.
  EXPECT_EQ(fake.eval("fake.project().current_timeline.name"), "Cut A");
  EXPECT_EQ(app_.resolve_current_timeline, "Cut A");
  run(&MenuActions::roundtrip_current);
  EXPECT_EQ(app_.status.rfind("Resolve import complete: Cut A roundtrip 2 (", 0), 0u) << app_.status;
  EXPECT_EQ(temp_edls(), before);

  // Makes Export raise in the fake.
  fake.fault_raise("Export");
  run(&MenuActions::roundtrip_current);
  EXPECT_EQ(app_.status.rfind("Export from Resolve failed: ", 0), 0u) << app_.status;
}

// When Resolve returns None for the import, the written file is kept and the timeline list stays
// as it was.
TEST_F(Commands, RefusedImportKeepsTheFileAndTheList) {
  FakeResolve fake("basic");
  fake.fault_value("ImportTimelineFromFile", "None");
  app_.current_edl = basic_edl();
  app_.resolve_timelines = {"old"};
  window_.unix_ms = 77;
  run(&MenuActions::roundtrip_without_tc);
  EXPECT_EQ(app_.status, "Resolve import failed: ImportTimelineFromFile returned None");
  // Without a name the title is "Timeline" and the suffix (empty here).
  const fs::path kept = process_temp_dir().value() / "Timeline_77.edl";
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_EQ(app_.resolve_timelines, std::vector<std::string>{"old"});
  // Removed here so later temp_edls comparisons do not see it.
  fs::remove(kept);
}

// Both failures come after Resolve has imported the timeline. The status still starts with
// "Resolve import complete" and notes what failed, the file is removed, and the list is reloaded
// to 3 names.
TEST_F(Commands, FailuresAfterTheImportRemoveTheFile) {
  const struct {
    const char* name;
    const char* fault;
    const char* status;
  } cases[] = {
      {"inherit", "fake.fault('GetSetting', kind='Project', raises='x')",
       "Resolve import complete: Cut A roundtrip (color/IDT inherit failed: GetSetting failed: FakeResolveError: x)"},
      // The colour settings were inherited before the video settings failed: the status says so.
      {"video settings", "fake.clip('A001').properties['FPS'] = ''",
       "Resolve import complete: Cut A roundtrip (Project color mode inherited; No ACES/RCMv2 transform override; "
       "video settings update failed: Source media frame rate not found)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("basic");
    fake.exec(c.fault);
    const std::set<fs::path> before = temp_edls();
    // Cleared so the size check below shows a reload.
    app_.resolve_timelines.clear();
    run(&MenuActions::roundtrip_current);
    EXPECT_EQ(app_.status.rfind(c.status, 0), 0u) << app_.status;
    EXPECT_EQ(temp_edls(), before);
    EXPECT_EQ(app_.resolve_timelines.size(), 3u);  // reloaded
  }
}

// Names reach Resolve as they are (Python str); the file title is made safe.
TEST_F(Commands, UnsafeNamesInTheFileTitle) {
  FakeResolve fake("basic");
  app_.current_edl = basic_edl();
  app_.current_name = "../Cut/1\x01'";
  window_.unix_ms = 5;
  run(&MenuActions::roundtrip_without_tc);
  // Slashes, the control byte and the quote each become an underscore while the dots stay, so
  // ../Cut/1\x01' gives .._Cut_1__. The timeline is found under that name too.
  EXPECT_EQ(app_.status.rfind("Resolve import complete: .._Cut_1__ (", 0), 0u) << app_.status;
  EXPECT_EQ(played(fake, ".._Cut_1__"), "['A001', 'A002']");
}

// ---- bins

TEST_F(Commands, AutoOrganiseBins) {
  // Each case loads the bin_timelines scenario with one fault or change. A blank suffix gives the
  // _graded names. With _g, the taken name Scene 4_g forces one rename. Folders without clips
  // count as no sub-bins, and a missing current bin fails the command. The frame-rate warning for
  // Ep05 appears in the first two cases.
  const struct {
    const char* name;
    const char* setup;
    const char* suffix;
    const char* status;
  } cases[] = {
      {"episode, empty and broken sub-bins", "fake.fault('GetClipList', target='Broken', raises='unreadable')", "  ",
       "Auto-organised: created 3 timeline(s) from 3 sub-bin(s), 1 failed (warnings): Set timeline frame rate failed "
       "for 'Ep05 Episode 5_graded' (FPS 23)"},
      {"a taken name", "p = fake.project(); p.timelines.append(drs.world.Timeline(fake.world, p, {'name': 'Scene 4_g'}))",
       "_g",
       "Auto-organised: created 4 timeline(s) from 4 sub-bin(s), renamed 1 (warnings): Set timeline frame rate failed "
       "for 'Ep05 Episode 5_g' (FPS 23)"},
      {"sub-bins without clips", "fake.project().current_folder.folders = [fake.project().current_folder.folders[1]]",
       "", "No sub-bins found in current bin"},
      {"no current bin", "fake.project().current_folder = None", "", "Auto-organise bins failed: Current bin not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("bin_timelines");
    fake.exec(c.setup);
    app_.timeline_suffix = c.suffix;
    // Cleared for each case so the last part can check the reload.
    app_.resolve_timelines.clear();
    run(&MenuActions::auto_organise);
    EXPECT_EQ(app_.status, c.status);
  }
  // The first case's timelines, with the default suffix, are in the reloaded list.
  FakeResolve fake("bin_timelines");
  // A single blank also gives the _graded names.
  app_.timeline_suffix = " ";
  run(&MenuActions::auto_organise);
  EXPECT_NE(std::find(app_.resolve_timelines.begin(), app_.resolve_timelines.end(), "Ep05 Episode 5_graded"),
            app_.resolve_timelines.end());
}

// Three clips with the suffix _g: two names are taken and renamed, and one timeline warns about
// its frame rate. A creation refused once leaves 2 of the 3 created. An empty bin and a missing
// bin each give their own text.
TEST_F(Commands, CreateTimelinesFromTheCurrentBin) {
  const struct {
    const char* name;
    const char* setup;
    const char* status;
  } cases[] = {
      {"clips, two of them renamed", "",
       "Created 3 timeline(s) from 3 clip(s), renamed 2 (warnings): Set timeline frame rate failed for 'A001_g (3)' "
       "(FPS 29)"},
      {"a refused creation", "fake.fault('CreateTimelineFromClips', value=None, times=1)",
       "Created 2 timeline(s) from 3 clip(s), renamed 2, failed 1 (warnings): CreateTimelineFromClips returned None "
       "for 'A001_g (3)'"},
      {"empty bin", "fake.project().current_folder.clips = []", "No clips found in current bin"},
      {"no current bin", "fake.project().current_folder = None", "Create timelines failed: Current bin not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("bin_timelines");
    fake.exec(c.setup);
    app_.timeline_suffix = "_g";
    run(&MenuActions::create_timelines);
    EXPECT_EQ(app_.status, c.status);
  }
}

// ---- resolution and colour settings

TEST_F(Commands, MatchResolution) {
  FakeResolve fake("conform");
  // Texts that are not resolutions are skipped, leaving 1920x1080 and 3840x2160.
  app_.video_output_resolutions = {"abc", "1920x1080", "3840x2160", "0x1080"};
  fake.exec("fake.project().current_timeline = fake.timeline('Edit')");
  // With no working timeline, the match works on Edit and sets its width to 3840 to match the
  // source.
  app_.resolve_current_timeline = "Edit";  // no working timeline: Resolve's current one
  run(&MenuActions::match_resolution);
  EXPECT_EQ(app_.status,
            "Matched timeline resolution to source media 3840x2160 and synced video settings, output sizing 3840x2160");
  EXPECT_EQ(fake.eval("fake.timeline('Edit').settings.get('timelineResolutionWidth')"), "3840");

  // A working name that Resolve does not have makes the match fail.
  app_.current_name = "Nope";
  run(&MenuActions::match_resolution);
  EXPECT_EQ(app_.status.rfind("Resolution/video settings match failed: ", 0), 0u) << app_.status;
}

TEST_F(Commands, InheritColourSettingsByColourManagement) {
  // The colour scenario is ACES by default. rcm turns the project and Edit into RCMv2, and other
  // turns them into plain YRGB; both remove the ACES keys. Each mode reports its own setting count
  // and steps, and a failing project read ends with "Color settings inherit failed: ".
  const char* const rcm =
      "for s in (fake.project().settings, fake.timeline('Edit').settings):\n"
      "    for k in ('colorAcesIDT', 'colorAcesODT', 'colorAcesGamutCompressType'):\n"
      "        s.values.pop(k)\n"
      "    s.values.update(colorScienceMode='davinciYRGBColorManagedv2', inputDRT='None', outputDRT='DaVinci',\n"
      "                    isAutoColorManage='1', timelineWorkingLuminance='100')\n";
  const char* const other =
      "for s in (fake.project().settings, fake.timeline('Edit').settings):\n"
      "    for k in ('colorAcesIDT', 'colorAcesODT', 'colorAcesGamutCompressType'):\n"
      "        s.values.pop(k)\n"
      "    s.values['colorScienceMode'] = 'davinciYRGB'\n";
  const struct {
    const char* name;
    const char* setup;
    const char* status;
  } cases[] = {
      {"ACES", "",
       "Applied 6 project color setting(s), ACES ODT applied, IDT applied to 1 media pool item(s), warning: skipped 2 "
       "extra timeline clip(s)"},
      {"ACES without a project IDT", "fake.project().settings.values.pop('colorAcesIDT')",
       "Applied 5 project color setting(s), ACES ODT applied, ACES mode active (IDT skipped; no project IDT found)"},
      {"RCMv2", rcm, "Applied 6 project color setting(s), RCM DRT keys applied 1"},
      {"neither", other, "Applied 2 project color setting(s), project color workflow is neither ACES nor RCMv2"},
      {"failure", "fake.fault('GetSetting', kind='Project', raises='x')",
       "Color settings inherit failed: GetSetting failed: FakeResolveError: x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("colour");
    fake.exec("fake.project().current_timeline = fake.timeline('Edit')");
    fake.exec(c.setup);
    app_.current_name = "Edit";
    run(&MenuActions::inherit_color_settings);
    EXPECT_EQ(app_.status, c.status);
  }
}

// Matching and inheriting make the timeline current for their steps: the one current before
// ("Other") is current again after them, or the status says why not. The status names the
// timeline written, as Resolve shows another.
TEST_F(Commands, MatchAndInheritPutBackTheCurrentTimeline) {
  // after=1 lets the first SetCurrentTimeline (the switch to Edit) through and fails the switch
  // back.
  const char* const refuse_way_back = "fake.fault('SetCurrentTimeline', raises='connection lost', after=1)";
  const std::string not_put_back =
      " (could not put back 'Other' as Resolve's current timeline: SetCurrentTimeline failed: FakeResolveError: "
      "connection lost)";
  const std::string matched =
      "Matched timeline resolution to source media 3840x2160 and synced video settings on Resolve's timeline 'Edit', "
      "output sizing 3840x2160";
  const std::string inherited =
      "Applied 6 project color setting(s) on Resolve's timeline 'Edit', ACES ODT applied, IDT applied to 1 media pool "
      "item(s), warning: skipped 2 extra timeline clip(s)";
  const struct {
    const char* name;
    const char* scenario;
    bool MenuActions::*command;
    const char* setup;
    std::string status;
    const char* current_after;
  } cases[] = {
      {"match", "conform", &MenuActions::match_resolution, "", matched, "Other"},
      {"match failing after the switch", "conform", &MenuActions::match_resolution,
       "fake.fault('GetClipProperty', raises='x')",
       "Resolution/video settings match failed: Source media frame rate not found", "Other"},
      {"match, Resolve refuses the way back", "conform", &MenuActions::match_resolution, refuse_way_back,
       matched + not_put_back, "Edit"},
      {"inherit", "colour", &MenuActions::inherit_color_settings, "", inherited, "Other"},
      {"inherit, Resolve refuses the way back", "colour", &MenuActions::inherit_color_settings, refuse_way_back,
       inherited + not_put_back, "Edit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake(c.scenario);
    // Every scenario starts with Other current, while the command works on Edit.
    ASSERT_EQ(fake.eval("fake.project().current_timeline.name"), "Other");
    fake.exec(c.setup);
    app_.current_name = "Edit";
    run(c.command);
    EXPECT_EQ(app_.status, c.status);
    // When the switch back fails, Edit stays current.
    EXPECT_EQ(fake.eval("fake.project().current_timeline.name"), c.current_after);
  }
}

// ---- user workflows

// The timelines Edit (plays S1: 24 fps, 3840x2160) and Broken (plays S2, whose frame rate
// Resolve does not report). The bin "Day 1" holds the clips S1 and S2, or (`timelines_in_bin`)
// the timelines Edit and Broken.
std::string workflow_scenario(const std::string& science, bool timelines_in_bin, const std::string& project_idt = "") {
  // With timelines in the bin, S1 and S2 move to Master's clips and the bin holds only the two
  // timelines.
  const std::string bin = timelines_in_bin ? R"({"name": "Edit", "type": "Timeline"}, {"name": "Broken", "type": "Timeline"})"
                                           : R"({"name": "S1", "fps": "24", "resolution": "3840x2160"},
                                                {"name": "S2", "fps": "", "resolution": "3840x2160"})";
  const std::string clips = timelines_in_bin ? R"({"name": "S1", "fps": "24", "resolution": "3840x2160"},
                                                  {"name": "S2", "fps": "", "resolution": "3840x2160"})"
                                             : "";
  // The project's IDT key is written only when project_idt is not empty.
  return R"({"projects": [{"name": "W", "settings": {"timelineFrameRate": "24", "timelineResolutionWidth": "1920",
      "timelineResolutionHeight": "1080", "colorScienceMode": ")" +
         science + R"(", "colorAcesODT": "Rec.709")" +
         (project_idt.empty() ? std::string() : ", \"colorAcesIDT\": \"" + project_idt + "\"") +
         R"(},
    "media_pool": {"name": "Master", "clips": [)" + clips + R"(], "folders": [{"name": "Day 1", "clips": [)" + bin +
         R"(]}]},
    "current_folder": "Master/Day 1",
    "timelines": [{"name": "Edit", "tracks": [[{"clip": "S1"}]]}, {"name": "Broken", "tracks": [[{"clip": "S2"}]]}]}]})";
}

// Wraps the steps in a workflow named W.
WorkflowDef steps(std::vector<WorkflowStep> list) { return WorkflowDef{"W", std::move(list)}; }

// Steps do not run in their listed order: create runs before inherit, and a step listed twice
// still runs once per timeline. Unknown steps add nothing, so a list of only Unknown has no steps.
// Broken's missing frame rate shows up as one failed timeline with its reason.
TEST_F(Commands, Workflows) {
  using S = WorkflowStep;
  const struct {
    const char* name;
    std::string scenario;
    const char* setup;
    WorkflowDef workflow;
    std::string status;
  } cases[] = {
      {"inherit listed before create: create first, each timeline once", workflow_scenario("davinciYRGB", false), "",
       steps({S::InheritProjectColorSettings, S::CreateTimelinesFromCurrentBin}), "Workflow 'W' complete for 2 timelines"},
      {"the same step twice runs once per timeline", workflow_scenario("davinciYRGB", true), "",
       steps({S::MatchTimelineResolution, S::MatchTimelineResolution}),
       "Workflow 'W' finished: 1 ok, 1 failed (2 timelines) (warnings): Broken: Source media frame rate not found"},
      {"create only never lists the bin", workflow_scenario("davinciYRGB", false),
       "fake.fault('GetClipList', target='Day 1', raises='listing', after=1)", steps({S::CreateTimelinesFromCurrentBin}),
       "Workflow 'W' complete"},
      {"create only, failed", workflow_scenario("davinciYRGB", false), "fake.project().current_folder = None",
       steps({S::CreateTimelinesFromCurrentBin, S::Unknown}),
       "Workflow 'W' finished: 0 ok, 1 failed (warnings): Current bin not found"},
      {"a project IDT that updated no item is a warning", workflow_scenario("acescct", true, "Sony SLog3"),
       "fake.timeline('Edit').tracks[0] = []; fake.timeline('Broken').tracks[0] = []",
       steps({S::InheritProjectColorSettings}),
       "Workflow 'W' complete for 2 timelines (warnings): Edit: project IDT apply attempted but no media pool item was "
       "updated"},
      {"the bin cannot be listed", workflow_scenario("davinciYRGB", false),
       "fake.fault('GetClipList', target='Day 1', raises='listing', after=1)",
       steps({S::CreateTimelinesFromCurrentBin, S::MatchTimelineResolution}),
       "Created 2 timeline(s); workflow 'W' failed: FakeResolveError: listing"},
      {"the bin cannot be listed, nothing created", workflow_scenario("davinciYRGB", false),
       "fake.fault('GetClipList', target='Day 1', raises='listing')", steps({S::MatchTimelineResolution}),
       "Workflow 'W' failed: FakeResolveError: listing"},
      {"no timelines", workflow_scenario("davinciYRGB", false), "",
       steps({S::MatchTimelineResolution}), "No timelines found in current bin"},
      {"unknown steps only", workflow_scenario("davinciYRGB", false), "", steps({S::Unknown}), "Workflow 'W' has no steps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake(c.scenario);
    fake.exec(c.setup);
    // Forgets the setup's calls, so the order check below sees only the workflow's calls.
    fake.clear_calls();
    MenuActions actions;
    actions.workflow = c.workflow;
    dispatch_command(app_, window_, actions);
    EXPECT_EQ(app_.status, c.status);
    // Only the inherit-then-create case has exactly two steps with inherit first. Its recorded
    // methods must show a creation before the first timeline setting write.
    if (c.workflow.steps.front() == S::InheritProjectColorSettings && c.workflow.steps.size() == 2) {
      const std::vector<std::string> methods = fake.methods_called();
      const auto created = std::find(methods.begin(), methods.end(), "MediaPool.CreateTimelineFromClips");
      const auto inherited = std::find(methods.begin(), methods.end(), "Timeline.SetSetting");
      EXPECT_LT(created, inherited);
    }
  }
}

// The match step makes each timeline current in turn: the one current before the run is
// current again after it, or the status says why not.
TEST_F(Commands, AWorkflowPutsBackTheCurrentTimeline) {
  // Each case runs the match step over Edit and Broken, with Edit current at the start.
  const WorkflowDef match = steps({WorkflowStep::MatchTimelineResolution});
  const struct {
    const char* name;
    const char* setup;
    const char* current_after;
    std::string status;
  } cases[] = {
      {"put back", "", "Edit", "Workflow 'W' finished: 1 ok, 1 failed (2 timelines) (warnings): Broken: Source media "
                               "frame rate not found"},
      // The user renames Edit in Resolve while the first match runs: it is found again by its id.
      {"renamed during the run",
       "fake.fault('SetCurrentTimeline', times=1, hook=lambda p, t: (setattr(fake.timeline('Edit'), 'name', 'Edit 2'), "
       "setattr(p._e, 'current_timeline', t._e), True)[2])",
       "Edit 2", "Workflow 'W' finished: 1 ok, 1 failed (2 timelines) (warnings): Broken: Source media frame rate not "
                 "found"},
      {"Resolve refuses", "fake.fault('SetCurrentTimeline', raises='connection lost', after=2)", "Broken",
       "Workflow 'W' finished: 1 ok, 1 failed (2 timelines) (warnings): Broken: Source media frame rate not found "
       "(could not put back 'Edit' as Resolve's current timeline: SetCurrentTimeline failed: FakeResolveError: "
       "connection lost)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake(workflow_scenario("davinciYRGB", true));
    fake.exec("fake.project().current_timeline = fake.timeline('Edit')");
    fake.exec(c.setup);
    // Runs the workflow directly, without the dispatcher.
    run_workflow(app_, match);
    EXPECT_EQ(app_.status, c.status);
    // When the switch back is refused, Broken, the last timeline made current, stays current.
    EXPECT_EQ(fake.eval("fake.project().current_timeline.name"), c.current_after);
  }
}

TEST_F(Commands, ARoundtripThatCannotPutBackTheCurrentTimelineSaysSo) {
  // Here no output resolutions are configured and the status reports 7680x4320. The failed switch
  // back is appended, and Resolve stays on the new timeline.
  FakeResolve fake("basic");
  // The conform's switch to the new timeline goes through; the one back fails.
  fake.exec("fake.fault('SetCurrentTimeline', raises='connection lost', after=1)");
  run(&MenuActions::roundtrip_current);
  EXPECT_EQ(app_.status,
            "Resolve import complete: Cut A roundtrip (Project color mode inherited; No ACES/RCMv2 transform override; "
            "timeline 7680x4320 @ 23.976; output not applied; monitor not applied; SDI link unavailable) (could not put "
            "back 'Cut A' as Resolve's current timeline: SetCurrentTimeline failed: FakeResolveError: connection lost)");
  EXPECT_EQ(fake.eval("fake.project().current_timeline.name"), "Cut A roundtrip");
}

}  // namespace
}  // namespace corvane
