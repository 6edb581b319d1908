// Each operation on selected shots writes to the shot's own clip, against the stand-in Resolve:
// with a title on a second track, with transitions (which Resolve lists among a track's
// items), with an EDL at another rate than the timeline, and with a shot the timeline lacks.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "edl/edl.h"
#include "fake_resolve.h"
#include "resolve_control/clip_color.h"
#include "resolve_control/grade_copy.h"
#include "resolve_control/groups.h"
#include "resolve_control/idt_switch.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using test::FakeResolve;

// Timeline "Cut" (24 fps unless said, from 86400): clips S1, S2, ... of the given lengths on
// the first video track, a transition (JSON) before the clip of its key (after the last clip
// for the key one past it), and optionally a title at 86550 on a second track. A clip of
// `cut_without` is not on "Cut" (the clips after it move up unless placed); `cut_keys` adds
// JSON keys to a clip's entry, such as an explicit "start" or "end". Timeline "Primary" holds
// every clip as plain cuts, each graded with its own clip's name.
struct Layout {
  std::vector<int> lengths = {};
  std::map<std::size_t, std::string> transition_before = {};
  bool title = false;
  std::string fps = "24";
  std::set<std::size_t> cut_without = {};
  std::map<std::size_t, std::string> cut_keys = {};
  std::string second_track = "";  // JSON items of a second video track of "Cut"
};

std::string scenario(const Layout& layout) {
  std::string clips, primary, cut;
  const auto add = [](std::string& list, const std::string& entry) { list += (list.empty() ? "" : ", ") + entry; };
  for (std::size_t k = 0; k <= layout.lengths.size(); ++k) {
    if (auto transition = layout.transition_before.find(k); transition != layout.transition_before.end()) {
      add(cut, transition->second);
    }
    if (k == layout.lengths.size()) break;
    const std::string name = "S" + std::to_string(k + 1);
    const std::string length = std::to_string(layout.lengths[k]);
    add(clips, "{\"name\": \"" + name + "\", \"uid\": \"mp-s" + std::to_string(k + 1) +
                   "\", \"frames\": 1000, \"properties\": {\"IDT\": \"ARRI LogC3\"}}");
    add(primary, "{\"clip\": \"" + name + "\", \"duration\": " + length + ", \"grades\": {\"1\": \"" + name + "\"}}");
    if (layout.cut_without.contains(k)) continue;
    const auto keys = layout.cut_keys.find(k);
    add(cut, "{\"clip\": \"" + name + "\", \"duration\": " + length + ", \"source_start\": 100" +
                 (keys != layout.cut_keys.end() ? ", " + keys->second : "") + "}");
  }
  const std::string title = layout.title ? ", [{\"name\": \"Title\", \"start\": 86550, \"duration\": 20}]"
                             : layout.second_track.empty() ? ""
                                                           : ", [" + layout.second_track + "]";
  return "{\"projects\": [{\"name\": \"P\", \"settings\": {\"timelineFrameRate\": \"24\"},"
         " \"color_groups\": [\"G\"], \"media_pool\": {\"name\": \"Master\", \"clips\": [" + clips + "]},"
         " \"timelines\": [{\"name\": \"Primary\", \"tracks\": [[" + primary + "]]},"
         " {\"name\": \"Cut\", \"custom_settings\": true, \"settings\": {\"timelineFrameRate\": \"" + layout.fps +
         "\"}, \"tracks\": [[" + cut + "]" + title + "]}],"
         " \"current_timeline\": \"Cut\"}]}";
}

// Back-to-back spans of the given lengths from `start`.
std::vector<RecordSpan> spans_of(const std::vector<int>& lengths, std::uint64_t start) {
  std::vector<RecordSpan> spans;
  for (int length : lengths) {
    spans.push_back({start, start + static_cast<std::uint64_t>(length)});
    start += static_cast<std::uint64_t>(length);
  }
  return spans;
}

