#include "resolve_control/groups.h"

#include <gtest/gtest.h>

#include "fake_resolve.h"

namespace corvane {
namespace {

using test::FakeResolve;
using Names = std::vector<std::string>;

const char* const kProject = "drs.scriptapp('Resolve').GetProjectManager().GetCurrentProject()";

// Turns a failed GetName into "<raised>" and an answer that is not text into "<not text>", so a
// mismatch shows which way the call went wrong instead of ending the test.
std::string name_of(const py::Ref& object) {
  auto name = py::call_method(object.get(), "GetName");
  return name ? py::text_of(name->get()).value_or("<not text>") : "<raised>";
}

// True when the call log since the last clear holds at least one call of `method`.
bool called(FakeResolve& fake, const std::string& method) { return fake.count(method) > 0; }

// --- primitives --------------------------------------------------------------------------

TEST(ColorGroupPrimitives, ItemGroupName) {
  // One row per way an item's group name is read; `setup` is Python run before the read.
  struct Case {
    const char* name;
    const char* setup;
    // nullopt stands for "no group name", which the function answers for every failure rather than
    // returning an error.
    std::optional<std::string> expected;
  };
  // Names are trimmed, and a name that is blank after trimming counts as no group, as does any
  // raising call or a name that is not text.
  const Case cases[] = {
      {"group name is trimmed", "fake.project().groups[0].name = '  Day \\t'", "Day"},
      {"no group", "fake.timeline('Cut A').tracks[0][0].group = None", std::nullopt},
      {"blank group name", "fake.project().groups[0].name = '   '", std::nullopt},
      {"GetColorGroup raises", "fake.fault('GetColorGroup', raises='x')", std::nullopt},
      {"GetName raises", "fake.fault('GetName', kind='ColorGroup', raises='x')", std::nullopt},
      {"name that is not text", "fake.fault('GetName', kind='ColorGroup', value=5)", std::nullopt},
  };
  // A fresh FakeResolve per case, so a fault or rename from one row cannot reach the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("basic");
    fake.exec(c.setup);
    // object() needs the interpreter lock held by its caller, and the primitive reads a Python
    // object directly.
    py::GilGuard gil;
    // First item of video track 1 on timeline index 1 (Resolve counts both from 1). It is the item
    // whose group the "no group" row clears on 'Cut A'.
    py::Ref item = fake.object(std::string(kProject) + ".GetTimelineByIndex(1).GetItemListInTrack('video', 1)[0]");
    EXPECT_EQ(item_color_group_name(item.get()), c.expected);
  }
}

// The key search scores each setting key and keeps the lowest score. Only keys naming layers or a
// layer index qualify, the layer-count key never does, and ties keep the earlier key in dict
// order.
TEST(ColorGroupPrimitives, NodeStackLayerKey) {
  struct Case {
    const char* name;
    // A Python literal that GetSetting on 'Cut A' returns instead of the real settings.
    const char* settings;  // what GetSetting() answers
    std::optional<std::string> expected;
  };
  // In the first row, 'StackLayers' and 'stackLayerIndexActive' both qualify and 'nodeStackLayers'
  // is the layer count. The index key wins, so an index key scores below a plain layers key.
  const Case cases[] = {
      {"lowest score wins", "{'StackLayers': 1, 'nodeStackLayers': 2, 'stackLayerIndexActive': 3}",
       "stackLayerIndexActive"},
      {"exact index key scores 0", "{'stackLayerIndexActive': 1, 'NodeStackLayerIndex': 2, 'x': 3}",
       "NodeStackLayerIndex"},
      {"current, active and selected count once", "{'currentActiveSelectedStackLayers': 1, 'StackLayersNode': 2}",
       "StackLayersNode"},
      {"neither layers nor layerindex", "{'nodeStackLayer': 1, 'timelineFrameRate': '24'}", std::nullopt},
      {"equal scores keep the first", "{'StackLayersNode': 1, 'StackLayerIndex': 2}", "StackLayersNode"},
      // The layer count is never the key that selects a layer, in any letter case.
      {"the layer count is no layer key", "{'nodeStackLayers': 3, 'NODESTACKLAYERS': 3}", std::nullopt},
      {"keys that are not text are passed over", "{5: 1, b'stacklayers': 2, 'StackLayers': 3}", "StackLayers"},
      {"not a dict", "['nodeStackLayerIndex']", std::nullopt},
  };
  // Each row faults only timeline 'Cut A', the timeline fetched below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("basic");
    // The target is the timeline's name, so other timelines keep answering their real settings.
    fake.fault_value("GetSetting", c.settings, "Cut A");
    py::GilGuard gil;
    py::Ref timeline = fake.object(std::string(kProject) + ".GetTimelineByIndex(1)");
    EXPECT_EQ(find_node_stack_layer_key(timeline.get()), c.expected);
  }
  // After the rows, a GetSetting that raises also gives nullopt, not an error: a missing key only
  // means no layer selector.
  FakeResolve fake("basic");
  fake.fault_raise("GetSetting", "Cut A");
  py::GilGuard gil;
  py::Ref timeline = fake.object(std::string(kProject) + ".GetTimelineByIndex(1)");
  EXPECT_EQ(find_node_stack_layer_key(timeline.get()), std::nullopt);
}

