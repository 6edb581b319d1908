// Each operation on selected shots writes to the shot's own clip, against the stand-in Resolve:
// with a title on a second track, with transitions (which Resolve lists among a track's
// items), with an EDL at another rate than the timeline, and with a shot the timeline lacks.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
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
// the first video track, a transition (JSON) before the clip of its key, and optionally a
// title at 86550 on a second track. Timeline "Primary" holds the same clips as plain cuts,
// each graded with its own clip's name.
struct Layout {
  std::vector<int> lengths = {};
  std::map<std::size_t, std::string> transition_before = {};
  bool title = false;
  std::string fps = "24";
};

std::string scenario(const Layout& layout) {
  std::string clips, primary, cut;
  for (std::size_t k = 0; k < layout.lengths.size(); ++k) {
    const std::string name = "S" + std::to_string(k + 1);
    const std::string length = std::to_string(layout.lengths[k]);
    const std::string sep = k == 0 ? "" : ", ";
    clips += sep + "{\"name\": \"" + name + "\", \"uid\": \"mp-s" + std::to_string(k + 1) +
             "\", \"frames\": 1000, \"properties\": {\"IDT\": \"ARRI LogC3\"}}";
    primary += sep + "{\"clip\": \"" + name + "\", \"duration\": " + length + ", \"grades\": {\"1\": \"" + name +
               "\"}}";
    if (auto transition = layout.transition_before.find(k); transition != layout.transition_before.end()) {
      cut += sep + transition->second;
    }
    cut += sep + "{\"clip\": \"" + name + "\", \"duration\": " + length + ", \"source_start\": 100}";
  }
  const std::string title = layout.title ? ", [{\"name\": \"Title\", \"start\": 86550, \"duration\": 20}]" : "";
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

// What an operation left on each clip and title of "Cut" in record order: "x" the write the
// shot's own clip wanted, "!" a write that belongs to another clip, "-" nothing.
struct Operation {
  const char* name;
  std::function<bool(const std::vector<std::uint64_t>& shots, const std::vector<RecordSpan>& spans,
                     std::uint32_t fps_num, const Layout& layout)>
      run;
  const char* mark;  // Python: the mark of item `i`
};

const Operation kOperations[] = {
    {"clip colour",
     [](const auto& shots, const auto& spans, std::uint32_t fps, const Layout&) {
       return static_cast<bool>(apply_clip_color_to_selection({shots, spans, fps, 1, "Blue"}));
     },
     "'x' if i.color == 'Blue' else '-'"},
    {"group assignment",
     [](const auto& shots, const auto& spans, std::uint32_t fps, const Layout&) {
       return static_cast<bool>(assign_selection_to_color_group({shots, spans, fps, 1, std::string("G")}));
     },
     "'x' if i.group else '-'"},
    {"IDT swap",
     [](const auto& shots, const auto& spans, std::uint32_t fps, const Layout&) {
       return static_cast<bool>(apply_explicit_idt({shots, spans, fps, 1, "ARRI LogC4"}));
     },
     "'-' if i.clip is None or i.clip.uid.startswith('mp-s') else 'x'"},
    {"grade copy",
     [](const auto& shots, const auto& spans, std::uint32_t fps, const Layout& layout) {
       std::vector<std::optional<std::uint64_t>> matches(spans.size());
       for (std::uint64_t shot : shots) matches[shot] = shot;
       return static_cast<bool>(copy_grades_with_groups("Primary", "Cut", spans_of(layout.lengths, 86400), 24, 1, spans, fps, 1,
                                      matches, true));
     },
     "'-' if not i.grades.get('1') else 'x' if i.grades['1'] == i.clip.name else '!'"},
};

std::string marks(FakeResolve& fake, const Operation& operation) {
  return fake.eval("''.join(" + std::string(operation.mark) + " for i in fake.timeline('Cut').items_in_order())");
}

// Runs every operation on a fresh load of the layout and compares the marks.
void expect_marks(const Layout& layout, const std::vector<std::uint64_t>& shots, const std::vector<RecordSpan>& spans,
                  std::uint32_t fps_num, const std::string& expected) {
  for (const Operation& operation : kOperations) {
    SCOPED_TRACE(operation.name);
    FakeResolve fake(scenario(layout));
    ASSERT_TRUE(operation.run(shots, spans, fps_num, layout));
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

// Dissolves are items of the first track; the EDL Resolve exports writes each as the incoming
// clip starting where the dissolve starts (here 24 frames before S2 and 48 before S4).
TEST(ShotItems, TransitionsAreNeverAShotsItemAndDissolveEventsFindTheirClip) {
  const Layout layout{.lengths = {100, 100, 100, 100, 100},
                      .transition_before = {{1, R"({"transition": "Cross Dissolve", "duration": 48})"},
                       {3, R"({"transition": "Cross Dissolve", "duration": 48, "align": "end"})"}}};
  test::TempDir dir;
  const std::string path = (dir.path() / "Cut.edl").string();
  {
    FakeResolve fake(scenario(layout));
    fake.exec("app = drs.scriptapp('Resolve')\n"
              "tl = app.GetProjectManager().GetCurrentProject().GetCurrentTimeline()\n"
              "assert tl.Export(" + test::py_quote(path) + ", app.EXPORT_EDL, app.EXPORT_NONE) is True\n");
  }
  auto edl = read_edl(path);
  ASSERT_TRUE(edl) << edl.error().full();
  std::vector<RecordSpan> spans;
  for (const EdlEvent& event : edl->events) spans.push_back({event.rec_in, event.rec_out});
  ASSERT_EQ(spans, (std::vector<RecordSpan>{
                       {86400, 86476}, {86476, 86600}, {86600, 86652}, {86652, 86800}, {86800, 86900}}));
  expect_marks(layout, {0, 1, 2, 3, 4}, spans, 24, "xxxxx");
  expect_marks(layout, {1, 3}, spans, 24, "-x-x-");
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
    ASSERT_TRUE(operation->run({0, 1, 2}, spans, 24, layout));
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
