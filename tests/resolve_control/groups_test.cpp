#include "resolve_control/groups.h"

#include <gtest/gtest.h>

#include "fake_resolve.h"

namespace corvane {
namespace {

using test::FakeResolve;
using Names = std::vector<std::string>;

const char* const kProject = "drs.scriptapp('Resolve').GetProjectManager().GetCurrentProject()";

std::string name_of(const py::Ref& object) {
  auto name = py::call_method(object.get(), "GetName");
  return name ? py::text_of(name->get()).value_or("<not text>") : "<raised>";
}

bool called(FakeResolve& fake, const std::string& method) { return fake.count(method) > 0; }

// --- primitives --------------------------------------------------------------------------

TEST(ColorGroupPrimitives, ItemGroupName) {
  struct Case {
    const char* name;
    const char* setup;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"group name is trimmed", "fake.project().groups[0].name = '  Day \\t'", "Day"},
      {"no group", "fake.timeline('Cut A').tracks[0][0].group = None", std::nullopt},
      {"blank group name", "fake.project().groups[0].name = '   '", std::nullopt},
      {"GetColorGroup raises", "fake.fault('GetColorGroup', raises='x')", std::nullopt},
      {"GetName raises", "fake.fault('GetName', kind='ColorGroup', raises='x')", std::nullopt},
      {"name that is not text", "fake.fault('GetName', kind='ColorGroup', value=5)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("basic");
    fake.exec(c.setup);
    py::GilGuard gil;
    py::Ref item = fake.object(std::string(kProject) + ".GetTimelineByIndex(1).GetItemListInTrack('video', 1)[0]");
    EXPECT_EQ(item_color_group_name(item.get()), c.expected);
  }
}

TEST(ColorGroupPrimitives, NodeStackLayerKey) {
  struct Case {
    const char* name;
    const char* settings;  // what GetSetting() answers
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"lowest score wins", "{'StackLayers': 1, 'nodeStackLayers': 2, 'stackLayerIndexActive': 3}",
       "stackLayerIndexActive"},
      {"exact index key scores 0", "{'stackLayerIndexActive': 1, 'NodeStackLayerIndex': 2, 'x': 3}",
       "NodeStackLayerIndex"},
      {"current, active and selected count once", "{'currentActiveSelectedStackLayers': 1, 'nodeStackLayers': 2}",
       "nodeStackLayers"},
      {"neither layers nor layerindex", "{'nodeStackLayer': 1, 'timelineFrameRate': '24'}", std::nullopt},
      {"equal scores keep the first", "{'nodeStackLayers': 1, 'StackLayerIndex': 2}", "nodeStackLayers"},
      {"keys that are not text are passed over", "{5: 1, b'stacklayers': 2, 'StackLayers': 3}", "StackLayers"},
      {"not a dict", "['nodeStackLayerIndex']", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("basic");
    fake.fault_value("GetSetting", c.settings, "Cut A");
    py::GilGuard gil;
    py::Ref timeline = fake.object(std::string(kProject) + ".GetTimelineByIndex(1)");
    EXPECT_EQ(find_node_stack_layer_key(timeline.get()), c.expected);
  }
  FakeResolve fake("basic");
  fake.fault_raise("GetSetting", "Cut A");
  py::GilGuard gil;
  py::Ref timeline = fake.object(std::string(kProject) + ".GetTimelineByIndex(1)");
  EXPECT_EQ(find_node_stack_layer_key(timeline.get()), std::nullopt);
}

TEST(ColorGroupPrimitives, ListGroups) {
  FakeResolve fake("basic");
  fake.exec("fake.project().groups[0].name = 'A'; fake.project().groups[1].name = ' A '; "
            "fake.project().ensure_group(fake.world, '')");
  py::GilGuard gil;
  py::Ref project = fake.object(kProject);
  auto groups = list_color_groups(project.get());
  ASSERT_TRUE(groups) << groups.error().full();
  ASSERT_EQ(groups->size(), 1U);
  EXPECT_EQ(groups->begin()->first, "A");
  EXPECT_EQ(name_of(groups->begin()->second), " A ");

  fake.exec("fake.fault('GetColorGroupsList', value={'A': 1})");
  auto not_a_list = list_color_groups(project.get());
  ASSERT_TRUE(not_a_list);
  EXPECT_TRUE(not_a_list->empty());

  fake.exec("fake.clear_faults(); fake.fault('GetName', kind='ColorGroup', raises='x', times=1)");
  auto skipped = list_color_groups(project.get());
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->size(), 1U);