// The setup renames the two project groups to 'A' and ' A ' and adds a group with an empty name.
// The map is keyed by trimmed name: both collapse to "A", the later one (' A ') is kept, and the
// blank name is dropped, leaving one entry.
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

  // A listing that is not a list is read as no groups, not as a failure.
  fake.exec("fake.fault('GetColorGroupsList', value={'A': 1})");
  auto not_a_list = list_color_groups(project.get());
  ASSERT_TRUE(not_a_list);
  EXPECT_TRUE(not_a_list->empty());

  // times=1 makes only the first GetName raise. That group is skipped and the listing still
  // succeeds with the one remaining named group.
  fake.exec("fake.clear_faults(); fake.fault('GetName', kind='ColorGroup', raises='x', times=1)");
  auto skipped = list_color_groups(project.get());
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->size(), 1U);

  // Only a raising GetColorGroupsList fails the listing; its error text is the Python exception's.
  fake.exec("fake.fault('GetColorGroupsList', raises='no groups')");
  auto failed = list_color_groups(project.get());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().full(), "FakeResolveError: no groups");
}

// ensure_color_group returns a group, no group, or an error. It fills `cache` only with groups it
// made or found.
TEST(ColorGroupPrimitives, EnsureGroup) {
  FakeResolve fake("basic");
  py::GilGuard gil;
  py::Ref project = fake.object(kProject);
  // The cache is shared across every call below, as a caller keeps it for one run.
  ColorGroupMap cache;

  // The log is cleared so the next two checks see only ensure_color_group's own calls.
  fake.clear_calls();
  auto made = ensure_color_group(project.get(), cache, "Dusk");
  ASSERT_TRUE(made && made->has_value());
  EXPECT_EQ(name_of(**made), "Dusk");
  EXPECT_EQ(fake.eval("[g.name for g in fake.project().groups]"), "['Day', 'Night', 'Dusk']");
  ASSERT_TRUE(cache.contains("Dusk"));

  fake.clear_calls();
  // A name already in the cache is answered from it without any call to Resolve.
  auto cached = ensure_color_group(project.get(), cache, "Dusk");
  ASSERT_TRUE(cached && cached->has_value());
  EXPECT_TRUE(fake.calls().empty()) << "a cached group needs no Resolve call";

  // AddColorGroup gives None for a name the project has; the listing finds it.
  auto existing = ensure_color_group(project.get(), cache, "Night");
  ASSERT_TRUE(existing && existing->has_value());
  EXPECT_EQ(name_of(**existing), "Night");
  EXPECT_TRUE(cache.contains("Night"));

  // AddColorGroup answering None for a new name, with no listed group of that name, gives an empty
  // optional and leaves the cache unchanged.
  fake.exec("fake.fault('AddColorGroup', value=None)");
  auto absent = ensure_color_group(project.get(), cache, "Nowhere");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  EXPECT_FALSE(cache.contains("Nowhere"));

  // After AddColorGroup answers None, a listing that raises still gives an empty optional rather
  // than an error. 'Day' is not cached yet, so the fallback listing runs.
  fake.exec("fake.fault('GetColorGroupsList', raises='x')");
  auto listing_fails = ensure_color_group(project.get(), cache, "Day");
  ASSERT_TRUE(listing_fails) << "a failed listing after None is dropped";
  EXPECT_FALSE(listing_fails->has_value());

  // A raising AddColorGroup is an error. The cache still holds only Dusk and Night, the two groups
  // actually made or found.
  fake.exec("fake.clear_faults(); fake.fault('AddColorGroup', raises='refused')");
  auto raised = ensure_color_group(project.get(), cache, "Other");
  ASSERT_FALSE(raised);
  EXPECT_EQ(raised.error().full(), "FakeResolveError: refused");
  EXPECT_EQ(cache.size(), 2U);
}

