// Clip colours on the selected shots and colour-setting inheritance, against the stand-in Resolve.
#include "resolve_control/clip_color.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_timeline.h"
#include "fake_resolve.h"
#include "resolve_control/color_inherit.h"

namespace corvane {
namespace {

using test::FakeResolve;
using test::make_edit_current;


// Renders the colour of every item on the 'Edit' timeline, in timeline order, as a Python list
// repr, so cases compare a single string such as "['', '', 'Blue']".
std::string item_colors(FakeResolve& fake) {
  return fake.eval("[i.color for i in fake.timeline('Edit').items_in_order()]");
}

// Flattens a result into one comparable line: the error text on failure, otherwise the three
// counts followed by each note after " | ".
std::string outcome(const Result<ClipColorResult>& result) {
  if (!result) return result.error().full();
  std::string text = "applied " + std::to_string(result->applied_count) + ", unmatched " +
                     std::to_string(result->unmatched_count) + ", failed " + std::to_string(result->failed_count);
  for (const std::string& note : result->notes) text += " | " + note;
  return text;
}

// Drives set_clip_color on a media pool item through faults on each attempt. The counts show the
// order: SetClipColor first, then at most two SetClipProperty attempts, so three calls at most. A
// colour that is blank after trimming makes no call at all.
TEST(ClipColorWriter, AttemptsInOrder) {
  struct Case {
    const char* name;
    const char* setup;
    const char* color;
    bool expected;
    // Total of SetClipColor and SetClipProperty calls, so a case fails if an attempt is skipped or
    // repeated.
    int calls;  // SetClipColor and SetClipProperty calls made
  };
  // An answer counts only when GetClipColor then shows the colour.
  const Case cases[] = {
      {"SetClipColor accepts", "", " Orange ", true, 1},
      {"None, and the colour changed", "fake.fault('SetClipColor', hook=lambda w, c: setattr(w._e, 'color', c))",
       "Orange", true, 1},
      {"None without a change: the property next", "fake.fault('SetClipColor', value=None)", "Orange", true, 2},
      {"blank colour asks nothing", "", "  \t", false, 0},
      {"a name Resolve lacks is refused everywhere", "", "Red", false, 3},
      {"refused, then the first property", "fake.fault('SetClipColor', value=False)", "Orange", true, 2},
      {"raising, then the second property",
       "fake.fault('SetClipColor', raises='x')\n"
       "fake.fault('SetClipProperty', hook=lambda w, k, v: k == 'ClipColor' and not setattr(w._e, 'color', v))",
       "Orange", true, 3},
      {"answered everywhere, changed nowhere",
       "fake.fault('SetClipColor', value=True)\nfake.fault('SetClipProperty', value=True)", "Orange", false, 3},
      {"all refused", "fake.fault('SetClipColor', value=False)\nfake.fault('SetClipProperty', value=False)", "Orange",
       false, 3},
  };
  // Each case gets a fresh fake, so one case's faults and call counts never reach the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("colour");
    fake.exec(c.setup);
    // The interpreter lock is held while the Python wrapper is built and set_clip_color runs.
    py::GilGuard gil;
    py::Ref clip = fake.object("drs.api.MediaPoolItem(fake.world, fake.clip('A001'))");
    EXPECT_EQ(set_clip_color(clip.get(), c.color), c.expected);
    EXPECT_EQ(fake.count("SetClipColor") + fake.count("SetClipProperty"), c.calls);
  }
  // After the table, checks that the stored colour is trimmed: " Orange " is kept as "Orange".
  FakeResolve fake("colour");
  py::GilGuard gil;
  py::Ref clip = fake.object("drs.api.MediaPoolItem(fake.world, fake.clip('A001'))");
  ASSERT_TRUE(set_clip_color(clip.get(), " Orange "));
  EXPECT_EQ(fake.eval("fake.clip('A001').color"), "Orange");
}

TEST(ClipColorWriter, FallsBackToTheClip) {
  FakeResolve fake("colour");
  // The item refuses the colour; it has no SetClipProperty on Resolve, so both property
  // attempts raise TypeError, and the clip it plays takes the colour.
  fake.exec("fake.fault('SetClipColor', kind='TimelineItem', value=False)");
  {
    py::GilGuard gil;
    py::Ref item = fake.object("drs.api.TimelineItem(fake.world, fake.timeline('Edit').items_in_order()[2])");
    EXPECT_TRUE(apply_clip_color(item.get(), "Teal"));
  }
  EXPECT_EQ(fake.eval("fake.clip('A002').color"), "Teal");

  // With no media pool item behind the timeline item there is nothing to fall back on. The result
  // is false after the three attempts on the item alone.
  fake.exec("fake.fault('GetMediaPoolItem', value=None)");
  // Clears the calls from the first apply so the count of three covers only the second one.
  fake.clear_calls();
  // The first guard was scoped so it ended before the fake was driven again.
  py::GilGuard gil;
  py::Ref item = fake.object("drs.api.TimelineItem(fake.world, fake.timeline('Edit').items_in_order()[0])");
  EXPECT_FALSE(apply_clip_color(item.get(), "Teal"));
  EXPECT_EQ(fake.count("SetClipColor") + fake.count("SetClipProperty"), 3);
}

// Runs apply_clip_color_to_selection on the current timeline. Selected shots are indices into the
// spans, and a shot is written only when its span matches an item's record position. For example,
// shot 3 with span {86472, 86496} matches the third item, which turns Blue. Shot 5 has no span
// among four, and shot 2's span at 90000 matches no item, so both stay unmatched.
TEST(ClipColorSelection, Cases) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> selection;
    std::vector<RecordSpan> spans;
    const char* setup;
    const char* expected;
    const char* colors_after;
  };
  const Case cases[] = {
      {"as many events as items, none in place: unmatched, nothing written", {2}, {{0, 1}, {500, 501}, {900, 901}},
       "", "applied 0, unmatched 1, failed 0", "['', '', '']"},
      {"more events: matched item", {3}, {{86400, 86448}, {86448, 86472}, {99999, 99999}, {86472, 86496}}, "",
       "applied 1, unmatched 0, failed 0", "['', '', 'Blue']"},
      {"more events: an unmatched shot is not written, not even to the item at its position", {2, 5},
       {{86400, 86448}, {86448, 86472}, {90000, 90024}, {86472, 86496}}, "", "applied 0, unmatched 2, failed 0",
       "['', '', '']"},
      {"two failing clips, one note", {0, 1, 2}, test::kEditEvents,
       "fake.fault('SetClipColor', target='ti-3', hook=lambda w, c: setattr(w._e, 'color', c) or True)\n"
       "fake.fault('SetClipColor', value=False)\nfake.fault('SetClipProperty', value=False)",
       "applied 1, unmatched 0, failed 2 | Clip color apply failed for 2 clip(s)", "['', '', 'Blue']"},
      {"answers that change nothing are failures with their own note", {0, 1, 2}, test::kEditEvents,
       "fake.fault('SetClipColor', value=True)\nfake.fault('SetClipProperty', value=False)",
       "applied 0, unmatched 0, failed 3 | Clip color apply failed for 3 clip(s) | Clip color not confirmed for 3 "
       "clip(s): Resolve answered, but GetClipColor shows another colour",
       "['', '', '']"},
      {"empty selection", {}, test::kEditEvents, "", "No selected clips", "['', '', '']"},
      {"no video items before the selection", {}, test::kEditEvents, "fake.fault('GetTrackCount', value=0)",
       "No video items found", "['', '', '']"},
      {"items that cannot be listed", {0}, test::kEditEvents, "fake.fault('GetStart', raises='x')", "FakeResolveError: x",
       "['', '', '']"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("colour");
    // Makes 'Edit' current before the case's faults are installed.
    make_edit_current(fake);
    fake.exec(c.setup);
    EXPECT_EQ(outcome(apply_clip_color_to_selection({c.selection, c.spans, 24, 1, "Blue"})), c.expected);
    EXPECT_EQ(item_colors(fake), c.colors_after);
  }
}