  fake.exec("fake.fault('GetColorGroupsList', raises='no groups')");
  auto failed = list_color_groups(project.get());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().full(), "FakeResolveError: no groups");
}

TEST(ColorGroupPrimitives, EnsureGroup) {
  FakeResolve fake("basic");
  py::GilGuard gil;
  py::Ref project = fake.object(kProject);
  ColorGroupMap cache;

  fake.clear_calls();
  auto made = ensure_color_group(project.get(), cache, "Dusk");
  ASSERT_TRUE(made && made->has_value());
  EXPECT_EQ(name_of(**made), "Dusk");
  EXPECT_EQ(fake.eval("[g.name for g in fake.project().groups]"), "['Day', 'Night', 'Dusk']");
  ASSERT_TRUE(cache.contains("Dusk"));

  fake.clear_calls();
  auto cached = ensure_color_group(project.get(), cache, "Dusk");
  ASSERT_TRUE(cached && cached->has_value());
  EXPECT_TRUE(fake.calls().empty()) << "a cached group needs no Resolve call";

  // AddColorGroup gives None for a name the project has; the listing finds it.
  auto existing = ensure_color_group(project.get(), cache, "Night");
  ASSERT_TRUE(existing && existing->has_value());
  EXPECT_EQ(name_of(**existing), "Night");
  EXPECT_TRUE(cache.contains("Night"));

  fake.exec("fake.fault('AddColorGroup', value=None)");
  auto absent = ensure_color_group(project.get(), cache, "Nowhere");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  EXPECT_FALSE(cache.contains("Nowhere"));

  fake.exec("fake.fault('GetColorGroupsList', raises='x')");
  auto listing_fails = ensure_color_group(project.get(), cache, "Day");
  ASSERT_TRUE(listing_fails) << "a failed listing after None is dropped";
  EXPECT_FALSE(listing_fails->has_value());

  fake.exec("fake.clear_faults(); fake.fault('AddColorGroup', raises='refused')");
  auto raised = ensure_color_group(project.get(), cache, "Other");
  ASSERT_FALSE(raised);
  EXPECT_EQ(raised.error().full(), "FakeResolveError: refused");
  EXPECT_EQ(cache.size(), 2U);
}

// --- operations --------------------------------------------------------------------------

TEST(ColorGroupOperations, NamesSortedByteWise) {
  FakeResolve fake("basic");
  fake.exec("p = fake.project(); p.groups[0].name = 'B'; p.groups[1].name = ' a'; p.ensure_group(fake.world, 'A')");
  auto names = list_color_group_names();
  ASSERT_TRUE(names) << names.error().full();
  EXPECT_EQ(*names, (Names{"A", "B", "a"}));
  fake.fault_raise("GetColorGroupsList", "", "gone");
  EXPECT_EQ(list_color_group_names().error().full(), "FakeResolveError: gone");
}