// --- operations --------------------------------------------------------------------------

TEST(ColorGroupOperations, NamesSortedByteWise) {
  // Groups end up as 'B', ' a' and a new 'A'. Names are trimmed and then sorted byte-wise, so
  // uppercase comes before lowercase: A, B, a.
  FakeResolve fake("basic");
  fake.exec("p = fake.project(); p.groups[0].name = 'B'; p.groups[1].name = ' a'; p.ensure_group(fake.world, 'A')");
  auto names = list_color_group_names();
  ASSERT_TRUE(names) << names.error().full();
  EXPECT_EQ(*names, (Names{"A", "B", "a"}));
  // An empty target faults the method on every object.
  fake.fault_raise("GetColorGroupsList", "", "gone");
  EXPECT_EQ(list_color_group_names().error().full(), "FakeResolveError: gone");
}

// Delete looks the group up by trimmed name and treats a write as done only once a fresh listing
// no longer shows that group. It falls back to RemoveColorGroup where the project offers it.
TEST(ColorGroupOperations, Delete) {
  struct Case {
    const char* name;
    const char* group;
    const char* setup;
    // Maps the three results of Result<bool> onto one comparable string.
    const char* expected;  // "true", "false" or the error text
    const char* groups_after;
  };
  // The undocumented RemoveColorGroup fallback, on a build that has it.
  const char* with_remove = "fake.world.extra_methods = {'Project.RemoveColorGroup'}\n";
  // These setups give the project a RemoveColorGroup method, then make DeleteColorGroup raise,
  // answer a false value, or refuse alongside a raising RemoveColorGroup.
  const std::string remove_then_raise = std::string(with_remove) + "fake.fault('DeleteColorGroup', raises='x')";
  const std::string remove_then_false = std::string(with_remove) + "fake.fault('DeleteColorGroup', value=0)";
  const std::string both_refuse = std::string(with_remove) +
                                  "fake.fault('DeleteColorGroup', value=False); fake.fault('RemoveColorGroup', raises='x')";
  // For example, "None, and the group went" answers None but drops the group, so the relisting
  // confirms the delete. "True, and the group is still listed" answers True, but the listing still
  // shows Day, so it fails.
  const Case cases[] = {
      {"deleted", " Day ", "", "true", "['Night']"},
      {"no such group", "Dusk", "", "false", "['Day', 'Night']"},
      {"None, and the group went", "Day", "fake.fault('DeleteColorGroup', hook=lambda w, g: w._drop_group(g) and None)",
       "true", "['Night']"},
      {"a text answer read as a setting word", "Day",
       "fake.fault('DeleteColorGroup', hook=lambda w, g: (w._drop_group(g), ' yes ')[1])", "true", "['Night']"},
      {"None, and the group is still listed", "Day", "fake.fault('DeleteColorGroup', value=None)",
       "DeleteColorGroup not confirmed: group 'Day' is still listed", "['Day', 'Night']"},
      {"True, and the group is still listed", "Day", "fake.fault('DeleteColorGroup', value=True)",
       "DeleteColorGroup not confirmed: group 'Day' is still listed", "['Day', 'Night']"},
      {"on Resolve the fallback raises TypeError", "Day", "fake.fault('DeleteColorGroup', raises='x')",
       "DeleteColorGroup failed", "['Day', 'Night']"},
      {"RemoveColorGroup after a raise", "Day", remove_then_raise.c_str(), "true", "['Night']"},
      {"RemoveColorGroup after false", "Day", remove_then_false.c_str(), "true", "['Night']"},
      {"both refuse", "Day", both_refuse.c_str(), "DeleteColorGroup failed", "['Day', 'Night']"},
      {"listing fails", "Day", "fake.fault('GetColorGroupsList', raises='gone')", "FakeResolveError: gone",
       "['Day', 'Night']"},
      // Two groups of one trimmed name: the later one is deleted, and the other staying listed
      // does not make the delete look failed.
      {"another group of the trimmed name stays", "Day",
       "fake.project().groups.append(drs.world.Group(fake.world, 'Day '))", "true", "['Day', 'Night']"},
      {"another group of the same name stays", "Day", "fake.project().groups.append(drs.world.Group(fake.world, 'Day'))",
       "true", "['Day', 'Night']"},
      {"True, and both groups still listed", "Day",
       "fake.project().groups.append(drs.world.Group(fake.world, 'Day '))\nfake.fault('DeleteColorGroup', value=True)",
       "DeleteColorGroup not confirmed: group 'Day' is still listed", "['Day', 'Night', 'Day ']"},
  };
  // Each row checks both the returned value and the group names left in the project.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("basic");
    fake.exec(c.setup);
    auto deleted = delete_color_group(c.group);
    // "true" means deleted, "false" means no such group, and any other text is the error's full
    // message.
    EXPECT_EQ(deleted ? (*deleted ? "true" : "false") : deleted.error().full(), c.expected);
    EXPECT_EQ(fake.eval("[g.name for g in fake.project().groups]"), c.groups_after);
  }
}