using ClipNames = std::vector<std::optional<std::string>>;

// What an operation left on each clip and title of "Cut" in record order: "x" the write the
// shot's own clip wanted, "!" a write that belongs to another clip, "-" nothing. `names` are
// the EDL's clip names (empty: none).
struct Operation {
  const char* name;
  std::function<bool(const std::vector<std::uint64_t>& shots, const std::vector<RecordSpan>& spans,
                     std::uint32_t fps_num, const ClipNames& names, const Layout& layout)>
      run;
  const char* mark;  // Python: the mark of item `i`
};

const Operation kOperations[] = {
    {"clip colour",
     [](const auto& shots, const auto& spans, std::uint32_t fps, const ClipNames& names, const Layout&) {
       return static_cast<bool>(apply_clip_color_to_selection({shots, spans, fps, 1, "Blue", std::nullopt, names}));
     },
     "'x' if i.color == 'Blue' else '-'"},
    {"group assignment",
     [](const auto& shots, const auto& spans, std::uint32_t fps, const ClipNames& names, const Layout&) {
       return static_cast<bool>(
           assign_selection_to_color_group({shots, spans, fps, 1, std::string("G"), std::nullopt, names}));
     },
     "'x' if i.group else '-'"},
    {"IDT swap",
     [](const auto& shots, const auto& spans, std::uint32_t fps, const ClipNames& names, const Layout&) {
       return static_cast<bool>(apply_explicit_idt({shots, spans, fps, 1, "ARRI LogC4", std::nullopt, names}));
     },
     "'-' if i.clip is None or i.clip.uid.startswith('mp-s') else 'x'"},
    {"grade copy",
     [](const auto& shots, const auto& spans, std::uint32_t fps, const ClipNames& names, const Layout& layout) {
       // The Primary holds every clip of the layout in order: a shot named "Sk" is its shot k - 1.
       std::vector<std::optional<std::uint64_t>> matches(spans.size());
       for (std::uint64_t shot : shots) {
         matches[shot] = shot < names.size() && names[shot] ? std::stoull(names[shot]->substr(1)) - 1 : shot;
       }
       return static_cast<bool>(copy_grades_with_groups("Primary", "Cut", spans_of(layout.lengths, 86400), 24, 1, spans,
                                                        fps, 1, matches, true, {}, names));
     },
     "'-' if not i.grades.get('1') else 'x' if i.grades['1'] == i.clip.name else '!'"},
};

std::string marks(FakeResolve& fake, const Operation& operation) {
  return fake.eval("''.join(" + std::string(operation.mark) + " for i in fake.timeline('Cut').items_in_order())");
}

// Runs every operation on a fresh load of the layout (then `setup`, Python) and compares the marks.
void expect_marks(const Layout& layout, const std::vector<std::uint64_t>& shots, const std::vector<RecordSpan>& spans,
                  std::uint32_t fps_num, const std::string& expected, const ClipNames& names = {},
                  const std::string& setup = "") {
  for (const Operation& operation : kOperations) {
    SCOPED_TRACE(operation.name);
    FakeResolve fake(scenario(layout));
    fake.exec(setup);
    ASSERT_TRUE(operation.run(shots, spans, fps_num, names, layout));
    EXPECT_EQ(marks(fake, operation), expected);
  }
}

// The title at 86550 sits on the second track; the EDL (counted from 0) holds the five clips.
// Shots 3 and 4 are the clips at 86700 and 86800, never the clips of shots 2 and 3.
TEST(ShotItems, ATitleOnASecondTrackIsNeverAShotsItem) {
  const Layout layout{.lengths = {100, 100, 100, 100, 100}, .title = true};
  // Items in record order: S1, S2, Title, S3, S4, S5.
  expect_marks(layout, {3, 4}, spans_of(layout.lengths, 0), 24, "----xx");
  expect_marks(layout, {0, 2}, spans_of(layout.lengths, 0), 24, "x--x--");
}

