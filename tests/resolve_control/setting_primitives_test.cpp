/*
 * Checks the primitives that copy colour-management settings onto a Resolve timeline, run against
 * a scripted fake Resolve. set_setting_matched_key and find_setting_value are tested on their own,
 * then apply_color_management_settings end to end through the apply helper. Each test sets up the
 * fake's settings or faults, clears its call log, then checks both the returned value and the
 * SetSetting calls the fake recorded.
 */
#include <gtest/gtest.h>

#include "fake_resolve.h"
#include "resolve_control/color_management.h"

namespace corvane {
namespace {

using test::FakeResolve;
using Keys = std::set<std::string>;
using Values = std::map<std::string, std::string>;

// Script paths that fake.object evaluates to get the current project and its first timeline.
const char* const kProject = "drs.scriptapp('Resolve').GetProjectManager().GetCurrentProject()";
const char* const kTimeline = "drs.scriptapp('Resolve').GetProjectManager().GetCurrentProject().GetTimelineByIndex(1)";

// Key choice goes to the key-set entry equal to the requested key, else the entry matching it in
// any case, else nothing; an empty set writes the key unchanged. Only ' yes ' counts as success,
// while 'Yes', None and a raise do not.
TEST(SettingPrimitives, MatchedKeyWrites) {
  struct Case {
    const char* name;
    Keys keys;
    const char* setup;
    bool expected;
    const char* call;  // the SetSetting call made, "" for none
  };
  const Case cases[] = {
      {"empty key set writes the key as given", {}, "", true, "Timeline[Cut].SetSetting('inputDRT', 'DaVinci')"},
      {"the target's spelling", {"timelineFrameRate", "InputDRT"}, "", true,
       "Timeline[Cut].SetSetting('InputDRT', 'DaVinci')"},
      {"exact key first", {"INPUTDRT", "inputDRT"}, "", true, "Timeline[Cut].SetSetting('inputDRT', 'DaVinci')"},
      {"no matching key, no call", {"outputDRT"}, "", false, ""},
      {"None is no success", {}, "fake.fault('SetSetting', value=None)", false,
       "Timeline[Cut].SetSetting('inputDRT', 'DaVinci')"},
      {"raising is no success", {}, "fake.fault('SetSetting', raises='x')", false,
       "Timeline[Cut].SetSetting('inputDRT', 'DaVinci')"},
      {"a setting word is success", {}, "fake.fault('SetSetting', value=' yes ')", true,
       "Timeline[Cut].SetSetting('inputDRT', 'DaVinci')"},
      {"another text is not", {}, "fake.fault('SetSetting', value='Yes')", false,
       "Timeline[Cut].SetSetting('inputDRT', 'DaVinci')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each case, so one case's fault never reaches the next.
    FakeResolve fake("groups");
    // A timeline with custom settings (the only kind that takes writes) that knows both spellings.
    fake.exec("fake.timeline('Cut').settings.set('useCustomSettings', '1')\n"
              "fake.timeline('Cut').settings.rules = {'inputDRT': {}, 'InputDRT': {}}");
    fake.exec(c.setup);
    py::GilGuard gil;
    py::Ref timeline = fake.object(kTimeline);
    // Clears the calls made by the setup, so only calls from set_setting_matched_key are compared.
    fake.clear_calls();
    EXPECT_EQ(set_setting_matched_key(timeline.get(), c.keys, "inputDRT", "DaVinci"), c.expected);
    std::vector<std::string> calls = fake.calls();
    // Only the last recorded call is compared, and "" stands for no call at all.
    EXPECT_EQ(calls.empty() ? "" : calls.back(), std::string(c.call));
  }
}

// A case-insensitive lookup takes the first map's value before the second map's, and gives nullopt
// when neither map has the key.
TEST(SettingPrimitives, FindValueIgnoresCaseFirstMapFirst) {
  Values first{{"INPUTDRT", "a"}};
  Values second{{"inputDRT", "b"}, {"outputDRT", "c"}};
  EXPECT_EQ(find_setting_value("inputDRT", first, second), "a");
  EXPECT_EQ(find_setting_value("OutputDrt", first, second), "c");
  EXPECT_EQ(find_setting_value("useInverseDRT", first, second), std::nullopt);
}

struct ApplyRun {
  Result<ColorManagementApplyResult> result;
  std::vector<std::string> writes;
};

// Copies the project's colour settings onto the Cut timeline, which accepts every write.
ApplyRun apply(FakeResolve& fake, const char* project_settings, const Keys& keys, const Values& fallback = {}) {
  // Replaces the project's whole settings dict with the given Python literal.
  fake.exec(std::string("fake.project().settings.values = ") + project_settings);
  fake.exec("fake.timeline('Cut').settings.set = lambda key, value: True");
  py::GilGuard gil;
  py::Ref project = fake.object(kProject);
  py::Ref timeline = fake.object(kTimeline);
  // Clears the exec calls, so writes holds only the SetSetting calls that
  // apply_color_management_settings made.
  fake.clear_calls();
  ApplyRun run{apply_color_management_settings(project.get(), timeline.get(), keys, fallback), {}};
  for (const std::string& call : fake.calls()) {
    if (call.find(".SetSetting(") != std::string::npos) run.writes.push_back(call);
  }
  return run;
}

// Project values are trimmed and written in the timeline key's spelling, and '7' wins over the
// fallback 'Custom'. ' NONE ' for outputDRT is skipped, but 'none' for isAutoColorManage is
// written. timelineFrameRate and the integer key 3 are not written. useInverseDRT comes from the
// fallback. This gives 4 applied writes, and one of them, InputDRT, is a DRT write.
TEST(SettingPrimitives, ApplyColorManagement) {
  FakeResolve fake("groups");
  auto run = apply(fake,
                   "{'INPUTDRT': ' DaVinci ', 'outputDRT': ' NONE ', 'isAutoColorManage': 'none', "
                   "'useCATransform': '  ', 'rcmPresetMode': 7, 'timelineFrameRate': '24', 3: 'x'}",
                   {"InputDRT", "outputDRT", "isAutoColorManage", "rcmPresetMode", "useInverseDRT"},
                   {{"useInverseDRT", "1"}, {"rcmPresetMode", "Custom"}});
  ASSERT_TRUE(run.result) << run.result.error().full();
  EXPECT_EQ(run.result->applied_count, 4U);
  EXPECT_EQ(run.result->drt_applied_count, 1U);
  EXPECT_TRUE(run.result->drt_attempted);
  EXPECT_EQ(run.writes, (std::vector<std::string>{
                            "Timeline[Cut].SetSetting('InputDRT', 'DaVinci')",
                            "Timeline[Cut].SetSetting('isAutoColorManage', 'none')",
                            "Timeline[Cut].SetSetting('rcmPresetMode', '7')",
                            "Timeline[Cut].SetSetting('useInverseDRT', '1')",
                        }));
}

TEST(SettingPrimitives, ApplyColorManagementCountsOnlyAcceptedWrites) {
  FakeResolve fake("groups");
  // The fault stays on this fake for both runs below, so every timeline write returns False.
  fake.exec("fake.fault('SetSetting', kind='Timeline', value=False)");
  // An empty key set writes both keys. Each write is made but rejected, so applied_count is 0
  // while writes has 2 entries.
  auto both_fail = apply(fake, "{'inputDRT': 'a', 'outputDRT': 'b'}", {});
  ASSERT_TRUE(both_fail.result);
  EXPECT_EQ(both_fail.result->applied_count, 0U);
  EXPECT_EQ(both_fail.result->drt_applied_count, 0U);
  EXPECT_TRUE(both_fail.result->drt_attempted);
  EXPECT_EQ(both_fail.writes.size(), 2U);

  // A DRT value of ' NONE ' alone leads to no write and leaves drt_attempted false.
  auto none_only = apply(fake, "{'inputDRT': ' NONE '}", {});
  ASSERT_TRUE(none_only.result);
  EXPECT_FALSE(none_only.result->drt_attempted);
  EXPECT_TRUE(none_only.writes.empty());
}

TEST(SettingPrimitives, ApplyColorManagementSourceFailures) {
  FakeResolve fake("groups");
  fake.exec("fake.fault('GetSetting', kind='Project', value=['inputDRT'])");
  auto listed = apply(fake, "{'inputDRT': 'a'}", {});
  ASSERT_FALSE(listed.result);
  EXPECT_EQ(listed.result.error().full(), "GetSetting did not return dict");
  EXPECT_TRUE(listed.writes.empty());

  // Clears the list fault first, so only the raising fault applies to the second run.
  fake.exec("fake.clear_faults(); fake.fault('GetSetting', kind='Project', raises='locked')");
  auto raised = apply(fake, "{'inputDRT': 'a'}", {});
  ASSERT_FALSE(raised.result);
  EXPECT_EQ(raised.result.error().full(), "GetSetting failed: FakeResolveError: locked");
  EXPECT_TRUE(raised.writes.empty());
}

}  // namespace
}  // namespace corvane
