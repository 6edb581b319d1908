#include "resolve_control/timelines.h"

#include <gtest/gtest.h>

#include "fake_resolve.h"

namespace corvane {
namespace {

using test::FakeResolve;
using Names = std::vector<std::string>;

// The names joined by "|", or the error's full text.
std::string outcome(const Result<Names>& names) {
  if (!names) return names.error().full();
  std::string joined;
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
    SCOPED_TRACE(c.name);
    FakeResolve fake(scenario);
    fake.exec(c.setup);
    EXPECT_EQ(outcome(operation()), c.expected);
  }
}

TEST(TimelineListing, ListsProjectTimelinesInOrder) {
  FakeResolve fake("basic");
  ASSERT_TRUE(list_timeline_names());
  fake.clear_calls();
  EXPECT_EQ(list_timeline_names().value(), (Names{"Cut A", "Cut B"}));
  std::vector<std::string> calls = fake.calls();
  std::vector<std::string> body(calls.begin() + 2, calls.end());
  EXPECT_EQ(body, (std::vector<std::string>{"Project[Demo].GetTimelineCount()", "Project[Demo].GetTimelineByIndex(1)",
                                            "Timeline[Cut A].GetName()", "Project[Demo].GetTimelineByIndex(2)",
                                            "Timeline[Cut B].GetName()"}));
}

TEST(TimelineListing, CountsAndSkips) {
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
  EXPECT_EQ(current_timeline_name().error().full(), "TypeError: GetName did not return str");
  fake.exec("fake.clear_faults()");
  fake.fault_raise("GetName", "Cut A", "unreadable");
  EXPECT_EQ(current_timeline_name().error().full(), "FakeResolveError: unreadable");
  fake.exec("fake.project().current_timeline = None");
  EXPECT_EQ(current_timeline_name().error().full(), "AttributeError: 'NoneType' object has no attribute 'GetName'");
}

TEST(BinInventory, TypeWordOrProjectNameMakesATimelineListedOnce) {
  FakeResolve fake("bins");
  EXPECT_EQ(list_bin_inventory().value(), (Names{"Edit", "Cut Upper", "Dup"}));
  // A raising count still lets the current timeline's name count as a project timeline.
  fake.fault_raise("GetTimelineCount");
  fake.fault_raise("GetClipProperty", "Cut Upper");
  EXPECT_EQ(list_bin_inventory().value(), (Names{"Edit", "Dup"}));
}

TEST(BinInventory, ClipListShapesAndFailures) {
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
  ASSERT_TRUE(set_current_timeline_by_name("Cut B"));
  EXPECT_EQ(fake.eval("fake.project().current_timeline.name"), "Cut B");
  EXPECT_EQ(fake.calls().back(), "Project[Demo].SetCurrentTimeline(Timeline(Cut B))");
  EXPECT_EQ(current_timeline_name().value(), "Cut B");

  auto wrong_case = set_current_timeline_by_name("cut a");
  ASSERT_FALSE(wrong_case);
  EXPECT_EQ(wrong_case.error().full(), "Timeline not found: 'cut a'");

  for (const char* odd : {"None", "False", "'True'", "1"}) {
    SCOPED_TRACE(odd);
    fake.exec("fake.clear_faults()");
    fake.fault_value("SetCurrentTimeline", odd);
    auto refused = set_current_timeline_by_name("Cut A");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().full(), "SetCurrentTimeline returned false");
  }
  fake.exec("fake.clear_faults()");
  fake.fault_raise("SetCurrentTimeline", "", "locked");
  EXPECT_EQ(set_current_timeline_by_name("Cut A").error().full(), "FakeResolveError: locked");
}

TEST(TimelineSelection, NameOnlyTheCurrentTimelineHas) {
  FakeResolve fake("basic");
  fake.fault_value("GetTimelineCount", "0");
  fake.exec("fake.project().current_timeline = fake.timeline('Cut B')");
  EXPECT_TRUE(set_current_timeline_by_name("Cut B"));
  EXPECT_EQ(fake.count("SetCurrentTimeline"), 1);
}

}  // namespace
}  // namespace corvane