// The current timeline is looked up again on each call rather than kept from the first one. After
// 'Other' is made current, a span {0, 48} colours its only item Pink.
TEST(ClipColorSelection, FollowsTheTimelineMadeCurrentInResolve) {
  FakeResolve fake("colour");
  make_edit_current(fake);
  ASSERT_TRUE(apply_clip_color_to_selection({{0}, test::kEditEvents, 24, 1, "Blue"}));
  fake.exec("fake.project().current_timeline = fake.timeline('Other')");
  EXPECT_EQ(outcome(apply_clip_color_to_selection({{0}, {{0, 48}}, 24, 1, "Pink"})), "applied 1, unmatched 0, failed 0");
  EXPECT_EQ(fake.eval("[i.color for i in fake.timeline('Other').items_in_order()]"), "['Pink']");
}

// The lookup fails before anything is written: there are no SetSetting or SetClipProperty calls.
TEST(ColorInheritSession, UnknownTimelineChangesNothing) {
  FakeResolve fake("colour");
  auto result = inherit_color_settings_in_session({"Nope"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().full(), "Timeline not found: 'Nope'");
  EXPECT_EQ(fake.count("SetSetting"), 0);
  EXPECT_EQ(fake.count("SetClipProperty"), 0);
}

// The named timeline receives the project's colour settings, including the ODT. A raising project
// GetSetting is then reported with a "GetSetting failed: " prefix.
TEST(ColorInheritSession, NamedTimelineTakesTheProjectSettings) {
  FakeResolve fake("colour");
  auto result = inherit_color_settings_in_session({"Edit"});
  ASSERT_TRUE(result) << result.error().full();
  EXPECT_TRUE(result->is_aces);
  EXPECT_GT(result->settings_applied, 0u);
  EXPECT_EQ(fake.eval("fake.timeline('Edit').settings.get('colorAcesODT')"), "Rec.709");

  // kind='Project' limits the fault to project objects, leaving the timeline's GetSetting working.
  fake.exec("fake.fault('GetSetting', kind='Project', raises='x')");
  auto failed = inherit_color_settings_in_session({"Edit"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().full(), "GetSetting failed: FakeResolveError: x");
}

}  // namespace
}  // namespace corvane
