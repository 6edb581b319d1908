/*
 * Tests the timeline functions of resolve_control against FakeResolve scenarios. They cover
 * listing project timelines, reading the current timeline's name and identity, the bin inventory,
 * making a timeline current, and the working-timeline check that every write runs before it
 * touches Resolve. The library calls take no connection argument and act on the scenario held by
 * the live FakeResolve object. Each test changes that scenario through Python snippets or fault
 * helpers, then compares the returned text, the recorded call log or the scenario state.
 * Table-driven tests go through OutcomeCase and expect_outcomes, which give every case a freshly
 * loaded scenario.
 */
#include "resolve_control/timelines.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "edit_timeline.h"
#include "fake_resolve.h"
#include "resolve_control/clip_color.h"
#include "resolve_control/groups.h"
#include "resolve_control/idt_switch.h"
#include "resolve_control/source_idt.h"

namespace corvane {
namespace {

using test::FakeResolve;
using Names = std::vector<std::string>;

// The names joined by "|", or the error's full text.
std::string outcome(const Result<Names>& names) {
  // An error becomes its full text, so one string column can expect either a list or a failure
  // message.
  if (!names) return names.error().full();
  std::string joined;
  // The separator goes only between entries: {"Cut A", "Cut B"} gives "Cut A|Cut B", and an empty
  // list gives "", which keeps the no-timeline case apart from any error text.
  for (const std::string& name : *names) joined += (joined.empty() ? "" : "|") + name;
  return joined;
}

struct OutcomeCase {
  const char* name;
  const char* setup;     // Python run on the loaded scenario
  const char* expected;  // the outcome() text
};

// Runs one operation per case, each on a freshly loaded scenario.
template <std::size_t N>
void expect_outcomes(const char* scenario, const OutcomeCase (&cases)[N], Result<Names> (*operation)()) {
  for (const OutcomeCase& c : cases) {
    // Failures inside the loop are labelled with the case name.
    SCOPED_TRACE(c.name);
    // A new FakeResolve per case, so a fault or edit made by one case's setup never reaches the
    // next.
    FakeResolve fake(scenario);
    // The setup runs after the scenario is loaded and before the operation.
    fake.exec(c.setup);
    EXPECT_EQ(outcome(operation()), c.expected);
  }
}

TEST(TimelineListing, ListsProjectTimelinesInOrder) {
  FakeResolve fake("basic");
  // The first call makes the connection's own reads. Clearing the log after it leaves only the
  // calls of the second listing to compare.
  ASSERT_TRUE(list_timeline_names());
  fake.clear_calls();
  EXPECT_EQ(list_timeline_names().value(), (Names{"Cut A", "Cut B"}));
  std::vector<std::string> calls = fake.calls();
  // The first two recorded calls come before the project reads and are left out of the comparison.
  std::vector<std::string> body(calls.begin() + 2, calls.end());
  // Indexes are 1-based, and each GetTimelineByIndex is followed by GetName on the timeline it
  // returned.
  EXPECT_EQ(body, (std::vector<std::string>{"Project[Demo].GetTimelineCount()", "Project[Demo].GetTimelineByIndex(1)",
                                            "Timeline[Cut A].GetName()", "Project[Demo].GetTimelineByIndex(2)",
                                            "Timeline[Cut B].GetName()"}));
}

TEST(TimelineListing, CountsAndSkips) {
  // A count of zero, or one that is not a plain int in range (text, bool, 2**40), falls back to
  // the current timeline's name. A raising count is an error with a method prefix. A failure on
  // one timeline only drops that entry, and duplicate names are kept, as the last case's three
  // "Cut A" entries show.
  const OutcomeCase cases[] = {
      {"zero count lists the current timeline", "fake.fault('GetTimelineCount', value=0)", "Cut A"},
      {"count that is not an integer counts as zero", "fake.fault('GetTimelineCount', value='2')", "Cut A"},
      {"bool count counts as zero", "fake.fault('GetTimelineCount', value=True)", "Cut A"},
      {"huge count counts as zero", "fake.fault('GetTimelineCount', value=2**40)", "Cut A"},
      {"raising count fails", "fake.fault('GetTimelineCount', raises='gone')",
       "GetTimelineCount failed: FakeResolveError: gone"},
      {"raising index is skipped", "fake.fault('GetTimelineByIndex', raises='x', times=1)", "Cut B"},
      {"name that is not text is skipped", "fake.fault('GetName', target='Cut A', value=b'Cut A')", "Cut B"},
      {"raising name is skipped", "fake.fault('GetName', target='Cut B', raises='x')", "Cut A"},
      {"name without UTF-8 form is skipped", "fake.fault('GetName', target='Cut A', value='\\udcff')", "Cut B"},
      {"empty list and no current timeline", "fake.fault('GetTimelineCount', value=0); "
                                             "fake.project().current_timeline = None", ""},
      {"empty and duplicate names stay", "fake.timeline('Cut B').name = 'Cut A'; "
                                         "fake.project().timelines.append(fake.timeline('Cut A'))", "Cut A|Cut A|Cut A"},
  };
  expect_outcomes("basic", cases, list_timeline_names);
}

TEST(TimelineListing, CurrentTimelineName) {
  FakeResolve fake("basic");
  EXPECT_EQ(current_timeline_name().value(), "Cut A");
  fake.fault_value("GetName", "7", "Cut A");
  // Unlike the listing, the current name has no fallback: a non-str answer, a raising GetName and
  // a None current timeline each come back as an error.
  EXPECT_EQ(current_timeline_name().error().full(), "TypeError: GetName did not return str");
  // The earlier value fault is cleared first, so it cannot answer before the raise is reached.
  fake.exec("fake.clear_faults()");
  fake.fault_raise("GetName", "Cut A", "unreadable");
  EXPECT_EQ(current_timeline_name().error().full(), "FakeResolveError: unreadable");
  fake.exec("fake.project().current_timeline = None");
  EXPECT_EQ(current_timeline_name().error().full(), "AttributeError: 'NoneType' object has no attribute 'GetName'");
}

TEST(BinInventory, TypeWordOrProjectNameMakesATimelineListedOnce) {
  FakeResolve fake("bins");
  // The bins scenario lists each of these timelines once, in bin order.
  EXPECT_EQ(list_bin_inventory().value(), (Names{"Edit", "Cut Upper", "Dup"}));
  // A raising count still lets the current timeline's name count as a project timeline.
  fake.fault_raise("GetTimelineCount");
  // With Cut Upper's clip property unreadable, Cut Upper drops out. Edit stays, because the
  // current timeline's name still counts as a project timeline.
  fake.fault_raise("GetClipProperty", "Cut Upper");
  EXPECT_EQ(list_bin_inventory().value(), (Names{"Edit", "Dup"}));
}

TEST(BinInventory, ClipListShapesAndFailures) {
  // A dict clip list yields its non-None values, and any other shape yields no clips. The
  // clip-list error is returned as is, while the media pool and folder errors carry the method
  // name. A missing current bin has its own text.
  const OutcomeCase cases[] = {
      {"dict values that are not None", "fake.fault('GetClipList', hook=lambda f: {'a': None, 'b': "
                                        "drs.api.MediaPoolItem(f._w, f._e.clips[1]), 'c': None})", "Cut Upper"},
      {"other shapes give no clips", "fake.fault('GetClipList', value='Cut Upper')", ""},
      {"raising clip list is the error", "fake.fault('GetClipList', raises='busy')", "FakeResolveError: busy"},
      {"raising media pool", "fake.fault('GetMediaPool', raises='busy')", "GetMediaPool failed: FakeResolveError: busy"},
      {"raising current bin", "fake.fault('GetCurrentFolder', raises='busy')",
       "GetCurrentFolder failed: FakeResolveError: busy"},
      {"no current bin", "fake.project().current_folder = None", "Current bin not found"},
      {"unreadable clip name skips it", "fake.fault('GetName', kind='MediaPoolItem', value=None, times=1)",
       "Cut Upper|Edit|Dup"},
  };
  expect_outcomes("bins", cases, list_bin_inventory);
}

TEST(TimelineSelection, MakesTheNamedTimelineCurrent) {
  FakeResolve fake("basic");
  // The selection is checked three ways: the scenario's current timeline, the last logged call and
  // a fresh name read.
  ASSERT_TRUE(set_current_timeline_by_name("Cut B"));
  EXPECT_EQ(fake.eval("fake.project().current_timeline.name"), "Cut B");
  EXPECT_EQ(fake.calls().back(), "Project[Demo].SetCurrentTimeline(Timeline(Cut B))");
  EXPECT_EQ(current_timeline_name().value(), "Cut B");

  // Names are matched case-sensitively, so "cut a" does not find "Cut A".
  auto wrong_case = set_current_timeline_by_name("cut a");
  ASSERT_FALSE(wrong_case);
  EXPECT_EQ(wrong_case.error().full(), "Timeline not found: 'cut a'");

  // None of these answers counts as success, not even the text 'True' or the integer 1.
  for (const char* odd : {"None", "False", "'True'", "1"}) {
    SCOPED_TRACE(odd);
    // Each answer replaces the previous one only after the old fault is cleared.
    fake.exec("fake.clear_faults()");
    fake.fault_value("SetCurrentTimeline", odd);
    auto refused = set_current_timeline_by_name("Cut A");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().full(), "SetCurrentTimeline returned false");
  }
  fake.exec("fake.clear_faults()");
  // A raising switch passes the exception text through without a method prefix.
  fake.fault_raise("SetCurrentTimeline", "", "locked");
  EXPECT_EQ(set_current_timeline_by_name("Cut A").error().full(), "FakeResolveError: locked");
}

TEST(TimelineSelection, NameOnlyTheCurrentTimelineHas) {
  FakeResolve fake("basic");
  // With a count of zero, "Cut B" can only be reached as the current timeline, and it is still
  // switched to exactly once.
  fake.fault_value("GetTimelineCount", "0");
  fake.exec("fake.project().current_timeline = fake.timeline('Cut B')");
  EXPECT_TRUE(set_current_timeline_by_name("Cut B"));
  EXPECT_EQ(fake.count("SetCurrentTimeline"), 1);
}

// Result<void> has no value to show, so success reads "ok".
std::string outcome(const Result<void>& result) { return result ? "ok" : result.error().full(); }

// The same shape for any Result<T>, where the value itself is not compared.
template <class T>
std::string outcome_of(const Result<T>& result) {
  return result ? "ok" : result.error().full();
}

// The working timeline known by name alone, with no unique id to fall back on.
const TimelineIdentity kEdit{"Edit", std::nullopt};
// The refusal expected while "Other" is current and "Edit" is the working timeline.
const char* const kOtherIsCurrent = "Resolve's current timeline is 'Other', not 'Edit': open 'Edit' in Resolve and try again";

// The calls a refused write may make: the session's own, and reading the current timeline.
bool only_reads_the_current_timeline(FakeResolve& fake) {
  // These entries have the form "Kind.Method" and cover the session's setup and the current
  // timeline's name and id reads.
  const std::set<std::string> allowed = {"Resolve.GetProjectManager", "ProjectManager.GetCurrentProject",
                                         "Project.GetCurrentTimeline", "Timeline.GetName", "Timeline.GetUniqueId"};
  for (const std::string& method : fake.methods_called()) {
    // The first call outside the set fails the test, naming the method, and ends the scan.
    if (!allowed.contains(method)) {
      ADD_FAILURE() << method;
      return false;
    }
  }
  return true;
}

// Every write that matches the working EDL to the items of Resolve's current timeline, with
// "Other" current while "Edit" is the working timeline: none of them touches anything.
TEST(WorkingTimeline, EveryWriteRefusesAnotherCurrentTimeline) {
  // An undo or redo record for the single item ti-1 of "Edit".
  IdtSwitchRecord record;
  record.timeline_name = "Edit";
  record.timeline_item_unique_id = "ti-1";
  record.previous_media_pool_unique_id = "mp-a002";
  record.new_media_pool_unique_id = "mp-a002";
  // Items 0 and 2 of the Edit events with the IDT "Sony SLog3", on the working timeline kEdit.
  const IdtSwapRequest swap{{0, 2}, test::kEditEvents, 24, 1, "Sony SLog3", kEdit};
  // Each write is a closure that returns its outcome text, so all of them go through one loop
  // body.
  const std::pair<const char*, std::function<std::string()>> writes[] = {
      {"Rec.709 IDT", [&] { return outcome_of(apply_rec709_idt(swap)); }},
      {"chosen IDT", [&] { return outcome_of(apply_explicit_idt(swap)); }},
      {"automatic source IDT", [&] { return outcome_of(run_source_idt_assignment(swap, {})); }},
      {"source analysis", [&] { return outcome_of(run_source_analysis(swap)); }},
      {"clip colour",
       [&] {
         return outcome_of(apply_clip_color_to_selection({{0, 2}, test::kEditEvents, 24, 1, "Blue", kEdit}));
       }},
      {"group assignment",
       [&] {
         return outcome_of(assign_selection_to_color_group({{0}, test::kEditEvents, 24, 1, "Night", kEdit}));
       }},
      {"group removal",
       [&] {
         return outcome_of(assign_selection_to_color_group({{0}, test::kEditEvents, 24, 1, std::nullopt, kEdit}));
       }},
      {"undo of a batch", [&] { return outcome_of(apply_idt_switch_batch({record}, false, kEdit)); }},
      {"redo of a batch", [&] { return outcome_of(apply_idt_switch_batch({record}, true, kEdit)); }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    // A fresh colour scenario per write, in which "Other" is current.
    FakeResolve fake("colour");
    (void)current_timeline_name();  // the connection's own reads, at the first session of the process
    // After the clear, only the write's own calls remain in the log for the check below.
    fake.clear_calls();
    EXPECT_EQ(write(), kOtherIsCurrent);
    EXPECT_TRUE(only_reads_the_current_timeline(fake));
    // The refusal also leaves Resolve's current timeline as it was: nothing switched to "Edit".
    EXPECT_EQ(fake.eval("fake.project().current_timeline.name"), "Other");
  }
}

TEST(WorkingTimeline, NamesAndIdsOfTheCurrentTimeline) {
  struct Case {
    const char* name;
    const char* setup;  // Python, on the colour scenario with Edit current
    TimelineIdentity expected;
    const char* outcome;
  };
  // Names are compared byte for byte, and control bytes are shown as \xHH in the message. An
  // identity with an id matches a renamed timeline, and the message then uses the current name.
  // Another timeline with the same name but a different id gets its own refusal. An unreadable id
  // on the current timeline falls back to the name.
  const Case cases[] = {
      {"the working timeline", "", kEdit, "ok"},
      {"quotes in both names", "fake.timeline('Edit').name = 'Cut \"A\" \\'x\\''",
       {"Cut \"A\" 'x'", std::nullopt}, "ok"},
      {"quotes in the current name", "fake.timeline('Edit').name = 'It\\'s \"B\"'", kEdit,
       "Resolve's current timeline is 'It's \"B\"', not 'Edit': open 'Edit' in Resolve and try again"},
      {"line breaks are shown escaped", "fake.timeline('Edit').name = 'Two\\nlines'", {"Edit\r\n", std::nullopt},
       "Resolve's current timeline is 'Two\\x0Alines', not 'Edit\\x0D\\x0A': open 'Edit\\x0D\\x0A' in Resolve and "
       "try again"},
      {"a line break is part of the name", "fake.timeline('Edit').name = 'Two\\nlines'", {"Two\nlines", std::nullopt},
       "ok"},
      {"names compare byte for byte", "", {"edit", std::nullopt},
       "Resolve's current timeline is 'Edit', not 'edit': open 'edit' in Resolve and try again"},
      {"renamed in Resolve, known by its id", "fake.timeline('Edit').name = 'Edit v2'", {"Edit", "tl-edit"}, "ok"},
      {"renamed in Resolve, known by its name", "fake.timeline('Edit').name = 'Edit v2'", kEdit,
       "Resolve's current timeline is 'Edit v2', not 'Edit': open 'Edit' in Resolve and try again"},
      // The refusal names the working timeline as Resolve names it now.
      {"another timeline, the working one renamed", "fake.timeline('Edit').name = 'Edit v2'; "
                                                    "fake.project().current_timeline = fake.timeline('Other')",
       {"Edit", "tl-edit"}, "Resolve's current timeline is 'Other', not 'Edit v2': open 'Edit v2' in Resolve and try again"},
      {"no current timeline, the working one renamed", "fake.timeline('Edit').name = 'Edit v2'; "
                                                       "fake.project().current_timeline = None",
       {"Edit", "tl-edit"}, "Resolve has no current timeline: open 'Edit v2' in Resolve and try again"},
      {"another timeline of the same name", "fake.project().current_timeline = fake.timeline('Other'); "
                                            "fake.timeline('Other').name = 'Edit'",
       {"Edit", "tl-edit"},
       "Resolve shows another timeline named 'Edit': open the working timeline of that name in Resolve and try again"},
      {"deleted and replaced by one of its name", "p = fake.project(); p.timelines.remove(fake.timeline('Edit'))\n"
                                                  "fake.timeline('Other').name = 'Edit'; p.current_timeline = "
                                                  "fake.timeline('Edit')",
       {"Edit", "tl-edit"}, "Timeline 'Edit' is no longer in the Resolve project"},
      {"an unreadable id leaves the name", "fake.fault('GetUniqueId', kind='Timeline', raises='x')",
       {"Edit", "tl-gone"}, "ok"},
      {"an unreadable name", "fake.fault('GetName', kind='Timeline', raises='x')", kEdit,
       "Resolve's current timeline is unnamed, not 'Edit': open 'Edit' in Resolve and try again"},
      {"no current timeline", "fake.project().current_timeline = None", kEdit,
       "Resolve has no current timeline: open 'Edit' in Resolve and try again"},
      {"Resolve gone", "fake.fault('GetCurrentTimeline', raises='connection lost')", kEdit,
       "GetCurrentTimeline failed: FakeResolveError: connection lost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("colour");
    // The colour scenario starts with "Other" current, so "Edit" is made current first.
    test::make_edit_current(fake);
    ASSERT_TRUE(current_timeline_name());  // connected before, so a lost connection fails the check itself
    fake.exec(c.setup);
    EXPECT_EQ(outcome(check_current_timeline(c.expected)), c.outcome);
  }
}

TEST(WorkingTimeline, ACheckedWriteGoesAheadOnTheWorkingTimeline) {
  FakeResolve fake("colour");
  // The write checks against a name holding double quotes, which must match without any escaping.
  test::make_edit_current(fake);
  fake.exec("fake.timeline('Edit').name = 'Edit \"final\"'");
  auto colored = apply_clip_color_to_selection(
      {{0, 2}, test::kEditEvents, 24, 1, "Blue", TimelineIdentity{"Edit \"final\"", std::nullopt}});
  // Only items 0 and 2 are coloured, so the middle item keeps its empty colour.
  ASSERT_TRUE(colored) << colored.error().full();
  EXPECT_EQ(colored->applied_count, 2u);
  EXPECT_EQ(fake.eval("[i.color for i in fake.timeline('Edit \"final\"').items_in_order()]"), "['Blue', '', 'Blue']");
}

TEST(KeptTimeline, ReadAndMadeCurrentAgain) {
  FakeResolve fake("colour");
  test::make_edit_current(fake);
  // The identity read from the current timeline carries both its name and its unique id.
  auto before = current_timeline_identity();
  ASSERT_TRUE(before) << before.error().full();
  EXPECT_EQ(*before, (TimelineIdentity{"Edit", "tl-edit"}));

  // Renamed while another timeline was current: found again by its id.
  fake.exec("fake.project().current_timeline = fake.timeline('Other'); fake.timeline('Edit').name = 'Edit\\n2'");
  // The dereference twice unwraps the Result and then the optional identity.
  EXPECT_EQ(outcome(make_timeline_current(**before)), "ok");
  EXPECT_EQ(fake.eval("fake.project().current_timeline.uid"), "tl-edit");

  // No current timeline is a success with an empty optional, unlike current_timeline_name, which
  // returns an error.
  fake.exec("fake.project().current_timeline = None");
  auto none = current_timeline_identity();
  ASSERT_TRUE(none) << none.error().full();
  EXPECT_FALSE(*none);
}

TEST(KeptTimeline, WhenItCannotBeMadeCurrent) {
  // A same-named timeline with a different uid counts as gone. A switch that answers True without
  // changing the current timeline is reported as not confirmed, so the switch is read back.
  const OutcomeCase cases[] = {
      {"deleted meanwhile", "fake.project().timelines.remove(fake.timeline('Edit'))",
       "Timeline 'Edit' is no longer in the Resolve project"},
      {"replaced by one of its name",
       "p = fake.project(); p.timelines.remove(fake.timeline('Edit'))\n"
       "p.timelines.append(drs.world.Timeline(fake.world, p, {'name': 'Edit', 'uid': 'tl-new', 'tracks': []}))",
       "Timeline 'Edit' is no longer in the Resolve project"},
      // A project that cannot be read to the end proves no timeline gone.
      {"raising listing", "fake.fault('GetTimelineByIndex', raises='connection lost')",
       "GetTimelineByIndex failed: FakeResolveError: connection lost"},
      {"raising count", "fake.fault('GetTimelineCount', raises='connection lost')",
       "GetTimelineCount failed: FakeResolveError: connection lost"},
      {"raising switch", "fake.fault('SetCurrentTimeline', raises='connection lost')",
       "SetCurrentTimeline failed: FakeResolveError: connection lost"},
      {"refused switch", "fake.fault('SetCurrentTimeline', value=False)", "SetCurrentTimeline returned false"},
      {"an answer that did not switch", "fake.fault('SetCurrentTimeline', value=True)", "SetCurrentTimeline not confirmed"},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("colour");
    fake.exec(c.setup);
    EXPECT_EQ(outcome(make_timeline_current({"Edit", "tl-edit"})), c.expected);
    // In every failing case "Other" stays current.
    EXPECT_EQ(fake.eval("fake.project().current_timeline.name"), "Other");
  }
}

}  // namespace
}  // namespace corvane