// A name that is blank after trimming matches no group; the function answers false before listing
// anything.
TEST(ColorGroupOperations, DeleteBlankNameAsksNothing) {
  FakeResolve fake("basic");
  auto deleted = delete_color_group("  \t ");
  ASSERT_TRUE(deleted);
  EXPECT_FALSE(*deleted);
  EXPECT_FALSE(called(fake, "GetColorGroupsList"));
}

// Rename first tries SetName on the group object, then the project's RenameColorGroup by object
// and then by text. It counts a write only when a relisting shows the group under its trimmed new
// name.
TEST(ColorGroupOperations, Rename) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* setup;
    const char* expected;
    const char* last_write;  // the last rename call tried (a missing method counts), "" when none was
  };
  // Gives the project a RenameColorGroup so that the project fallbacks can succeed.
  const std::string with_rename = "fake.world.extra_methods = {'Project.RenameColorGroup'}\n";
  const std::string by_object = with_rename + "fake.fault('SetName', kind='ColorGroup', raises='x')";
  // SetName refuses and the first RenameColorGroup call (times=1) refuses too, so only the second
  // project call, passing names as text, succeeds.
  const std::string by_text = with_rename +
                              "fake.fault('SetName', kind='ColorGroup', value=False); "
                              "fake.fault('RenameColorGroup', value=False, times=1)";
  // Every write answers a false value; 'no' is read as a refusal.
  const std::string refusing = with_rename +
                               "fake.fault('SetName', kind='ColorGroup', value=False); "
                               "fake.fault('RenameColorGroup', value='no')";
  // Names equal after trimming, an empty new name and an unknown group all give false with no
  // write. "True, and the old name is still listed" shows that an unconfirmed SetName still goes
  // on to the project fallback before failing.
  const Case cases[] = {
      {"renamed by SetName", "Day", " Dawn ", "", "true", "ColorGroup.SetName"},
      {"only blanks differ", " Day", "Day  ", "", "false", ""},
      {"empty new name", "Day", " ", "", "false", ""},
      {"no such group", "Dusk", "Dawn", "", "false", ""},
      {"None, and the name changed", "Day", "Dawn",
       "fake.fault('SetName', kind='ColorGroup', hook=lambda w, n: setattr(w._e, 'name', n))", "true",
       "ColorGroup.SetName"},
      {"True, and the old name is still listed", "Day", "Dawn", "fake.fault('SetName', kind='ColorGroup', value=True)",
       "RenameColorGroup not confirmed: group 'Day' is not listed as 'Dawn'", "Project.RenameColorGroup"},
      {"on Resolve the project fallbacks raise TypeError", "Day", "Dawn",
       "fake.fault('SetName', kind='ColorGroup', raises='x')", "RenameColorGroup failed", "Project.RenameColorGroup"},
      {"project rename by object", "Day", "Dawn", by_object.c_str(), "true", "Project.RenameColorGroup"},
      {"project rename by text", "Day", "Dawn", by_text.c_str(), "true", "Project.RenameColorGroup"},
      {"everything refuses", "Day", "Dawn", refusing.c_str(), "RenameColorGroup failed", "Project.RenameColorGroup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("basic");
    fake.exec(c.setup);
    // A listing is made first and the log cleared after it, so the calls scanned below are those
    // of the rename only.
    ASSERT_TRUE(list_color_group_names());
    fake.clear_calls();
    auto renamed = rename_color_group(c.from, c.to);
    EXPECT_EQ(renamed ? (*renamed ? "true" : "false") : renamed.error().full(), c.expected);
    std::string last_write;
    // Keeps the last of the two write methods in call order, which shows how far down the
    // fallbacks the rename went.
    for (const std::string& method : fake.methods_called()) {
      if (method == "ColorGroup.SetName" || method == "Project.RenameColorGroup") last_write = method;
    }
    EXPECT_EQ(last_write, std::string(c.last_write));
  }
  // Outside the rows: a successful rename stores the trimmed name, and the text fallback's log
  // line shows both names passed as plain text.
  FakeResolve fake("basic");
  ASSERT_TRUE(rename_color_group("Day", " Dawn ").value());
  EXPECT_EQ(fake.eval("[g.name for g in fake.project().groups]"), "['Dawn', 'Night']");
  fake.exec(by_text);
  ASSERT_TRUE(rename_color_group("Night", "Late").value());
  std::string rename_call;
  // Keeps the last logged RenameColorGroup line, which is the call that succeeded after the first
  // one refused.
  for (const std::string& line : fake.calls()) {
    if (line.find(".RenameColorGroup(") != std::string::npos) rename_call = line;
  }
  EXPECT_EQ(rename_call, "Project[Demo].RenameColorGroup('Night', 'Late')");
  EXPECT_EQ(fake.eval("[g.name for g in fake.project().groups]"), "['Dawn', 'Late']");
}