// The record spans of the EDL the stand-in exports of "Cut".
std::vector<RecordSpan> exported_spans(const Layout& layout) {
  test::TempDir dir;
  const std::string path = (dir.path() / "Cut.edl").string();
  {
    FakeResolve fake(scenario(layout));
    fake.exec("app = drs.scriptapp('Resolve')\n"
              "tl = app.GetProjectManager().GetCurrentProject().GetCurrentTimeline()\n"
              "assert tl.Export(" + test::py_quote(path) + ", app.EXPORT_EDL, app.EXPORT_NONE) is True\n");
  }
  auto edl = read_edl(path);
  EXPECT_TRUE(edl) << edl.error().full();
  std::vector<RecordSpan> spans;
  if (edl) {
    for (const EdlEvent& event : edl->events) spans.push_back({event.rec_in, event.rec_out});
  }
  return spans;
}

// Dissolves are items of the first track; the EDL Resolve exports writes each as the incoming
// clip starting where the dissolve starts (here 24 frames before S2 and 48 before S4), and the
// outgoing clip ending there.
TEST(ShotItems, TransitionsAreNeverAShotsItemAndDissolveEventsFindTheirClip) {
  const Layout layout{.lengths = {100, 100, 100, 100, 100},
                      .transition_before = {{1, R"({"transition": "Cross Dissolve", "duration": 48})"},
                       {3, R"({"transition": "Cross Dissolve", "duration": 48, "align": "end"})"}}};
  const std::vector<RecordSpan> spans = exported_spans(layout);
  ASSERT_EQ(spans, (std::vector<RecordSpan>{
                       {86400, 86476}, {86476, 86600}, {86600, 86652}, {86652, 86800}, {86800, 86900}}));
  expect_marks(layout, {0, 1, 2, 3, 4}, spans, 24, "xxxxx");
  expect_marks(layout, {1, 3}, spans, 24, "-x-x-");
}

