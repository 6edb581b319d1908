// Grade copy from a Primary to a Current timeline, against the stand-in Resolve.
#include "resolve_control/grade_copy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_resolve.h"
#include "resolve_control/timeline_helpers.h"

namespace corvane {
namespace {

using test::FakeResolve;
using Matches = std::vector<std::optional<std::uint64_t>>;

// Primary p-1 (A001, IDT "ARRI LogC3", group Day, grades on three layers) and p-2 (A002, no
// IDT, no group); Current c-1 (B001, IDT " ARRI LogC3 "), c-2 (B002, "Rec.709", Night) and
// c-3 (B003, Night). The project has three node-stack layers; the user has layer 2 selected,
// and Resolve offers no setting that selects one. Items start at 86400 and go by 48.
const std::vector<RecordSpan> kPrimary = {{86400, 86448}, {86448, 86496}};
const std::vector<RecordSpan> kCurrent = {{86400, 86448}, {86448, 86496}, {86496, 86544}};

std::string outcome(const Result<GradeCopyReport>& result) {
  if (!result) return result.error().full();
  const GradeCopyReport& r = *result;
  std::string text = "grades " + std::to_string(r.grades_applied) + ", set " + std::to_string(r.groups_set) +
                     ", cleared " + std::to_string(r.groups_cleared) + ", idts " + std::to_string(r.idts_applied) +
                     ", grouped " + std::to_string(r.grouped_skipped) + ", unmatched " + std::to_string(r.unmatched) +
                     ", no primary " + std::to_string(r.missing_primary) + ", no current " +
                     std::to_string(r.missing_current);
  for (const std::string& note : r.notes) text += " | " + note;
  if (r.stopped) text += " | stopped: " + *r.stopped;
  return text;
}

GradeCopyRequest request_for(Matches matches, bool protect = false, std::vector<RecordSpan> primary = kPrimary,
                             std::vector<RecordSpan> current = kCurrent) {
  return GradeCopyRequest{"Primary", "Current", std::move(primary), 24, 1, std::move(current), 24, 1,
                          std::move(matches), protect};
}

std::string current_state(FakeResolve& fake) {
  return fake.eval(
      "[(i.grades.get('1', ''), i.grades.get('3', ''), i.group.name if i.group else None) "
      "for i in fake.timeline('Current').items_in_order()]");
}

// A build of Resolve that offered a layer selector: a timeline setting naming the layer that
// CopyGrades copies (the Current timeline has custom settings, so it takes the writes).
void with_layer_selector(FakeResolve& fake) {
  fake.exec("fake.world.layer_key = 'nodeStackLayerIndex'\n"
            "s = fake.timeline('Current').settings\n"
            "s.set('useCustomSettings', '1')\n"
            "s.values['nodeStackLayerIndex'] = '2'");
}

// Resolve's current timeline and the Current layer setting are as they were before the run.
void expect_restored(FakeResolve& fake) {
  EXPECT_EQ(fake.eval("fake.project().current_timeline.name"), "Primary");
  EXPECT_EQ(fake.eval("fake.timeline('Current').settings.get('nodeStackLayerIndex')"), "2");
}

// As Resolve is: no layer selector, so only the selected layer is copied, and the layer count
// (which the timeline reports among its settings) is never written.
TEST(GradeCopy, WithoutALayerSelectorTheSelectedLayerIsCopied) {
  FakeResolve fake("grades");
  auto result = copy_grades_with_groups("Primary", "Current", kPrimary, 24, 1, kCurrent, 24, 1, {0, 0, 1}, false);
  EXPECT_EQ(outcome(result), "grades 3, set 2, cleared 1, idts 1, grouped 0, unmatched 0, no primary 0, no current 0 | "
                             "Node stack layer setting not found; only current layer copied");
  EXPECT_EQ(fake.eval("[(i.grades.get('2', ''), sorted(i.grades)) for i in fake.timeline('Current').items_in_order()]"),
            "[('glow', ['2']), ('glow', ['2']), ('', ['2'])]");
  EXPECT_EQ(fake.count("CopyGrades"), 2);
  for (const std::string& line : fake.calls()) {
    if (line.find(".SetSetting(") != std::string::npos) {
      EXPECT_EQ(line.find("nodeStackLayers"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(fake.eval("fake.project().settings.get('nodeStackLayers')"), "3");
}

// An IDT swap that replaces the Current item: the grade and the group reach the new item.
TEST(GradeCopy, AnItemReplacedByItsIdtSwapStillTakesGradeAndGroup) {
  FakeResolve fake("grades");
  fake.exec("fake.world.replace_on_finalize = True");
  auto result = copy_grades_with_groups("Primary", "Current", kPrimary, 24, 1, kCurrent, 24, 1, {0, 0, 1}, false);
  EXPECT_EQ(outcome(result), "grades 3, set 2, cleared 1, idts 1, grouped 0, unmatched 0, no primary 0, no current 0 | "
                             "Node stack layer setting not found; only current layer copied");
  EXPECT_EQ(fake.eval("[(i.uid, i.grades.get('2', ''), i.group.name if i.group else None) "
                      "for i in fake.timeline('Current').items_in_order()]"),
            "[('c-1', 'glow', 'Day'), ('ti-0001', 'glow', 'Day'), ('c-3', '', None)]");
}

// An IDT swap that fails after FinalizeTake replaced the Current item (the new item is read
// back as playing its old clip): the grade goes to the item now in its place, not the old one.
TEST(GradeCopy, AnItemReplacedByAFailedIdtSwapStillTakesTheGrade) {
  FakeResolve fake("grades");
  fake.exec("fake.world.replace_on_finalize = True\n"
            "fake.fault('GetMediaPoolItem', target='ti-0001', value=drs.api.MediaPoolItem(fake.world, fake.clip('B002')))");
  auto result = copy_grades_with_groups("Primary", "Current", kPrimary, 24, 1, kCurrent, 24, 1, {0, 0, 1}, false);
  EXPECT_EQ(outcome(result), "grades 3, set 2, cleared 1, idts 0, grouped 0, unmatched 0, no primary 0, no current 0 | "
                             "Node stack layer setting not found; only current layer copied | "
                             "IDT transfer skipped 1 clip(s): media pool duplication failed");
  EXPECT_EQ(fake.eval("[(i.uid, i.grades.get('2', ''), i.group.name if i.group else None) "
                      "for i in fake.timeline('Current').items_in_order()]"),
            "[('c-1', 'glow', 'Day'), ('ti-0001', 'glow', 'Day'), ('c-3', '', None)]");
}

// IDT values compare trimmed on both sides: a Primary value with blanks round it matches.
TEST(GradeCopy, IdtValuesCompareTrimmedOnBothSides) {
  FakeResolve fake("grades");
  fake.exec("fake.clip('A001').properties['IDT'] = '  ARRI LogC3 '\nfake.clip('B001').properties['IDT'] = 'ARRI LogC3'");
  auto result = copy_grades_session(request_for({0, std::nullopt, std::nullopt}));
  ASSERT_TRUE(result) << result.error().full();
  EXPECT_EQ(result->idts_applied, 0u);
  EXPECT_EQ(fake.count("AddTake"), 0);
}

// The layer count is read from the timeline, and from the project when the timeline answers
// nothing or 0 (Resolve keeps it on the project).
TEST(GradeCopy, LayerCountFromTheProjectWhenTheTimelineHasNone) {
  for (const char* answer : {"''", "'0'", "None"}) {
    SCOPED_TRACE(answer);
    FakeResolve fake("grades");
    with_layer_selector(fake);
    fake.exec(std::string("fake.fault('GetSetting', kind='Timeline', hook=lambda w, *a: ") + answer +
              " if a and a[0] == 'nodeStackLayers' else w._e.settings.answer(*a))");
    auto result = copy_grades_session(request_for({1, std::nullopt, std::nullopt}));
    EXPECT_EQ(outcome(result), "grades 1, set 0, cleared 1, idts 0, grouped 0, unmatched 2, no primary 0, no current 0 | "
                               "No clip IDT property detected; IDT transfer skipped");
    EXPECT_EQ(fake.count("CopyGrades"), 3);
  }
}

TEST(GradeCopy, GradesIdtsAndGroupsReachTheMatchedClips) {
  FakeResolve fake("grades");
  with_layer_selector(fake);
  auto result = copy_grades_with_groups("Primary", "Current", kPrimary, 24, 1, kCurrent, 24, 1, {0, 0, 1}, false);
  EXPECT_EQ(outcome(result), "grades 3, set 2, cleared 1, idts 1, grouped 0, unmatched 0, no primary 0, no current 0");
  EXPECT_EQ(current_state(fake), "[('warm', 'grain', 'Day'), ('warm', 'grain', 'Day'), ('cool', '', None)]");
  // c-1's IDT differs from the Primary's only by blanks: only c-2 plays a new variant.
  EXPECT_EQ(fake.eval("[i.clip.uid.startswith('mp-b') for i in fake.timeline('Current').items_in_order()]"),
            "[True, False, True]");
  EXPECT_EQ(fake.eval("fake.timeline('Current').items_in_order()[1].clip.properties['IDT']"), "ARRI LogC3");
  // One call per group and layer; two shots of one Primary shot share a call.
  EXPECT_EQ(fake.count("CopyGrades"), 6);
  expect_restored(fake);
}

TEST(GradeCopy, Cases) {
  struct Case {
    const char* name;
    Matches matches;
    bool protect;
    std::vector<RecordSpan> primary;
    const char* setup;
    const char* expected;
    int copy_calls;
  };
  const Case cases[] = {
      {"no match", {std::nullopt, std::nullopt, std::nullopt}, false, kPrimary, "",
       "grades 0, set 0, cleared 0, idts 0, grouped 0, unmatched 3, no primary 0, no current 0 | "
       "No clip IDT property detected; IDT transfer skipped",
       0},
      {"longer match map", {1, std::nullopt, std::nullopt, 0}, false, kPrimary, "",
       "grades 1, set 0, cleared 1, idts 0, grouped 0, unmatched 2, no primary 0, no current 0 | "
       "Match map size 4 does not match current events 3 | No clip IDT property detected; IDT transfer skipped",
       3},
      {"layers without key", {1, std::nullopt, std::nullopt}, false, kPrimary,
       "fake.fault('GetSetting', target='Current', hook=lambda w, *a: ('3' if a[0] == 'nodeStackLayers' else None)"
       " if a else {'timelineFrameRate': '24'})",
       "grades 1, set 0, cleared 1, idts 0, grouped 0, unmatched 2, no primary 0, no current 0 | "
       "Node stack layer setting not found; only current layer copied | "
       "No clip IDT property detected; IDT transfer skipped",
       1},
      {"layer key not writable", {1, std::nullopt, std::nullopt}, false, kPrimary,
       "fake.fault('SetSetting', kind='Timeline', value=False)",
       "grades 1, set 0, cleared 1, idts 0, grouped 0, unmatched 2, no primary 0, no current 0 | "
       "Node stack layer setting not writable; only current layer copied | "
       "No clip IDT property detected; IDT transfer skipped",
       1},
      // A layer setting whose value cannot be read could not be put back: it is not written.
      {"layer key unreadable", {1, std::nullopt, std::nullopt}, false, kPrimary,
       "fake.fault('GetSetting', target='Current', hook=lambda w, *a: None if a and a[0] == 'nodeStackLayerIndex' "
       "else w._e.settings.answer(*a))",
       "grades 1, set 0, cleared 1, idts 0, grouped 0, unmatched 2, no primary 0, no current 0 | "
       "Node stack layer setting not readable; only current layer copied | "
       "No clip IDT property detected; IDT transfer skipped",
       1},
      {"CopyGrades answering None", {1, std::nullopt, std::nullopt}, false, kPrimary,
       "fake.fault('CopyGrades', value=None)",
       "grades 0, set 0, cleared 1, idts 0, grouped 0, unmatched 2, no primary 0, no current 0 | "
       "CopyGrades returned false | CopyGrades returned false | CopyGrades returned false | "
       "No clip IDT property detected; IDT transfer skipped",
       3},
      {"protected grouped shots", {0, 0, 1}, true, kPrimary, "",
       "grades 1, set 0, cleared 0, idts 0, grouped 2, unmatched 0, no primary 0, no current 0 | "
       "Skipped 2 grouped shot(s)",
       3},
      {"Primary event without item", {0, 1, std::nullopt}, false, {{86400, 86448}, {99999, 99999}}, "",
       "grades 1, set 1, cleared 0, idts 0, grouped 0, unmatched 1, no primary 1, no current 0", 3},
      {"Primary shot beyond the events", {5, std::nullopt, std::nullopt}, false, kPrimary, "",
       "grades 0, set 0, cleared 0, idts 0, grouped 0, unmatched 2, no primary 1, no current 0 | "
       "No clip IDT property detected; IDT transfer skipped",
       0},
      {"current timeline that cannot be set", {1, std::nullopt, std::nullopt}, false, kPrimary,
       "fake.fault('SetCurrentTimeline', raises='x')",
       "grades 1, set 0, cleared 1, idts 0, grouped 0, unmatched 2, no primary 0, no current 0 | "
       "Failed to set current timeline for group copy: FakeResolveError: x | "
       "No clip IDT property detected; IDT transfer skipped",
       3},
      {"failed IDT swap", {0, 0, 1}, false, kPrimary, "fake.fault('AddTake', value=False)",
       "grades 3, set 2, cleared 1, idts 0, grouped 0, unmatched 0, no primary 0, no current 0 | "
       "IDT transfer skipped 1 clip(s): media pool duplication failed",
       6},
      {"group that cannot be made", {0, std::nullopt, std::nullopt}, false, kPrimary,
       "fake.project().groups[:] = [g for g in fake.project().groups if g.name != 'Day']\n"
       "fake.fault('AddColorGroup', raises='refused')",
       "grades 1, set 0, cleared 0, idts 0, grouped 0, unmatched 2, no primary 0, no current 0 | "
       "Color group 'Day' error: FakeResolveError: refused",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("grades");
    with_layer_selector(fake);
    fake.exec(c.setup);
    EXPECT_EQ(outcome(copy_grades_session(request_for(c.matches, c.protect, c.primary))), c.expected);
    EXPECT_EQ(fake.count("CopyGrades"), c.copy_calls);
    if (c.protect) {
      EXPECT_EQ(fake.count("GetColorGroupsList") + fake.count("AssignToColorGroup") +
                    fake.count("RemoveFromColorGroup"), 0);
    }
    EXPECT_EQ(fake.eval("fake.project().current_timeline.name"), "Primary");
    EXPECT_EQ(fake.eval("fake.timeline('Current').settings.get('nodeStackLayerIndex')"), "2");
  }
}

TEST(GradeCopy, CurrentEventWithoutItemCountsAsMissingCurrent) {
  FakeResolve fake("grades");
  with_layer_selector(fake);
  // Shot 2 has no Current item and its Primary shot no Primary item: missing_current wins.
  auto result = copy_grades_session(request_for({std::nullopt, std::nullopt, 1}, false,
                                                {{86400, 86448}, {99999, 99999}},
                                                {{86400, 86448}, {86448, 86496}, {99999, 99999}}));
  EXPECT_EQ(outcome(result),
            "grades 0, set 0, cleared 0, idts 0, grouped 0, unmatched 2, no primary 0, no current 1 | "
            "No clip IDT property detected; IDT transfer skipped | Missing secondary clip for 1 match(es)");
}

// A CopyGrades that raises ends the copy. Before anything was written it fails the copy; after
// an IDT swap or a grade copied, the report counts what was written and says what stopped it.
TEST(GradeCopy, RaisingCopyGradesEndsTheCopyAndRestores) {
  struct Case {
    const char* name;
    Matches matches;
    int after;  // CopyGrades calls that answer before one raises
    const char* expected;
  };
  const Case cases[] = {
      {"before any write", {1, 1, 1}, 0, "CopyGrades failed: FakeResolveError: locked"},
      {"after an IDT swap", {0, 0, 1}, 0,
       "grades 0, set 0, cleared 0, idts 1, grouped 0, unmatched 0, no primary 0, no current 0 | stopped: "
       "CopyGrades failed: FakeResolveError: locked"},
      {"after a grade copied", {0, 0, 1}, 1,
       "grades 2, set 0, cleared 0, idts 1, grouped 0, unmatched 0, no primary 0, no current 0 | stopped: "
       "CopyGrades failed: FakeResolveError: locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("grades");
    with_layer_selector(fake);
    fake.exec("fake.fault('CopyGrades', raises='locked', after=" + std::to_string(c.after) + ")");
    EXPECT_EQ(outcome(copy_grades_session(request_for(c.matches))), c.expected);
    expect_restored(fake);
  }
}

TEST(GradeCopy, WholeRunFailures) {
  struct Case {
    const char* name;
    const char* setup;
    const char* current;
    const char* expected;
  };
  const Case cases[] = {
      {"no media pool", "fake.fault('GetMediaPool', raises='gone')", "Current",
       "GetMediaPool failed: FakeResolveError: gone"},
      {"unknown timeline", "", "Nope", "Timeline not found: 'Nope'"},
      {"items that cannot be listed", "fake.fault('GetStart', raises='x')", "Current", "FakeResolveError: x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("grades");
    fake.exec(c.setup);
    GradeCopyRequest request = request_for({0, 0, 1});
    request.current_timeline = c.current;
    EXPECT_EQ(outcome(copy_grades_session(request)), c.expected);
    EXPECT_EQ(fake.count("SetCurrentTimeline") + fake.count("SetSetting"), 0);
  }
}

TEST(SettingIndexFallback, ModeSettlesOnTheFirstAcceptedWrite) {
  FakeResolve fake("grades");
  with_layer_selector(fake);
  // The layer setting takes only 0 and 1, as a timeline counting from 0 with two layers.
  fake.exec("fake.timeline('Current').settings.rules['nodeStackLayerIndex'] = {'accept': ['0', '1']}");
  py::GilGuard gil;
  py::Ref timeline = fake.object("drs.api.TimelineApi(fake.world, fake.timeline('Current'))");
  IndexMode mode = IndexMode::Undecided;
  EXPECT_TRUE(set_setting_with_fallback(timeline.get(), "nodeStackLayerIndex", 2, mode));
  EXPECT_EQ(mode, IndexMode::MinusOne);
  EXPECT_EQ(fake.eval("fake.timeline('Current').settings.get('nodeStackLayerIndex')"), "1");
  fake.clear_calls();
  EXPECT_TRUE(set_setting_with_fallback(timeline.get(), "nodeStackLayerIndex", 1, mode));
  EXPECT_EQ(fake.count("SetSetting"), 2);  // Resolve refuses the number and takes the text
  EXPECT_EQ(fake.eval("fake.timeline('Current').settings.get('nodeStackLayerIndex')"), "0");

  IndexMode undecided = IndexMode::Undecided;
  fake.clear_calls();
  EXPECT_FALSE(set_setting_with_fallback(timeline.get(), "nodeStackLayerIndex", 5, undecided));
  EXPECT_EQ(undecided, IndexMode::Undecided);
  EXPECT_EQ(fake.count("SetSetting"), 4);
  IndexMode zero = IndexMode::Undecided;
  fake.clear_calls();
  EXPECT_TRUE(set_setting_with_fallback(timeline.get(), "nodeStackLayerIndex", 0, zero));
  EXPECT_EQ(zero, IndexMode::Exact);
  EXPECT_EQ(fake.count("SetSetting"), 2);
}

}  // namespace
}  // namespace corvane