// --- snapshot and assignment on the "groups" scenario ---------------------------------------
// Cut: A001 (Day), A002, B001 (Night), C001 (Night), 48 frames each from 86400.
// Alt: B001 (Day), A002 (Night). Project groups: Day, Night, Unused.

const std::vector<RecordSpan> kThreeEvents = {{0, 48}, {48, 96}, {96, 144}};

// "name:shots/count" per group, joined by blanks, or the error text.
std::string outcome(const Result<std::vector<ColorGroupMembers>>& groups) {
  // For example, "Night:1,2/3" means Night holds shots 1 and 2 and has three items in all, one of
  // them matching no shot.
  if (!groups) return groups.error().full();
  std::string text;
  for (const ColorGroupMembers& group : *groups) {
    if (!text.empty()) text += ' ';
    text += group.name + ':';
    // Shot indices come comma-joined in the order the result holds them; a group with no matched
    // shot prints as "Unused:/0".
    for (std::size_t i = 0; i < group.members.size(); ++i) text += (i ? "," : "") + std::to_string(group.members[i]);
    text += '/' + std::to_string(group.item_count);
  }
  return text;
}

// Group name of each item of `timeline` in record order, or None for an item in no group.
std::string item_groups(FakeResolve& fake, const char* timeline = "Cut") {
  return fake.eval(std::string("[i.group.name if i.group else None for i in fake.timeline('") + timeline +
                   "').items_in_order()]");
}