// Every write finds a shot's clip the same way: never another shot's clip, and a clip that an
// edit moved at its new place. The EDL is the cut's before the change, from 86400 unless
// said; with no spans given, the EDL the stand-in exports of "Cut" itself.
TEST(ShotItems, AShotIsWrittenOnlyToItsOwnClip) {
  const std::string fade_in = R"({"transition": "Cross Dissolve", "duration": 24, "align": "start"})";
  const std::string dissolve = R"({"transition": "Cross Dissolve", "duration": 48})";
  const std::string fade_out = R"({"transition": "Cross Dissolve", "duration": 24, "align": "end"})";
  const Layout faded{.lengths = {100, 100, 100}, .transition_before = {{0, fade_in}, {2, dissolve}, {3, fade_out}}};
  const std::vector<int> ripple = {48, 30, 72, 24, 60, 36};
  const std::vector<int> equal(6, 48);
  struct Row {
    const char* name;
    Layout layout;
    std::vector<RecordSpan> spans;
    const char* marks;
    ClipNames names = {};
    std::string setup = "";
  };
  const Row rows[] = {
      // The fifth clip now starts where the fourth did: it and the sixth are found there.
      {"ripple delete of the fourth clip", {.lengths = ripple, .cut_without = {3}}, spans_of(ripple, 86400), "xxxxx"},
      {"a 40-frame clip inserted after the third", {.lengths = {48, 30, 72, 40, 24, 60, 36}},
       spans_of(ripple, 86400), "xxx-xxx", {"S1", "S2", "S3", "S5", "S6", "S7"}},
      {"the third's tail ripple-trimmed by 22 frames", {.lengths = {48, 30, 50, 24, 60, 36}},
       spans_of(ripple, 86400), "xxxxxx"},
      // Trimmed and a gap left: the clip changed and nothing continues its end.
      {"a tail trimmed by 13 frames",
       {.lengths = {48, 72, 96}, .cut_keys = {{1, R"("end": 86507)"}, {2, R"("start": 86520)"}}},
       spans_of({48, 72, 96}, 86400), "x-x"},
      {"a tail trimmed by 12 frames",
       {.lengths = {48, 72, 96}, .cut_keys = {{1, R"("end": 86508)"}, {2, R"("start": 86520)"}}},
       spans_of({48, 72, 96}, 86400), "x-x"},
      {"a tail trimmed by a frame",
       {.lengths = {48, 72, 96}, .cut_keys = {{1, R"("end": 86519)"}, {2, R"("start": 86520)"}}},
       spans_of({48, 72, 96}, 86400), "xxx"},
      {"the last clip moved 20 frames later", {.lengths = {48, 72, 96, 60}, .cut_keys = {{3, R"("start": 86636)"}}},
       spans_of({48, 72, 96, 60}, 86400), "xxx-"},
      {"the second clip lifted, the third moved into its place",
       {.lengths = {48, 72, 96, 60}, .cut_without = {1}, .cut_keys = {{3, R"("start": 86616)"}}},
       spans_of({48, 72, 96, 60}, 86400), "x-x"},
      {"a fade in, a dissolve and a fade out", faded, {}, "xxx"},
      {"the same with the faded clip cut where the fade starts", faded,
       {{86400, 86500}, {86500, 86576}, {86576, 86676}}, "xxx"},
      // An EDL counted from 00:00:00:00 of a timeline from 01:00:00:00 whose last clip is gone.
      {"equal lengths from another origin", {.lengths = equal, .cut_without = {5}}, spans_of(equal, 0), "xxxxx"},
      // Without the timeline's start, two offsets pair five events each, each otherwise.
      {"the same with the timeline's start unreadable", {.lengths = equal, .cut_without = {5}}, spans_of(equal, 0),
       "-----", {}, "fake.fault('GetStartFrame', raises='x')"},
      // Placed 10 seconds into the timeline: neither record times nor the start tell, the
      // EDL's clip names do.
      {"equal lengths placed later, told by clip names",
       {.lengths = equal, .cut_without = {5}, .cut_keys = {{0, R"("start": 86640)"}}}, spans_of(equal, 0), "xxxxx",
       {"S1", "S2", "S3", "S4", "S5", "S6"}},
      // The first clip deleted and the rest moved up: the timeline's start would put each shot on
      // the next clip, which the names deny; by the names, each is found at its new place.
      {"equal lengths with the first clip deleted", {.lengths = equal, .cut_without = {0}}, spans_of(equal, 0), "xxxxx",
       {"S1", "S2", "S3", "S4", "S5", "S6"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<RecordSpan> spans = row.spans.empty() ? exported_spans(row.layout) : row.spans;
    std::vector<std::uint64_t> shots(spans.size());
    for (std::size_t shot = 0; shot < shots.size(); ++shot) shots[shot] = shot;
    expect_marks(row.layout, shots, spans, 24, row.marks, row.names, row.setup);
  }
}

// Each shot of the EDL coloured in turn, in a colour of its own, after one edit in Resolve:
// what every item of "Cut" holds afterwards, in record order, as the number of the shot whose
// colour it took ("-" none). The EDL is the cut's before the edit, from 86400, with its clip
// names unless said.
TEST(ShotItems, EachShotIsColouredOnItsOwnClipAfterAnEditInResolve) {
  const std::vector<int> cut = {48, 30, 72, 24, 60, 36};
  const ClipNames names = {"S1", "S2", "S3", "S4", "S5", "S6"};
  const std::vector<int> equal(6, 48);
  const std::string dissolve = R"({"transition": "Cross Dissolve", "duration": 24})";
  struct Row {
    const char* name;
    Layout layout;
    const char* expected;
    ClipNames names;
    std::vector<RecordSpan> spans = {};
  };
  const Row rows[] = {
      {"a 40-frame clip inserted after the third", {.lengths = {48, 30, 72, 40, 24, 60, 36}}, "123-456",
       {"S1", "S2", "S3", "S5", "S6", "S7"}},
      {"the third's tail ripple-trimmed by 22 frames", {.lengths = {48, 30, 50, 24, 60, 36}}, "123456", names},
      {"the third's tail extended by 18 frames", {.lengths = {48, 30, 90, 24, 60, 36}}, "123456", names},
      {"the fourth deleted with a ripple", {.lengths = cut, .cut_without = {3}}, "12356", names},
      {"the fourth lifted", {.lengths = cut, .cut_without = {3}, .cut_keys = {{4, R"("start": 86574)"}}}, "12356",
       names},
      {"the third and fourth swapped",
       {.lengths = cut, .cut_keys = {{2, R"("start": 86502)"}, {3, R"("start": 86478)"}, {4, R"("start": 86574)"}}},
       "124356", names},
      {"the same without clip names",
       {.lengths = cut, .cut_keys = {{2, R"("start": 86502)"}, {3, R"("start": 86478)"}, {4, R"("start": 86574)"}}},
       "12--56", {}},
      // A clip of the third's length laid over it on the second track.
      {"a clip on track 2 over the third",
       {.lengths = {48, 30, 72, 24, 60, 36, 72}, .cut_without = {6},
        .second_track = R"({"clip": "S7", "start": 86478, "duration": 72})"},
       "123-456", names},
      {"an editor's clip names, other throughout, after an insert", {.lengths = {48, 30, 72, 40, 24, 60, 36}},
       "123-456", {"sh010", "sh020", "sh030", "sh040", "sh050", "sh060"}},
      // Counted from 00:00:00:00, of a timeline from 01:00:00:00 whose last clip is gone.
      {"equal lengths from another origin", {.lengths = equal, .cut_without = {5}}, "12345", {}, spans_of(equal, 0)},
      {"dissolves", {.lengths = {100, 100, 100}, .transition_before = {{1, dissolve}, {2, dissolve}}}, "123", {},
       {{86400, 86488}, {86488, 86588}, {86588, 86700}}},
  };
  const char* colours[] = {"Orange", "Apricot", "Yellow", "Lime", "Olive", "Green"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<RecordSpan> spans = row.spans.empty() ? spans_of(cut, 86400) : row.spans;
    FakeResolve fake(scenario(row.layout));
    for (std::uint64_t shot = 0; shot < spans.size(); ++shot) {
      auto coloured = apply_clip_color_to_selection({{shot}, spans, 24, 1, colours[shot], std::nullopt, row.names});
      ASSERT_TRUE(coloured) << coloured.error().full();
    }
    std::string shots_of_colours = "{";
    for (std::size_t shot = 0; shot < spans.size(); ++shot) {
      shots_of_colours += "'" + std::string(colours[shot]) + "': '" + std::to_string(shot + 1) + "', ";
    }
    EXPECT_EQ(fake.eval("''.join(" + shots_of_colours + "}.get(i.color, '-') for i in "
                        "fake.timeline('Cut').items_in_order())"),
              row.expected);
  }
}

// The grade copy's notes give, per timeline, the offset of the run that holds the most events:
// a clip inserted in "Cut" after the second moves the four after it 40 frames later.
TEST(ShotItems, TheGradeCopyNotesTheOffsetOfItsLargestRun) {
  const std::vector<int> cut = {48, 30, 72, 24, 60, 36};
  const Layout layout{.lengths = {48, 30, 40, 72, 24, 60, 36}};
  FakeResolve fake(scenario(layout));
  const ClipNames names = {"S1", "S2", "S4", "S5", "S6", "S7"};
  std::vector<std::optional<std::uint64_t>> matches = {0, 1, 3, 4, 5, 6};
  auto report = copy_grades_with_groups("Primary", "Cut", spans_of(layout.lengths, 86400), 24, 1, spans_of(cut, 86400),
                                        24, 1, matches, true, {}, names);
  ASSERT_TRUE(report) << report.error().full();
  EXPECT_EQ(report->grades_applied, 6u);
  EXPECT_EQ(report->notes, (std::vector<std::string>{"Current alignment offset: 40 frames"}));
  EXPECT_EQ(fake.eval("''.join('-' if not i.grades.get('1') else 'x' if i.grades['1'] == i.clip.name else '!' "
                      "for i in fake.timeline('Cut').items_in_order())"),
            "xx-xxxx");
}

// A generator plays no clip either, yet it is a shot: a dissolve from it into the next clip
// leaves both their own items.
TEST(ShotItems, AGeneratorBeforeADissolveIsStillAShot) {
  const Layout layout{.lengths = {100, 100, 100},
                      .transition_before = {{1, R"({"transition": "Cross Dissolve", "duration": 24})"}}};
  for (const Operation* operation : {&kOperations[0], &kOperations[1]}) {
    SCOPED_TRACE(operation->name);
    FakeResolve fake(scenario(layout));
    fake.exec("solid = fake.timeline('Cut').tracks[0][0]\nsolid.clip, solid.name = None, 'Solid Color'");
    // The EDL's events: the generator to 86488, the dissolve's incoming S2 from 86488, S3.
    const std::vector<RecordSpan> spans = {{86400, 86488}, {86488, 86600}, {86600, 86700}};
    ASSERT_TRUE(operation->run({0, 1, 2}, spans, 24, {}, layout));
    EXPECT_EQ(marks(fake, *operation), "xxx");
  }
}

// An EDL at 25 fps of the cut a 24 fps timeline holds: the same seconds, counted in other
// frames, from 01:00:00:00 at 25 fps.
TEST(ShotItems, RecordFramesAreComparedAtTheTimelinesRate) {
  const Layout layout{.lengths = {48, 72, 96, 120, 24, 144, 48, 96, 72, 120}};
  std::vector<int> at_25;
  for (int length : layout.lengths) at_25.push_back(length * 25 / 24);
  const std::vector<RecordSpan> spans = spans_of(at_25, 90000);
  expect_marks(layout, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, spans, 25, "xxxxxxxxxx");
  expect_marks(layout, {9}, spans, 25, "---------x");
}

// The timeline lacks the EDL's third shot, and holds a new clip where the EDL has none: as
// many items as events, yet shot 2 has no item of its own and is not written.
TEST(ShotItems, AShotWithoutItsOwnItemIsUnmatchedAndNotWritten) {
  FakeResolve fake(scenario({.lengths = {100, 100, 100, 100}}));
  fake.exec("cut = fake.timeline('Cut')\n"
            "s3, s4 = cut.tracks[0][2], cut.tracks[0][3]\n"
            "s3.start, s3.end, s4.start, s4.end = 86900, 87000, 86700, 86800\n"
            "cut.tracks[0][2:] = [s4, s3]");
  const std::vector<RecordSpan> spans = spans_of({100, 100, 100, 100}, 86400);
  auto colour = apply_clip_color_to_selection({{2, 3}, spans, 24, 1, "Blue"});
  ASSERT_TRUE(colour) << colour.error().full();
  EXPECT_EQ(colour->applied_count, 1u);
  EXPECT_EQ(colour->unmatched_count, 1u);
  EXPECT_EQ(marks(fake, kOperations[0]), "--x-");  // S4 at 86700; S3, now at 86900, stays
  auto swap = apply_explicit_idt({{2}, spans, 24, 1, "ARRI LogC4"});
  ASSERT_TRUE(swap) << swap.error().full();
  EXPECT_EQ(swap->no_timeline_item, 1u);
  EXPECT_EQ(swap->applied, 0u);
  EXPECT_EQ(marks(fake, kOperations[2]), "----");
}

}  // namespace
}  // namespace corvane
