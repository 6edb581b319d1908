/*
 * Tests the Resolve control hooks against a scripted FakeResolve scenario loaded by name
 * ("conform" or "bin_timelines"). Each test builds the fake, shapes it with Python run through
 * exec, injects failures with fault, then calls a hook and checks three things: the returned
 * Result, the fake's state read back through eval, and the recorded call texts filtered by
 * calls_with. The hooks take no handle to the fake, so each FakeResolve must exist before the hook
 * under test runs. Loops build a fresh fake per case so faults and writes from one case never
 * reach the next.
 */
#include "resolve_control/hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fake_resolve.h"
#include "resolve_control/session.h"

namespace corvane {
namespace {

using test::FakeResolve;
using Texts = std::vector<std::string>;

// Collects every recorded call text that contains part, in call order. The match is a plain
// substring test, so "SetSetting" also matches calls on any target.
Texts calls_with(FakeResolve& fake, const std::string& part) {
  Texts found;
  for (const std::string& call : fake.calls()) {
    if (call.find(part) != std::string::npos) found.push_back(call);
  }
  return found;
}

// --- timeline settings -------------------------------------------------------------------
// "conform": timeline Edit plays the clip Source (29.97 fps, 3840x2160); Other is current.

std::string rate_of(const TimelineConformResult& r) {
  // Formats a reported rate as "num/den" with " DF" appended when drop_frame is set, e.g. 30000,
  // 1001, true gives "30000/1001 DF".
  return std::to_string(r.fps_num) + "/" + std::to_string(r.fps_den) + (r.drop_frame ? " DF" : "");
}

// For each source FPS, checks two things: the rational rate the conform reports, and every
// timelineFrameRate text written, in order. The rule accepts only plain texts, so a drop-frame
// rate is first offered as "29.97 DF", refused, and then offered as "29.97". A 1000 fps source is
// reported as 240/1 and written as "240".
TEST(TimelineConform, FrameRateFromTheSourceClip) {
  struct Case {
    const char* fps;
    const char* rate;
    Texts rate_writes;  // the timelineFrameRate texts offered, in order
  };
  const Case cases[] = {
      {"29.97", "30000/1001 DF", {"29.97 DF", "29.97"}},
      {"23.976", "24000/1001", {"23.976"}},
      {"25", "25/1", {"25"}},
      {"59.94", "60000/1001 DF", {"59.94 DF", "59.94"}},
      {"1000", "240/1", {"240"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    FakeResolve fake("conform");
    // The timeline takes plain rate texts only, so both drop-frame spellings show.
    fake.exec(std::string("fake.clip('Source').properties['FPS'] = '") + c.fps +
              "'; fake.timeline('Edit').settings.rules['timelineFrameRate'] = "
              "{'accept': ['29.97', '23.976', '25', '59.94', '240']}");
    // An empty resolution list and a single SDI link keep this test on the frame-rate path alone.
    auto result = conform_timeline_settings({"Edit"}, {}, SdiLinkMode::Single);
    ASSERT_TRUE(result) << result.error().full();
    EXPECT_EQ(rate_of(*result), c.rate);
    Texts offered;
    for (const std::string& call : calls_with(fake, "SetSetting('timelineFrameRate'")) {
      // A call reads like "Timeline[Edit].SetSetting('timelineFrameRate', '29.97 DF')". The value
      // starts three characters past ", '", and the length subtracts five in all (those three plus
      // the closing "')") so that just 29.97 DF is kept.
      offered.push_back(call.substr(call.find(", '") + 3, call.size() - call.find(", '") - 5));
    }
    EXPECT_EQ(offered, c.rate_writes);
    // The stored value must be the last text offered, i.e. the one the timeline accepted.
    EXPECT_EQ(fake.eval("fake.timeline('Edit').settings.get('timelineFrameRate')"), c.rate_writes.back());
  }
}

// With a Quad link and a resolution list that contains the clip's 3840x2160, the output is
// 3840x2160 and the SDI link is reported applied. The conformed timeline also becomes the current
// one, replacing Other.
TEST(TimelineConform, WritesInOrderAndReports) {
  FakeResolve fake("conform");
  fake.exec("fake.timeline('Edit').settings.values['videoMonitorSDILink'] = 'single'");
  auto result = conform_timeline_settings({"Edit"}, {{1920, 1080}, {4096, 2160}, {3840, 2160}}, SdiLinkMode::Quad);
  ASSERT_TRUE(result) << result.error().full();
  EXPECT_EQ(rate_of(*result), "30000/1001 DF");
  EXPECT_EQ(result->width, 3840U);
  EXPECT_EQ(result->height, 2160U);
  EXPECT_EQ(result->output, (Resolution{3840, 2160}));
  EXPECT_EQ(result->monitor, std::nullopt) << "no monitor setting accepted a size";
  EXPECT_TRUE(result->sdi_link_applied);
  EXPECT_EQ(fake.eval("fake.project().current_timeline.name"), "Edit");

  Texts edit_writes;
  for (const std::string& call : calls_with(fake, "Timeline[Edit].SetSetting(")) edit_writes.push_back(call);
  // Only the first six writes are pinned; later resolution and SDI writes are checked by value
  // below instead.
  ASSERT_GE(edit_writes.size(), 6U);
  // Each switch is written twice, first as a string and then as an integer, before the rate. The
  // drop-frame timecode flag follows the rate write.
  EXPECT_EQ(Texts(edit_writes.begin(), edit_writes.begin() + 6),
            (Texts{"Timeline[Edit].SetSetting('useProjectSettings', '0')",
                   "Timeline[Edit].SetSetting('useProjectSettings', 0)",
                   "Timeline[Edit].SetSetting('useCustomSettings', '1')",
                   "Timeline[Edit].SetSetting('useCustomSettings', 1)",
                   "Timeline[Edit].SetSetting('timelineFrameRate', '29.97 DF')",
                   "Timeline[Edit].SetSetting('timelineDropFrameTimecode', True)"}));
  // eval returns the Python repr of the list, so the values compare as quoted strings.
  EXPECT_EQ(fake.eval("[fake.timeline('Edit').settings.get(k) for k in ('timelineResolutionWidth', "
                      "'timelineResolutionHeight', 'outputResolutionWidth', 'videoMonitorSDILink')]"),
            "['3840', '2160', '3840', 'quad']");
}

// Each case breaks one step and checks both the error text and whether the rate had already been
// written. The rate reads 29.97 once written, and the scenario's 24 otherwise.
TEST(TimelineConform, Failures) {
  struct Case {
    const char* name;
    const char* setup;
    const char* expected;
    bool rate_written;
  };
  const Case cases[] = {
      {"unknown timeline", "fake.timeline('Edit').name = 'Gone'", "Timeline not found: 'Edit'", false},
      {"no video item", "fake.timeline('Edit').tracks = [[]]", "No video items found", false},
      {"no media-pool item", "fake.fault('GetMediaPoolItem', value=None)", "MediaPoolItem not found", false},
      {"unreadable rate", "fake.clip('Source').properties['FPS'] = 'n/a'", "Source media frame rate not found", false},
      {"rate refused everywhere",
       "fake.fault('SetSetting', raises='locked', target='Edit'); fake.fault('SetSetting', value=False, target='Conform')",
       "SetSetting returned false", false},
      {"unreadable resolution", "fake.clip('Source').properties['Resolution'] = 'unknown'", "Clip resolution not found",
       true},
      {"resolution that does not read back",
       "fake.timeline('Edit').settings.rules['timelineResolutionWidth'] = {'ignore_writes': True}; "
       "fake.project().settings.rules['timelineResolutionWidth'] = {'ignore_writes': True}",
       "SetSetting returned false", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("conform");
    fake.exec(c.setup);
    auto result = conform_timeline_settings({"Edit"}, {}, SdiLinkMode::Single);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().full(), c.expected);
    // The timeline is looked up through the project's list rather than by the name Edit, so the
    // "unknown timeline" case, which renames Edit to Gone, can still be read.
    EXPECT_EQ(fake.eval("fake.timeline(fake.project().timelines[1].name).settings.get('timelineFrameRate')"),
              c.rate_written ? "29.97" : "24");
  }
}

// An empty FPS text stops the conform before any setting is written. The switch to the timeline
// has already happened, so the current-timeline change is the only call left.
TEST(TimelineConform, UnreadableRateWritesNothingButTheSwitch) {
  FakeResolve fake("conform");
  fake.exec("fake.clip('Source').properties['FPS'] = ''");
  ASSERT_FALSE(conform_timeline_settings({"Edit"}, {}, SdiLinkMode::Single));
  EXPECT_EQ(calls_with(fake, "SetSetting"), Texts{});
  EXPECT_EQ(calls_with(fake, "SetCurrentTimeline"), Texts{"Project[Conform].SetCurrentTimeline(Timeline(Edit))"});
}

// When the clip's resolution is blank, the imported-timeline conform takes the largest size in the
// list. With an empty list it falls back to 7680x4320.
TEST(TimelineConform, ImportedTimelineTakesTheLargestOutput) {
  struct Case {
    std::vector<Resolution> list;
    Resolution expected;
  };
  const Case cases[] = {
      {{}, {7680, 4320}},
      {{{1920, 1080}, {3840, 2160}}, {3840, 2160}},
  };
  for (const Case& c : cases) {
    FakeResolve fake("conform");
    fake.exec("fake.clip('Source').properties['Resolution'] = ''");
    auto result = conform_imported_timeline_settings({"Edit"}, c.list, SdiLinkMode::Single);
    ASSERT_TRUE(result) << result.error().full();
    EXPECT_EQ((Resolution{result->width, result->height}), c.expected);
    EXPECT_EQ(fake.eval("fake.timeline('Edit').settings.get('timelineResolutionWidth')"),
              std::to_string(c.expected.width));
    // A single link with no SDI setup in the scenario reports that no link was applied.
    EXPECT_FALSE(result->sdi_link_applied);
  }
}

// Other is the current timeline and is given custom settings. Its rate "29.97" plus the drop-frame
// flag "1" read as 30000/1001 with drop frame. A width of "0" reads as absent, while the height
// keeps the scenario's 1080.
TEST(TimelineSettingsRead, CurrentAndNamed) {
  FakeResolve fake("conform");
  fake.exec("s = fake.timeline('Other').settings; s.set('useCustomSettings', '1'); t = s.values; "
            "t['timelineFrameRate'] = '29.97'; t['timelineDropFrameTimecode'] = '1'; t['timelineResolutionWidth'] = '0'");
  auto current = current_timeline_settings();
  ASSERT_TRUE(current) << current.error().full();
  EXPECT_EQ(*current, (TimelineSettings{std::nullopt, 1080, 30000, 1001, true}));
  {
    // The session is reached through the Python-side holder, so the GIL is held while its cached
    // rate is inspected.
    py::GilGuard gil;
    const ResolveSession& session = *session_detail::holder().session;
    // Reading the current timeline settings also stores its rate on the shared session.
    EXPECT_EQ(session.fps_num, 30000U);
    EXPECT_EQ(session.fps_den, 1001U);
    EXPECT_TRUE(session.drop_frame);
  }
  const std::string uid = fake.eval("fake.timeline('Edit').uid");
  auto named = named_timeline_settings({"Edit"});
  ASSERT_TRUE(named) << named.error().full();
  // The identity returned pairs the name with the uid that Resolve reports.
  EXPECT_EQ(*named, (FoundTimelineSettings{{1920, 1080, 24, 1, false}, {"Edit", uid}}));
  // Found by its id after a rename, it is told under the name Resolve gives it now.
  fake.exec("fake.timeline('Edit').name = 'Edit (locked)'");
  // Given both the old name and the uid, the lookup finds the renamed timeline and reports its new
  // name.
  named = named_timeline_settings({"Edit", uid});
  ASSERT_TRUE(named) << named.error().full();
  EXPECT_EQ(named->timeline, (TimelineIdentity{"Edit (locked)", uid}));
  EXPECT_EQ(named_timeline_settings({"Nope"}).error().full(), "Timeline not found: 'Nope'");
}

TEST(TimelineSettingsWrite, SdiLinkAndNamedResolution) {
  FakeResolve fake("conform");
  // No SDI key in the scenario accepts Dual, so the hook succeeds with false rather than failing.
  auto none = set_sdi_link(SdiLinkMode::Dual);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none) << "no SDI key accepted the mode: false, not an error";
  // The project's videoMonitorLinkMode now accepts Dual, so the next call writes it there and
  // returns true.
  fake.exec("s = fake.project().settings; s.values['videoMonitorLinkMode'] = 'Single'; "
            "s.rules['videoMonitorLinkMode'] = {'accept': ['Dual']}");
  auto dual = set_sdi_link(SdiLinkMode::Dual);
  ASSERT_TRUE(dual);
  EXPECT_TRUE(*dual);
  EXPECT_EQ(fake.eval("fake.project().settings.get('videoMonitorLinkMode')"), "Dual");

  const std::string uid = fake.eval("fake.timeline('Edit').uid");
  auto resized = set_named_timeline_resolution({"Edit"}, 2048, 1080);
  ASSERT_TRUE(resized) << resized.error().full();
  EXPECT_EQ(*resized, (TimelineIdentity{"Edit", uid}));
  EXPECT_EQ(fake.eval("[fake.timeline('Edit').settings.get(k) for k in ('timelineResolutionWidth', "
                      "'timelineResolutionHeight')]"),
            "['2048', '1080']");
  // Found by its id after a rename, the timeline written is told as Resolve names it now.
  fake.exec("fake.timeline('Edit').name = 'Edit (locked)'");
  // The lookup finds the renamed timeline through its uid, as with reading.
  resized = set_named_timeline_resolution({"Edit", uid}, 1920, 1080);
  ASSERT_TRUE(resized) << resized.error().full();
  EXPECT_EQ(*resized, (TimelineIdentity{"Edit (locked)", uid}));
  EXPECT_EQ(fake.eval("fake.timeline('Edit (locked)').settings.get('timelineResolutionWidth')"), "1920");
  // The name is restored so the later lookups by the name "Edit" find this timeline.
  fake.exec("fake.timeline('Edit (locked)').name = 'Edit'");
  // Writing a named timeline's resolution leaves the current timeline unchanged.
  EXPECT_EQ(fake.eval("fake.project().current_timeline.name"), "Other");
  // A zero dimension is rejected with the requested size in the message.
  EXPECT_EQ(set_named_timeline_resolution({"Edit"}, 0, 1080).error().full(), "Invalid resolution: 0x1080");
  EXPECT_EQ(set_named_timeline_resolution({"Nope"}, 1, 1).error().full(), "Timeline not found: 'Nope'");
}

// --- timelines from bins -----------------------------------------------------------------

TEST(BinTimelineNaming, FrameRateSettingText) {
  struct Case {
    double fps;
    bool interlaced;
    const char* expected;
  };
  // Interlaced handling keeps the fractional text, e.g. 29.965 gives "29.97", 119.88 stays, and
  // 12.5 stays. Without it, whole texts come out: 29.97 gives "29", 12.5 gives "13", and 0.2 and
  // NaN both give "1". In both modes 25.00004 gives "25".
  const Case cases[] = {
      {29.97, true, "29.97"},   {29.97, false, "29"},   {29.965, true, "29.97"}, {23.976, false, "23"},
      {23.976, true, "23.976"}, {25.00004, true, "25"}, {25.00004, false, "25"}, {59.94, false, "59"},
      {119.88, true, "119.88"}, {12.5, true, "12.5"},   {12.5, false, "13"},     {0.2, false, "1"},
      {NAN, false, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fps << (c.interlaced ? " interlaced" : ""));
    EXPECT_EQ(frame_rate_setting_text(c.fps, c.interlaced), c.expected);
  }
}

TEST(BinTimelineNaming, UniqueNames) {
  // made_unique is set on every call, so reuse between calls is fine.
  std::set<std::string> taken{"Cut", "Cut (2)"};
  bool made_unique = false;
  EXPECT_EQ(unique_name_in(taken, "Other", made_unique), "Other");
  EXPECT_FALSE(made_unique);
  // "Cut" and "Cut (2)" are taken, so the first free number is 3.
  EXPECT_EQ(unique_name_in(taken, "Cut", made_unique), "Cut (3)");
  EXPECT_TRUE(made_unique);
  // The first call put "Other" into the set, so asking again yields "Other (2)". Each returned
  // name is added to taken.
  EXPECT_EQ(unique_name_in(taken, "Other", made_unique), "Other (2)");
  EXPECT_TRUE(taken.contains("Other (2)"));

  std::set<std::string> full{"X"};
  // With every number from 2 to 9999 taken, the base name comes back unchanged while made_unique
  // is still set.
  for (int n = 2; n <= 9999; ++n) full.insert("X (" + std::to_string(n) + ")");
  EXPECT_EQ(unique_name_in(full, "X", made_unique), "X");
  EXPECT_TRUE(made_unique);
}

// Renders a bin run as one line so a whole outcome compares as a single string: the counters, the
// created timeline names in order, then each message. A failed Result becomes "error: " followed
// by the error text.
std::string describe(const Result<BinTimelinesResult>& result) {
  if (!result) return "error: " + result.error().full();
  std::string text = "processed " + std::to_string(result->processed) + ", created " + std::to_string(result->created) +
                     ", made unique " + std::to_string(result->made_unique) + ", failed " +
                     std::to_string(result->failed);
  for (const TimelineIdentity& timeline : result->created_timelines) text += " [" + timeline.name + "]";
  for (const std::string& message : result->messages) text += " | " + message;
  return text;
}

// The rate text each created timeline holds.
std::string rates(FakeResolve& fake, const Result<BinTimelinesResult>& result) {
  std::string text;
  if (!result) return text;
  for (const TimelineIdentity& timeline : result->created_timelines) {
    // Names are quoted for Python because they hold spaces and parentheses, e.g. "A001_g (3)".
    text += (text.empty() ? "" : " ") + fake.eval("fake.timeline(" + test::py_quote(timeline.name) +
                                                  ").settings.get('timelineFrameRate')");
  }
  return text;
}

TEST(BinTimelines, OnePerClip) {
  FakeResolve fake("bin_timelines");
  // The suffix is given with surrounding spaces, yet the created names read "A001_g (3)", so the
  // spaces are trimmed before it is appended. Because the scenario already holds A001_g names, two
  // of the three names are numbered.
  auto result = create_timeline_from_current_bin("  _g ", false);
  // Without interlaced handling a 29.97 clip gives the rate text "29", which is not in Resolve's
  // frame-rate menu: Resolve refuses it, and the run says so.
  EXPECT_EQ(describe(result),
            "processed 3, created 3, made unique 2, failed 0 [A001_g (3)] [A001_g (4)] [B002_g]"
            " | Set timeline frame rate failed for 'A001_g (3)' (FPS 29)"
            " | FPS not found for 'B002_g', leaving timeline frame rate unchanged");
  // A refused rate or a missing FPS leaves a timeline at the scenario's 24.
  EXPECT_EQ(rates(fake, result), "24 25 24");
  // Each timeline is created from its clip under the already-uniquified name.
  EXPECT_EQ(calls_with(fake, "CreateTimelineFromClips").front(),
            "MediaPool[Bins].CreateTimelineFromClips('A001_g (3)', [MediaPoolItem(A001)])");
  // The first write to a new timeline is the same useProjectSettings switch used by the conform.
  EXPECT_EQ(calls_with(fake, "Timeline[A001_g (3)].SetSetting").front(),
            "Timeline[A001_g (3)].SetSetting('useProjectSettings', '0')");
}

struct BinCase {
  const char* name;
  // Appended to each timeline name.
  const char* suffix;
  // Passed to the operation to choose how rate texts are written.
  bool interlaced;
  const char* setup;     // Python run on the loaded scenario
  const char* expected;  // describe() of the result
};

template <std::size_t N>
void expect_bin_cases(const BinCase (&cases)[N], Result<BinTimelinesResult> (*operation)(std::string_view, bool)) {
  for (const BinCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("bin_timelines");
    fake.exec(c.setup);
    EXPECT_EQ(describe(operation(c.suffix, c.interlaced)), c.expected);
  }
}

TEST(BinTimelines, OnePerClipCases) {
  const BinCase cases[] = {
      {"interlaced handling keeps NTSC rates", "", true, "fake.fault('GetName', kind='MediaPoolItem', target='B002', "
                                                         "raises='x')",
       "processed 3, created 3, made unique 1, failed 0 [A001] [A001 (2)] [Clip]"
       " | FPS not found for 'Clip', leaving timeline frame rate unchanged"},
      {"refused rate", "", false, "fake.fault('SetSetting', kind='Timeline', value=False)",
       "processed 3, created 3, made unique 1, failed 0 [A001] [A001 (2)] [B002]"
       " | Set timeline frame rate failed for 'A001' (FPS 29)"
       " | Set timeline frame rate failed for 'A001 (2)' (FPS 25)"
       " | FPS not found for 'B002', leaving timeline frame rate unchanged"},
      {"raising rate write", "", false, "fake.fault('SetSetting', kind='Timeline', raises='x', after=4, times=1)",
       "processed 3, created 3, made unique 1, failed 0 [A001] [A001 (2)] [B002]"
       " | Set timeline frame rate failed for 'A001' (FPS 29)"
       " | FPS not found for 'B002', leaving timeline frame rate unchanged"},
      {"failed and refused creations", "", false,
       "fake.fault('CreateTimelineFromClips', raises='full', times=1); "
       "fake.fault('CreateTimelineFromClips', value=None, times=1)",
       "processed 3, created 1, made unique 1, failed 2 [B002]"
       " | CreateTimelineFromClips failed for 'A001': FakeResolveError: full"
       " | CreateTimelineFromClips returned None for 'A001 (2)'"
       " | FPS not found for 'B002', leaving timeline frame rate unchanged"},
      {"empty bin", "_g", false, "fake.project().current_folder.clips = []",
       "processed 0, created 0, made unique 0, failed 0 | No clips found in current bin"},
      {"media pool fails", "", false, "fake.fault('GetMediaPool', raises='x')",
       "error: GetMediaPool failed: FakeResolveError: x"},
      {"current folder fails", "", false, "fake.fault('GetCurrentFolder', raises='x')",
       "error: GetCurrentFolder failed: FakeResolveError: x"},
      {"no current bin", "", false, "fake.project().current_folder = None", "error: Current bin not found"},
      {"clip list fails", "", false, "fake.fault('GetClipList', raises='x')", "error: FakeResolveError: x"},
      {"clip list of another type", "", false, "fake.fault('GetClipList', value=3)",
       "error: GetClipList returned unsupported type"},
      {"clip list as a dict", "", false,
       "fake.fault('GetClipList', hook=lambda w: {'k': drs.api.MediaPoolItem(fake.world, fake.clip('B002')), 'n': None})",
       "processed 1, created 1, made unique 0, failed 0 [B002]"
       " | FPS not found for 'B002', leaving timeline frame rate unchanged"},
  };
  expect_bin_cases(cases, create_timeline_from_current_bin);
}

// Some builds make timelines only from clips of the current bin (one report): the per-clip run
// works from the current bin, the per-sub-bin run reports each timeline it could not make.
TEST(BinTimelines, ABuildThatNeedsTheClipsBinCurrent) {
  FakeResolve fake("bin_timelines");
  // This flag lets creation succeed only for clips of the current bin.
  fake.exec("fake.world.create_needs_current_bin = True");
  auto per_clip = create_timeline_from_current_bin("", false);
  ASSERT_TRUE(per_clip) << per_clip.error().full();
  EXPECT_EQ(per_clip->created, 3u);
  auto per_bin = create_timelines_per_subbin("", false);
  ASSERT_TRUE(per_bin) << per_bin.error().full();
  // No sub-bin timeline can be made, and Ep05's failure is reported exactly once.
  EXPECT_EQ(per_bin->created, 0u);
  EXPECT_EQ(std::count(per_bin->messages.begin(), per_bin->messages.end(),
                       "CreateTimelineFromClips returned None for 'Ep05 Episode 5'"),
            1);
}

TEST(BinTimelines, EmptyBinReadsNoTimelineNames) {
  FakeResolve fake("bin_timelines");
  fake.exec("fake.project().current_folder.clips = []; fake.project().current_folder.folders = []");
  ASSERT_TRUE(create_timeline_from_current_bin("", false));
  ASSERT_TRUE(create_timelines_per_subbin("", false));
  // With nothing to create, neither run reads the existing timeline names.
  EXPECT_EQ(fake.count("GetTimelineCount"), 0);
}

TEST(BinTimelines, OnePerSubBin) {
  FakeResolve fake("bin_timelines");
  // Only the bin named Broken fails to list its clips. It counts as failed, while the empty bin is
  // skipped without counting.
  fake.fault_raise("GetClipList", "Broken", "unreadable");
  auto result = create_timelines_per_subbin("", false);
  // Without interlaced handling a 23.976 source gives "23", which is refused, so Ep05 keeps 24.
  EXPECT_EQ(describe(result),
            "processed 3, created 3, made unique 0, failed 1 [Ep05 Episode 5] [Stills] [Scene 4]"
            " | Set timeline frame rate failed for 'Ep05 Episode 5' (FPS 23)"
            " | Bin 'Empty' has no clips, skipped"
            " | GetClipList failed for bin 'Broken': FakeResolveError: unreadable"
            " | FPS not found for 'Stills', leaving timeline frame rate unchanged");
  EXPECT_EQ(rates(fake, result), "24 24 25");
  // A sub-bin timeline is named after its bin and made from all of that bin's clips.
  EXPECT_EQ(calls_with(fake, "CreateTimelineFromClips").front(),
            "MediaPool[Bins].CreateTimelineFromClips('Ep05 Episode 5', [MediaPoolItem(C1), MediaPoolItem(C2)])");
}

TEST(BinTimelines, OnePerSubBinCases) {
  const BinCase cases[] = {
      {"suffix, interlaced handling and a taken name", " _g", true,
       "p = fake.project(); p.timelines.append(drs.world.Timeline(fake.world, p, {'name': 'Scene 4_g'})); "
       "p.current_folder.folders = [p.current_folder.folders[0], p.current_folder.folders[4]]",
       "processed 2, created 2, made unique 1, failed 0 [Ep05 Episode 5_g] [Scene 4_g (2)]"},
      {"a raising rate write is passed over", "", false,
       "p = fake.project(); p.current_folder.folders = [p.current_folder.folders[4]]; "
       "fake.fault('SetSetting', kind='Timeline', raises='x', after=4)",
       "processed 1, created 1, made unique 0, failed 0 [Scene 4]"},
      {"refused rate", "", false,
       "p = fake.project(); p.current_folder.folders = [p.current_folder.folders[4]]; "
       "fake.fault('SetSetting', kind='Timeline', value='no')",
       "processed 1, created 1, made unique 0, failed 0 [Scene 4] | Set timeline frame rate failed for 'Scene 4' (FPS 25)"},
      {"unreadable bin name", "", false,
       "p = fake.project(); p.current_folder.folders = [p.current_folder.folders[4]]; "
       "fake.fault('GetName', kind='Folder', raises='x')",
       "processed 1, created 1, made unique 0, failed 0 [Bin]"},
      {"no sub-bins", "", false, "fake.project().current_folder.folders = []",
       "processed 0, created 0, made unique 0, failed 0 | No sub-bins found in current bin"},
      {"sub-bin listing of another type", "", false, "fake.fault('GetSubFolderList', value='x')",
       "processed 0, created 0, made unique 0, failed 0 | No sub-bins found in current bin"},
      {"sub-bin listing fails", "", false, "fake.fault('GetSubFolderList', raises='x')",
       "error: GetSubFolderList failed: FakeResolveError: x"},
  };
  expect_bin_cases(cases, create_timelines_per_subbin);
}

}  // namespace
}  // namespace corvane