// With one timeline, items match shots by record position. With all timelines, each item's name is
// matched against the per-shot clip names in `clips`, and an item matching no shot still adds to
// its group's item count.
TEST(ColorGroupSnapshot, Passes) {
  using Clips = std::vector<std::optional<std::string>>;
  struct Case {
    const char* name;
    bool all_timelines;
    Clips clips;
    const char* setup;
    const char* expected;
  };
  // In "all timelines by clip name", Night has Cut's B001 (shot 2), Cut's C001 (no shot) and Alt's
  // A002 (shot 1), giving "1,2/3". Where two shots share a clip name, an item of that clip joins
  // both.
  const Case cases[] = {
      {"current timeline: an unmatched item counts without a shot", false, {}, "", "Day:0/1 Night:2/2 Unused:/0"},
      {"all timelines by clip name", true, {"A001", "A002", "B001"}, "", "Day:0,2/2 Night:1,2/3 Unused:/0"},
      {"shots of one clip name all join", true, {"B001", std::nullopt, "B001"}, "", "Day:0,2/2 Night:0,2/3 Unused:/0"},
      {"unreadable item names still count", true, {"A001", "A002", "B001"},
       "fake.fault('GetName', kind='TimelineItem', raises='x')", "Day:/2 Night:/3 Unused:/0"},
      {"a group the project does not list counts nowhere", false, {},
       "p = fake.project(); p.groups = [g for g in p.groups if g.name != 'Night']", "Day:0/1 Unused:/0"},
      {"a raising timeline index is skipped", true, {"A001", "A002", "B001"},
       "fake.fault('GetTimelineByIndex', raises='x', times=1)", "Day:2/1 Night:1/1 Unused:/0"},
      {"a timeline whose items cannot be listed fails the pass", true, {"A001"},
       "fake.fault('GetStart', target='alt-2', raises='no start')", "FakeResolveError: no start"},
      {"current timeline whose items cannot be listed", false, {},
       "fake.fault('GetStart', value='soon')", "GetStart returned non-numeric"},
      {"the group listing fails", false, {}, "fake.fault('GetColorGroupsList', raises='gone')",
       "FakeResolveError: gone"},
  };
  // The events are 0-based spans of 48 frames: three shots, against the four items of Cut.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("groups");
    fake.exec(c.setup);
    // The request holds the events, frame rate 24 over 1, the all-timelines flag, the per-shot
    // clip names, and no named timeline, so the current one is read.
    GroupSnapshotRequest request{kThreeEvents, 24, 1, c.all_timelines, c.clips, std::nullopt};
    EXPECT_EQ(outcome(snapshot_color_groups(request)), c.expected);
  }
}

// A request with no events answers an empty list without listing the project's groups.
TEST(ColorGroupSnapshot, EmptyEdlListsNothing) {
  FakeResolve fake("groups");
  auto groups = snapshot_color_groups(GroupSnapshotRequest{});
  ASSERT_TRUE(groups) << groups.error().full();
  EXPECT_TRUE(groups->empty());
  EXPECT_EQ(fake.count("GetColorGroupsList"), 0);
}

// Each call reads whichever timeline Resolve has current at that moment. On Cut, the two events
// match A001 and A002, so B001 and C001 count for Night without shots; on Alt, B001 (Day) and A002
// (Night) are shots 0 and 1.
TEST(ColorGroupSnapshot, SeesTheTimelineMadeCurrentInResolve) {
  FakeResolve fake("groups");
  GroupSnapshotRequest request{{{0, 48}, {48, 96}}, 24, 1, false, {}, std::nullopt};
  ASSERT_EQ(outcome(snapshot_color_groups(request)), "Day:0/1 Night:/2 Unused:/0");
  fake.exec("fake.project().current_timeline = fake.timeline('Alt')");
  EXPECT_EQ(outcome(snapshot_color_groups(request)), "Day:0/1 Night:1/1 Unused:/0");
}