TEST(ColorGroupOperations, Delete) {
  struct Case {
    const char* name;
    const char* group;
    const char* setup;
    const char* expected;  // "true", "false" or the error text
    const char* groups_after;
  };
  const Case cases[] = {
      {"deleted", " Day ", "", "true", "['Night']"},
      {"no such group", "Dusk", "", "false", "['Day', 'Night']"},
      {"None counts as deleted", "Day", "fake.fault('DeleteColorGroup', value=None)", "true", "['Day', 'Night']"},
      {"text answer read as a setting word", "Day", "fake.fault('DeleteColorGroup', value=' yes ')", "true",
       "['Day', 'Night']"},
      {"RemoveColorGroup after a raise", "Day", "fake.fault('DeleteColorGroup', raises='x')", "true", "['Night']"},
      {"RemoveColorGroup after false", "Day", "fake.fault('DeleteColorGroup', value=0)", "true", "['Night']"},
      {"both refuse", "Day", "fake.fault('DeleteColorGroup', value=False); fake.fault('RemoveColorGroup', raises='x')",
       "DeleteColorGroup failed", "['Day', 'Night']"},
      {"listing fails", "Day", "fake.fault('GetColorGroupsList', raises='gone')", "FakeResolveError: gone",
       "['Day', 'Night']"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("basic");
    fake.exec(c.setup);
    auto deleted = delete_color_group(c.group);
    EXPECT_EQ(deleted ? (*deleted ? "true" : "false") : deleted.error().full(), c.expected);
    EXPECT_EQ(fake.eval("[g.name for g in fake.project().groups]"), c.groups_after);
  }
}

TEST(ColorGroupOperations, DeleteBlankNameAsksNothing) {
  FakeResolve fake("basic");
  auto deleted = delete_color_group("  \t ");
  ASSERT_TRUE(deleted);
  EXPECT_FALSE(*deleted);
  EXPECT_FALSE(called(fake, "GetColorGroupsList"));
}

TEST(ColorGroupOperations, Rename) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* setup;
    const char* expected;
    const char* last_call;  // the last Resolve call, "" when only the wrapper's ran
  };
  const Case cases[] = {
      {"renamed by SetName", "Day", " Dawn ", "", "true", "ColorGroup.SetName"},
      {"only blanks differ", " Day", "Day  ", "", "false", ""},
      {"empty new name", "Day", " ", "", "false", ""},
      {"no such group", "Dusk", "Dawn", "", "false", "ColorGroup.GetName"},
      {"project rename by object", "Day", "Dawn", "fake.fault('SetName', kind='ColorGroup', raises='x')", "true",
       "Project.RenameColorGroup"},
      {"project rename by text", "Day", "Dawn",
       "fake.fault('SetName', kind='ColorGroup', value=False); fake.fault('RenameColorGroup', value=False, times=1)",
       "true", "Project.RenameColorGroup"},
      {"None counts as renamed", "Day", "Dawn", "fake.fault('SetName', kind='ColorGroup', value=None)", "true",
       "ColorGroup.SetName"},
      {"everything refuses", "Day", "Dawn",
       "fake.fault('SetName', kind='ColorGroup', value=False); fake.fault('RenameColorGroup', value='no')",
       "RenameColorGroup failed", "Project.RenameColorGroup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("basic");
    fake.exec(c.setup);
    ASSERT_TRUE(list_color_group_names());
    fake.clear_calls();
    auto renamed = rename_color_group(c.from, c.to);
    EXPECT_EQ(renamed ? (*renamed ? "true" : "false") : renamed.error().full(), c.expected);
    Names methods = fake.methods_called();
    methods.erase(methods.begin(), methods.begin() + 2);  // the wrapper's project refresh
    EXPECT_EQ(methods.empty() ? "" : methods.back(), std::string(c.last_call));
  }
  FakeResolve fake("basic");
  ASSERT_TRUE(rename_color_group("Day", " Dawn ").value());
  EXPECT_EQ(fake.eval("[g.name for g in fake.project().groups]"), "['Dawn', 'Night']");
  fake.exec("fake.fault('SetName', kind='ColorGroup', value=False); fake.fault('RenameColorGroup', value=False, times=1)");
  ASSERT_TRUE(rename_color_group("Night", "Late").value());
  EXPECT_EQ(fake.calls().back(), "Project[Demo].RenameColorGroup('Night', 'Late')");
  EXPECT_EQ(fake.eval("[g.name for g in fake.project().groups]"), "['Dawn', 'Late']");
}

}  // namespace
}  // namespace corvane