// The events' own timeline is read whatever Resolve shows: by its unique id, so that a rename
// in Resolve does not lose it, else by name; a name Resolve lacks reads the current one, an id
// it no longer holds reads nothing.
TEST(ColorGroupSnapshot, ReadsTheNamedTimeline) {
  // Making Alt current shows that the named timeline, and not the current one, is read.
  FakeResolve fake("groups");
  fake.exec("fake.project().current_timeline = fake.timeline('Alt')");
  GroupSnapshotRequest request{{{0, 48}, {48, 96}}, 24, 1, false, {}, TimelineIdentity{"Cut", std::nullopt}};
  EXPECT_EQ(outcome(snapshot_color_groups(request)), "Day:0/1 Night:/2 Unused:/0");
  request.timeline = TimelineIdentity{"Nowhere", std::nullopt};
  EXPECT_EQ(outcome(snapshot_color_groups(request)), "Day:0/1 Night:1/1 Unused:/0");

  // The uid is read before the rename; afterwards only the uid still leads to this timeline.
  const std::string cut_uid = fake.eval("fake.timeline('Cut').uid");
  fake.exec("fake.timeline('Cut').name = 'Cut (locked)'");
  request.timeline = TimelineIdentity{"Cut", cut_uid};
  EXPECT_EQ(outcome(snapshot_color_groups(request)), "Day:0/1 Night:/2 Unused:/0");
  request.timeline = TimelineIdentity{"Cut", "tl-gone"};
  EXPECT_EQ(outcome(snapshot_color_groups(request)), "Timeline 'Cut' is no longer in the Resolve project");
}

// Assignment counts in order, then each note, or the error text.
std::string outcome(const Result<GroupAssignmentResult>& result) {
  if (!result) return result.error().full();
  std::string text = "assigned " + std::to_string(result->assigned_count) + ", cleared " +
                     std::to_string(result->cleared_count) + ", unmatched " + std::to_string(result->unmatched_count);
  for (const std::string& note : result->notes) text += " | " + note;
  return text;
}

// `group` nullopt takes the selected shots out of their groups. A selected shot with no item at
// its event counts as unmatched.
TEST(ColorGroupAssignment, Cases) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> selection;
    std::optional<std::string> group;
    const char* setup;
    const char* expected;
    const char* groups_after;  // of Cut's items in order
  };
  // In "shots without an item", only shot 1 (A002) has an item; shots 5 and 3 lie beyond the three
  // events. "No video items" wins over the empty selection, so the items are read before the
  // selection is checked.
  const Case cases[] = {
      {"existing group", {1}, "Day", "", "assigned 1, cleared 0, unmatched 0", "['Day', 'Day', 'Night', 'Night']"},
      {"new group, name trimmed", {0, 2}, " Dusk ", "", "assigned 2, cleared 0, unmatched 0",
       "['Dusk', None, 'Dusk', 'Night']"},
      {"out of their groups", {0, 2}, std::nullopt, "", "assigned 0, cleared 2, unmatched 0",
       "[None, None, None, 'Night']"},
      {"shots without an item", {5, 3, 1}, "Night", "", "assigned 1, cleared 0, unmatched 2",
       "['Day', 'Night', 'Night', 'Night']"},
      {"group that cannot be made", {0}, "Dusk", "fake.fault('AddColorGroup', raises='refused')",
       "Color group 'Dusk' error: FakeResolveError: refused",
       "['Day', None, 'Night', 'Night']"},
      {"group neither made nor found", {0}, "Dusk", "fake.fault('AddColorGroup', value=None)",
       "Color group 'Dusk' not found or created", "['Day', None, 'Night', 'Night']"},
      {"listing fails, the group is not found again", {0}, "Night", "fake.fault('GetColorGroupsList', raises='x')",
       "Color group 'Night' not found or created: GetColorGroupsList failed: FakeResolveError: x",
       "['Day', None, 'Night', 'Night']"},
      {"listing fails, clearing goes on", {0}, std::nullopt, "fake.fault('GetColorGroupsList', raises='x')",
       "assigned 0, cleared 1, unmatched 0 | GetColorGroupsList failed: FakeResolveError: x",
       "[None, None, 'Night', 'Night']"},
      {"each refused clip has its note", {0, 1}, "Night", "fake.fault('AssignToColorGroup', value='no')",
       "assigned 0, cleared 0, unmatched 0 | AssignToColorGroup returned false | AssignToColorGroup returned false",
       "['Day', None, 'Night', 'Night']"},
      {"raising assignment", {1}, "Night", "fake.fault('AssignToColorGroup', raises='x')",
       "assigned 0, cleared 0, unmatched 0 | AssignToColorGroup failed", "['Day', None, 'Night', 'Night']"},
      {"refused removal", {0}, std::nullopt, "fake.fault('RemoveFromColorGroup', value=None)",
       "assigned 0, cleared 0, unmatched 0 | RemoveFromColorGroup returned false", "['Day', None, 'Night', 'Night']"},
      {"raising removal", {0}, std::nullopt, "fake.fault('RemoveFromColorGroup', raises='x')",
       "assigned 0, cleared 0, unmatched 0 | RemoveFromColorGroup failed", "['Day', None, 'Night', 'Night']"},
      {"empty selection", {}, "Day", "", "No selected clips", "['Day', None, 'Night', 'Night']"},
      {"no video items, whatever the selection", {}, "Day", "fake.fault('GetTrackCount', value=0)",
       "No video items found", "['Day', None, 'Night', 'Night']"},
      {"items that cannot be listed", {0}, "Day", "fake.fault('GetStart', raises='x')", "FakeResolveError: x",
       "['Day', None, 'Night', 'Night']"},
  };
  // Every row also checks that failing runs left Cut's groups as the scenario set them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("groups");
    fake.exec(c.setup);
    GroupAssignmentRequest request{c.selection, kThreeEvents, 24, 1, c.group};
    EXPECT_EQ(outcome(assign_selection_to_color_group(request)), c.expected);
    EXPECT_EQ(item_groups(fake), c.groups_after);
  }
}

// Resolve moving untouched clips while it makes a new group: A002 joins Day, C001 leaves Night.
const char* const kGroupMakingMovesClips =
    "def add_and_move(project, name):\n"
    "    p = fake.project()\n"
    "    group = p.ensure_group(fake.world, name)\n"
    "    items = fake.timeline('Cut').items_in_order()\n"
    "    items[1].group = p.groups[0]\n"
    "    items[3].group = None\n"
    "    return drs.api.ColorGroup(fake.world, group)\n"
    "fake.fault('AddColorGroup', hook=add_and_move)\n";

// After making a new group, the assignment puts back the group of every clip it did not select.
// A002 leaves Day and C001 returns to Night, while Alt is left untouched.
TEST(ColorGroupAssignment, NewGroupRestoresTheOtherClips) {
  FakeResolve fake("groups");
  fake.exec(kGroupMakingMovesClips);
  GroupAssignmentRequest request{{0, 2}, kThreeEvents, 24, 1, "Dusk"};
  EXPECT_EQ(outcome(assign_selection_to_color_group(request)), "assigned 2, cleared 0, unmatched 0");
  EXPECT_EQ(fake.count("AddColorGroup"), 1);
  EXPECT_EQ(item_groups(fake), "['Dusk', None, 'Dusk', 'Night']");
  EXPECT_EQ(item_groups(fake, "Alt"), "['Day', 'Night']");
}

// Both restores fail: removing A002 from Day answers false, and reassigning cut-4 (C001) raises.
// The selected shot still counts as assigned, and the two failures share one note.
TEST(ColorGroupAssignment, FailedRestoreIsCounted) {
  FakeResolve fake("groups");
  fake.exec(kGroupMakingMovesClips);
  fake.exec("fake.fault('RemoveFromColorGroup', value=False); fake.fault('AssignToColorGroup', target='cut-4', "
            "raises='x')");
  GroupAssignmentRequest request{{0}, kThreeEvents, 24, 1, "Dusk"};
  EXPECT_EQ(outcome(assign_selection_to_color_group(request)),
            "assigned 1, cleared 0, unmatched 0 | Restore previous Resolve groups failed for 2 clip(s)");
}

// A group that already exists is used as listed. AddColorGroup would raise if called, and no clip
// needs restoring, so no removal is made.
TEST(ColorGroupAssignment, ExistingGroupNeedsNoRestore) {
  FakeResolve fake("groups");
  fake.exec("fake.fault('AddColorGroup', raises='must not be called')");
  GroupAssignmentRequest request{{0}, kThreeEvents, 24, 1, "Night"};
  EXPECT_EQ(outcome(assign_selection_to_color_group(request)), "assigned 1, cleared 0, unmatched 0");
  EXPECT_EQ(fake.count("AddColorGroup"), 0);
  EXPECT_EQ(fake.count("RemoveFromColorGroup"), 0);
}

}  // namespace
}  // namespace corvane
