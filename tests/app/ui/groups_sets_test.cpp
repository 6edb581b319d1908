#include "app/ui/views/groups_sets.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "groups_sets_fixture.h"

namespace corvane {
namespace {

using test::GroupsSetsFixture;
using test::widget_id;

constexpr const char* kPanel = "##resolve_groups_panel";
constexpr const char* kList = "##resolve_group_list";

TEST(GroupsSetsView, Split) {
  struct Case {
    float available;
    float left;
  };
  const Case cases[] = {{479, 239.5f}, {480, 240}, {1000, 450}, {2000, 900}, {600, 270}, {100, 50}, {-20, 0}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(groups_panel_width(c.available), c.left) << c.available;
}

TEST(GroupsSetsView, GroupTiles) {
  struct Case {
    float available;
    GroupTileGrid grid;
  };
  const Case cases[] = {{100, {1, 120}}, {120, {1, 120}}, {252, {2, 123}}, {251, {2, 122}}, {372, {3, 120}},
                        {500, {4, 120}}, {-5, {1, 120}}};
  for (const Case& c : cases) EXPECT_EQ(group_tile_grid(c.available), c.grid) << c.available;
}

TEST(GroupsSetsView, CountTexts) {
  struct Case {
    GroupClipSource source;
    std::string_view slot;
    std::uint64_t shown;
    std::uint64_t in_timeline;
    std::string text;
  };
  const Case cases[] = {
      {GroupClipSource::Working, "", 2, 3, "(3 in timeline, 2 shown)"},
      {GroupClipSource::Working, "", 3, 3, "(3 clips)"},
      {GroupClipSource::Working, "", 0, 0, "(0 clips)"},
      {GroupClipSource::Working, "", 0, 4, "(4 in timeline, 0 shown)"},
      {GroupClipSource::Primary, "", 4, 1, "(primary 4 clips)"},
      {GroupClipSource::Slot, "Cut A", 2, 0, "(Cut A 2 clips)"},
      {GroupClipSource::Slot, "", 2, 5, "(timeline 2 clips)"},
  };
  for (const Case& c : cases) EXPECT_EQ(group_count_text(c.source, c.slot, c.shown, c.in_timeline), c.text) << c.text;
}

TEST(GroupsSetsView, ButtonsEnabled) {
  struct Case {
    std::optional<std::string> group;
    std::set<std::uint64_t> selection;
    std::string input;
    GroupControls controls;  // assign, remove, delete, create, rename
  };
  const Case cases[] = {
      {std::nullopt, {}, "", {false, false, false, false, false}},
      {std::nullopt, {2}, "", {false, true, false, false, false}},
      {std::nullopt, {2}, " New ", {false, true, false, true, false}},
      {std::nullopt, {}, "New", {false, false, false, false, false}},
      {"Day", {}, "", {false, false, true, false, false}},
      {"Day", {1, 4}, "", {true, true, true, false, false}},
      {"Day", {}, "Dusk", {false, false, true, false, true}},
      {"Day", {}, "   ", {false, false, true, false, false}},     // a blank name renames nothing
      {"Day", {}, "  Day ", {false, false, true, false, false}},  // nor the same name
      {"Day", {3}, "day", {true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    App app;
    app.selected_group = c.group;
    app.selected_shots = c.selection;
    app.group_name_input = c.input;
    EXPECT_EQ(group_controls(app), c.controls) << c.group.value_or("-") << " '" << c.input << "'";
  }
}

TEST(GroupsSetsView, SetMemberLists) {
  using Lists = std::vector<std::vector<std::uint64_t>>;
  const std::vector<std::uint8_t> none(5, 0);
  EXPECT_EQ(set_member_lists({0, 1, 0}, 5, none), std::nullopt);  // fewer set ids than shots
  EXPECT_EQ(set_member_lists({}, 0, {}), Lists{});
  EXPECT_EQ(set_member_lists({1, 0, 1, 3, 0}, 5, none), (Lists{{1, 4}, {0, 2}, {}, {3}}));
  // Grouped shots never reach the sets; a set left empty keeps its place.
  EXPECT_EQ(set_member_lists({1, 0, 1, 3, 0}, 5, {0, 0, 1, 1, 0}), (Lists{{1, 4}, {0}, {}, {}}));
  // A set id at or beyond the shot count allocates nothing for the ids below it.
  EXPECT_EQ(set_member_lists({0, 1'000'000'000, 1}, 3, std::vector<std::uint8_t>(3, 0)), (Lists{{0}, {2}}));
}

struct GroupsPanel : GroupsSetsFixture {};

// A raw 4 x 4 picture.
SharedBytes picture() { return SharedBytes(std::vector<std::uint8_t>(4 * 4 * 3, 40)); }

// Stored timeline 9, "Cut B", of three shots; its "Night" holds `night`, each with a picture.
TimelineSlot stored_timeline(const std::vector<std::uint64_t>& night, std::optional<std::uint32_t> width = std::nullopt,
                             std::optional<std::uint32_t> height = std::nullopt) {
  TimelineSlot slot;
  slot.id = 9;
  slot.name = "Cut B";
  slot.edl = test::edl_of(3, width, height);
  slot.color_groups = {{"Night", night, night.size()}};
  slot.thumb_width = 4;
  slot.thumb_height = 4;
  slot.thumb_pixels.assign(3, SharedBytes());
  slot.thumb_pngs.assign(3, SharedBytes());
  slot.thumb_textures.assign(3, std::nullopt);
  for (const std::uint64_t shot : night) slot.thumb_pixels[shot] = picture();
  return slot;
}

TEST_F(GroupsPanel, DrawsTheViewFrameGroupsAndCounts) {
  app.selected_shots = {0, 3};
  frames(2);
  const std::string shown = texts();
  for (const char* expected : {"Resolve Groups and Perceptual Sets", "Selected clips: 2", "[ Clear selected clips ]",
                               "[ Refresh ]", "[ Clear Resolve selection ]", "[ Assign selected -> Resolve ]",
                               "[ Remove selected ]", "[ Delete Resolve group ]", "Resolve group name",
                               "[ Create + assign ]", "[ Rename ]", "Day", "(1 clips)", "Clips", "Night",
                               "(3 in timeline, 0 shown)", "No matching clips in imported EDL"}) {
    EXPECT_NE(shown.find(expected), std::string::npos) << expected << "\n" << shown;
  }
  // Each panel's heading, beside the view's title that holds both.
  EXPECT_EQ(test::occurrences(shown, "Resolve Groups"), 2u) << shown;
  EXPECT_EQ(test::occurrences(shown, "Perceptual Sets"), 2u) << shown;
  // The left panel has its share of the view's width.
  const float view = test::window_named("Groups test")->ContentRegionRect.GetWidth();
  EXPECT_NEAR(test::window_named(kPanel)->Size.x, groups_panel_width(view), 1.0f);
}

TEST_F(GroupsPanel, EmptyGroupAndNoGroups) {
  app.color_groups = {{"Unused", {}, 0}};
  app.resolve_group_names = {"Unused"};
  frames(2);
  std::string shown = texts();
  EXPECT_NE(shown.find("(0 clips)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("No clips in this Resolve group"), std::string::npos) << shown;
  app.resolve_group_names.clear();
  shown = texts();
  EXPECT_NE(shown.find("No Resolve groups loaded"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Unused"), std::string::npos) << shown;
}

TEST_F(GroupsPanel, ClickingANameSelectsTheGroupAndASecondClickKeepsIt) {
  frames(2);
  ASSERT_NO_FATAL_FAILURE(press(widget_id(kList, {1}, "##group_name")));
  EXPECT_EQ(app.selected_group, "Night");
  ASSERT_NO_FATAL_FAILURE(press(widget_id(kList, {1}, "##group_name")));
  EXPECT_EQ(app.selected_group, "Night");
  ASSERT_NO_FATAL_FAILURE(press(widget_id(kPanel, {}, "Clear Resolve selection")));
  EXPECT_EQ(app.selected_group, std::nullopt);
}

TEST_F(GroupsPanel, AssignRemoveAndDeleteActOnTheSelectedGroupAndClips) {
  frames(2);
  // Nothing selected: the buttons are drawn disabled and call nothing.
  ASSERT_NO_FATAL_FAILURE(press(widget_id(kPanel, {}, "Assign selected -> Resolve")));
  ASSERT_NO_FATAL_FAILURE(press(widget_id(kPanel, {}, "Remove selected")));
  ASSERT_NO_FATAL_FAILURE(press(widget_id(kPanel, {}, "Delete Resolve group")));
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(app.group_to_delete, std::nullopt);

  app.selected_group = "Day";
  app.selected_shots = {4, 2};
  ASSERT_NO_FATAL_FAILURE(press(widget_id(kPanel, {}, "Assign selected -> Resolve")));
  EXPECT_EQ(calls(), std::vector<std::string>{"assign_resolve_group_to_selection Day 2 4"});
  EXPECT_TRUE(app.selected_shots.empty());

  app.selected_shots = {5};
  ASSERT_NO_FATAL_FAILURE(press(widget_id(kPanel, {}, "Remove selected")));
  EXPECT_EQ(calls().back(), "assign_resolve_group_to_selection (none) 5");
  EXPECT_TRUE(app.selected_shots.empty());

  ASSERT_NO_FATAL_FAILURE(press(widget_id(kPanel, {}, "Delete Resolve group")));
  EXPECT_EQ(app.group_to_delete, "Day");
  EXPECT_EQ(calls().size(), 2u);  // the dialog deletes, not the button
}

TEST_F(GroupsPanel, CreateAndAssignAddsTheTrimmedNameOnceAndSelectsIt) {
  frames(2);
  app.group_name_input = "  Dusk ";
  ASSERT_NO_FATAL_FAILURE(press(widget_id(kPanel, {}, "Create + assign")));  // no clips selected: disabled
  EXPECT_TRUE(calls().empty());

  app.selected_shots = {0};
  ASSERT_NO_FATAL_FAILURE(press(widget_id(kPanel, {}, "Create + assign")));
  EXPECT_EQ(calls(), std::vector<std::string>{"assign_resolve_group_to_selection Dusk 0"});
  EXPECT_EQ(app.resolve_group_names, (std::vector<std::string>{"Day", "Dusk", "Night"}));
  EXPECT_EQ(app.selected_group, "Dusk");
  EXPECT_TRUE(app.group_name_input.empty());
  EXPECT_TRUE(app.selected_shots.empty());

  app.group_name_input = "Night";
  app.selected_shots = {3};
  ASSERT_NO_FATAL_FAILURE(press(widget_id(kPanel, {}, "Create + assign")));
  EXPECT_EQ(app.resolve_group_names, (std::vector<std::string>{"Day", "Dusk", "Night"}));
  EXPECT_EQ(app.selected_group, "Night");
}

TEST_F(GroupsPanel, RenameNeedsANewNonBlankName) {
  app.selected_group = "Day";
  frames(2);
  for (const char* input : {"", "   ", "Day", " Day  "}) {
    app.group_name_input = input;
    ASSERT_NO_FATAL_FAILURE(press(widget_id(kPanel, {}, "Rename")));
    EXPECT_EQ(app.group_name_input, input);
  }
  EXPECT_TRUE(calls().empty());
  app.group_name_input = "  Dawn ";
  ASSERT_NO_FATAL_FAILURE(press(widget_id(kPanel, {}, "Rename")));
  EXPECT_EQ(calls(), std::vector<std::string>{"rename_resolve_group Day -> Dawn"});
  EXPECT_TRUE(app.group_name_input.empty());
}

TEST_F(GroupsPanel, TilesToggleTheirShotAndCarryTheSelectionOutline) {
  app.color_groups = {{"Day", {1, 4}, 2}};
  app.resolve_group_names = {"Day"};
  app.selected_shots = {4};
  frames(2);
  EXPECT_EQ(test::images_of(kList, 101), 1);
  EXPECT_EQ(test::images_of(kList, 104), 1);
  EXPECT_EQ(test::outlines_in(kList), 1);
  ASSERT_NO_FATAL_FAILURE(press(widget_id(kList, {0, 0}, "##tile")));
  EXPECT_EQ(actions, ViewActions{ToggleSelection{1}});
}

TEST_F(GroupsPanel, NamesWithFormatsAndIdMarksAreShownAsTypedEachInItsOwnSection) {
  app.color_groups = {{"A##x", {0}, 1}, {"A##y", {2}, 1}, {"%s%n%d", {4}, 1}, {"B###same", {3}, 1}, {"C###same", {5}, 1}};
  app.resolve_group_names = {"%s%n%d", "A##x", "A##y", "B###same", "C###same"};
  frames(2);
  const std::string shown = texts();
  for (const char* name : {"A##x", "A##y", "%s%n%d", "B###same", "C###same"}) {
    EXPECT_NE(shown.find(name), std::string::npos) << name << "\n" << shown;
  }
  for (std::uint64_t shot : {0, 2, 3, 4, 5}) EXPECT_EQ(test::images_of(kList, 100 + shot), 1) << shot;

  // Closing one section leaves the others open, also those whose names ImGui would read as
  // one ID.
  const ImGuiID section = ImHashData("resolve_group_B###same_clips", 28, test::window_named(kList)->ID);
  ASSERT_NO_FATAL_FAILURE(press(section));
  EXPECT_EQ(test::images_of(kList, 103), 0);
  for (std::uint64_t shot : {0, 2, 4, 5}) EXPECT_EQ(test::images_of(kList, 100 + shot), 1) << shot;

  // The state goes with the name: a group listed before it moves it down, and it stays closed
  // while the group now in its old place stays open.
  app.color_groups.insert(app.color_groups.begin(), {"0 first", {1}, 1});
  frames(2);
  EXPECT_EQ(test::images_of(kList, 101), 1);
  EXPECT_EQ(test::images_of(kList, 103), 0);
  EXPECT_EQ(test::images_of(kList, 104), 1);
}

// A group with no clip in the working timeline shows its Primary clips; a click on one selects
// the nearest working shot linked to it, or nothing when none is.
TEST_F(GroupsPanel, PrimaryClipsStandForTheirNearestLinkedWorkingShot) {
  app.color_groups = {{"Night", {}, 3}};
  app.resolve_group_names = {"Night"};
  app.primary_name = "Cut A";
  app.primary_edl = test::edl_of(4, 1920, 1080);
  app.primary_slot_id = 7;
  app.current_slot_id = 8;
  TimelineSlot primary;
  primary.id = 7;
  primary.name = "Cut A";
  primary.color_groups = {{"Night", {0, 2}, 2}};
  app.timeline_slots.push_back(primary);
  app.primary_hash_pairs = {test::flat_hash(0xFF), std::nullopt, test::flat_hash(0x00), std::nullopt};
  app.primary_thumb_width = 16;
  app.primary_thumb_height = 9;
  app.primary_thumb_pixels.assign(4, SharedBytes());
  app.primary_thumb_pngs.assign(4, SharedBytes());
  app.primary_thumb_textures.assign(4, std::nullopt);
  for (std::size_t p : {0, 2}) app.primary_thumb_pixels[p] = SharedBytes(std::vector<std::uint8_t>(16 * 9 * 3, 40));
  // Working shots 2 and 3 (hashes 0xFF) and 5 are linked to Primary shot 0; none to Primary 2.
  app.manual_links.assign(6, std::nullopt);
  app.manual_links[5] = 0;
  app.manual_links[3] = 0;
  app.auto_matches.assign(6, std::nullopt);
  app.auto_matches[2] = 0;
  app.no_link_marks.assign(6, false);
  app.no_link_marks[2] = true;  // no link, whatever it matched

  frames(2);
  const std::string shown = texts();
  EXPECT_NE(shown.find("(primary 2 clips)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Primary: Cut A"), std::string::npos) << shown;
  // Both Primary pictures were made into textures on the spot, in this view.
  EXPECT_TRUE(app.primary_thumb_textures[0] && app.primary_thumb_textures[2]);

  ASSERT_NO_FATAL_FAILURE(press(widget_id(kList, {0, 0}, "##tile")));
  EXPECT_EQ(actions, ViewActions{ToggleSelection{3}});  // 3 and 5 linked; 3 is nearer
  actions.clear();
  ASSERT_NO_FATAL_FAILURE(press(widget_id(kList, {0, 1}, "##tile")));
  EXPECT_TRUE(actions.empty());

  app.primary_name.reset();
  const std::string unnamed = texts();
  EXPECT_EQ(unnamed.find("Primary: "), std::string::npos) << unnamed;
  EXPECT_NE(unnamed.find("Primary"), std::string::npos) << unnamed;
}

// A group whose clips are only in a stored timeline shows that timeline's pictures at its
// aspect, named in the count and the badge; a click on one selects the working shot linked to
// its Primary shot, or nothing when none is.
TEST_F(GroupsPanel, StoredTimelineClipsStandForTheirLinkedWorkingShot) {
  app.color_groups = {{"Night", {}, 3}};
  app.resolve_group_names = {"Night"};
  app.primary_name = "Cut A";
  app.primary_slot_id = 7;
  app.current_slot_id = 8;
  app.timeline_slots.push_back(stored_timeline({1, 2}, 1000, 1000));  // square, unlike the working timeline
  // Its shot 1 is Primary shot 0, to which working shot 3 is linked; its shot 2 has no Primary.
  app.link_tables[{9, 7}] = {ShotLink{}, ShotLink{0, {0}, false}, ShotLink{}};
  app.manual_links.assign(6, std::nullopt);
  app.manual_links[3] = 0;

  frames(2);
  const std::string shown = texts();
  EXPECT_NE(shown.find("(Cut B 2 clips)"), std::string::npos) << shown;
  EXPECT_EQ(test::occurrences(shown, "Cut B"), 2u) << shown;  // the count text and the badge
  EXPECT_EQ(shown.find("Primary"), std::string::npos) << shown;
  // Both pictures were made into textures on the spot and drawn in square tiles.
  const TextureList& textures = app.timeline_slots[0].thumb_textures;
  ASSERT_TRUE(textures[1] && textures[2]);
  EXPECT_FALSE(textures[0]);
  // (The first texture made has the font atlas's id, so the second is measured.)
  const ImRect image = test::image_rect(kList, textures[2]->id);
  const GroupTileGrid grid =
      group_tile_grid(test::window_named(kList)->ContentRegionRect.GetWidth() - ImGui::GetStyle().IndentSpacing);
  EXPECT_NEAR(image.GetHeight(), grid.tile_width, 2.0f);

  ASSERT_NO_FATAL_FAILURE(press(widget_id(kList, {0, 0}, "##tile")));
  EXPECT_EQ(actions, ViewActions{ToggleSelection{3}});
  actions.clear();
  ASSERT_NO_FATAL_FAILURE(press(widget_id(kList, {0, 1}, "##tile")));
  EXPECT_TRUE(actions.empty());
}

// A feature film's groups: only the groups in view are drawn, and the scroll range covers all.
TEST_F(GroupsPanel, OnlyGroupsInViewAreDrawn) {
  test::give_working_timeline(app, 3000);
  app.set_ids.assign(3000, 0);
  app.color_groups.clear();
  app.resolve_group_names.clear();
  for (std::uint64_t g = 0; g < 100; ++g) {
    ColorGroupMembers group{"Group " + std::to_string(1000 + g), {}, 30};
    for (std::uint64_t i = 0; i < 30; ++i) group.members.push_back(g * 30 + i);
    app.color_groups.push_back(group);
    app.resolve_group_names.push_back(group.name);
  }
  for (auto& t : app.thumb_textures) t = TextureHandle{9, 160, 90, nullptr};
  frames(3);  // the scroll range is the previous frame's content
  ImGuiWindow* list = test::window_named(kList);
  const int drawn = test::images_of(kList, 9);
  EXPECT_GT(drawn, 0);
  EXPECT_LT(drawn, 200);  // a screenful, not 3,000
  const GroupTileGrid grid = group_tile_grid(list->ContentRegionRect.GetWidth() - ImGui::GetStyle().IndentSpacing);
  const float rows_per_group = std::ceil(30.0f / static_cast<float>(grid.columns));
  EXPECT_GT(list->ContentSize.y, 100.0f * rows_per_group * grid.tile_width * 0.5625f);

  // Scrolled to the end, the last group is drawn.
  list->ScrollTarget.y = list->ContentSize.y;
  list->ScrollTargetCenterRatio.y = 0.0f;
  frames(1);
  EXPECT_GT(test::images_of(kList, 9), 0);
  EXPECT_NE(texts().find("Group 1099"), std::string::npos);
}


// ---- the derived data kept between frames

// Members by group as names and member lists, so data kept and data derived afresh compare.
std::vector<std::pair<std::string, std::vector<std::uint64_t>>> members_of(const GroupsSetsData& data) {
  std::vector<std::pair<std::string, std::vector<std::uint64_t>>> out;
  for (const auto& [name, members] : data.members_by_group) out.emplace_back(name, std::vector(members.begin(), members.end()));
  return out;
}

void expect_same_data(const GroupsSetsData& kept, const GroupsSetsData& fresh, const std::string& label) {
  EXPECT_EQ(kept.overview, fresh.overview) << label;
  EXPECT_EQ(members_of(kept), members_of(fresh)) << label;
  EXPECT_EQ(kept.grouped, fresh.grouped) << label;
  EXPECT_EQ(kept.secondaries, fresh.secondaries) << label;
  EXPECT_EQ(kept.set_members, fresh.set_members) << label;
  EXPECT_EQ(kept.located, fresh.located) << label;
}

// Working shots 2 and 3 matched to Primary shot 0, shot 4 linked by hand to Primary shot 1.
struct KeptData : GroupsSetsFixture {
  KeptData() {
    app.auto_matches = {std::nullopt, std::nullopt, 0, 0, std::nullopt, std::nullopt};
    app.manual_links = {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1, std::nullopt};
    app.no_link_marks.assign(6, false);
  }
  std::uint64_t shots() const { return app.current_edl->events.size(); }
  GroupsSetsData fresh() { return derive_groups_sets(app, shots(), f.ui.actions); }
};

// Frames after the first derive nothing while nothing they derive from changes.
TEST_F(KeptData, FramesAfterTheFirstDeriveNothingAgain) {
  frames(2);
  const int overviews = f.recorded.overview_calls;
  const int secondaries = f.recorded.secondaries_calls;
  const int located = f.recorded.locate_calls;
  EXPECT_GE(overviews, 1);
  EXPECT_GE(secondaries, 1);
  EXPECT_GE(located, 1);  // "Night" has no working clip
  frames(10);
  EXPECT_EQ(f.recorded.overview_calls, overviews);
  EXPECT_EQ(f.recorded.secondaries_calls, secondaries);
  EXPECT_EQ(f.recorded.locate_calls, located);
  // A pending compare recomputation is looked up every frame: the look-up runs it.
  app.compare_dirty = true;
  frames(3);
  EXPECT_EQ(f.recorded.secondaries_calls, secondaries + 3);
  EXPECT_EQ(f.recorded.overview_calls, overviews);
}

// A change to any input, made in place or by replacing the list, is seen by the next frame.
// Each case changes the App as the one before it left it.
TEST_F(KeptData, EveryInputChangeIsSeenOnTheNextFrame) {
  struct Case {
    const char* what;
    std::function<void(App&)> change;
  };
  const std::vector<Case> cases{
      {"a member joins a group in place", [](App& a) { a.color_groups[0].members.push_back(0); }},
      {"a group is renamed in place", [](App& a) { a.color_groups[0].name = "Dawn"; }},
      {"a group's clip count changes", [](App& a) { a.color_groups[1].item_count = 5; }},
      {"the groups are replaced", [](App& a) { a.color_groups = {{"Dusk", {2, 3}, 2}}; }},
      {"a group only in the all-timelines list",
       [](App& a) { a.color_groups_all = {{"Day", {1}, 1}, {"Aube", {5}, 1}}; }},
      {"a set id changes in place", [](App& a) { a.set_ids[4] = 0; }},
      {"the set ids no longer cover every shot", [](App& a) { a.set_ids.pop_back(); }},
      {"a manual link", [](App& a) { a.manual_links[0] = 1; }},
      {"an automatic match", [](App& a) { a.auto_matches[5] = 1; }},
      {"a no-link mark", [](App& a) { a.no_link_marks[2] = true; }},
      {"the timeline gets shorter", [](App& a) { a.current_edl->events.pop_back(); }},
      {"the links are cleared",
       [](App& a) {
         a.manual_links.clear();
         a.auto_matches.clear();
       }},
      {"a group with no working clip", [](App& a) { a.color_groups.push_back({"Night", {}, 3}); }},
      {"a stored timeline has its clips", [](App& a) { a.timeline_slots.push_back(stored_timeline({0, 1})); }},
      {"the stored timeline is renamed", [](App& a) { a.timeline_slots[0].name = "Cut C"; }},
      {"the stored timeline's group changes in place",
       [](App& a) { a.timeline_slots[0].color_groups[0].members.push_back(2); }},
      {"the stored timeline's pictures are dropped", [](App& a) { a.timeline_slots[0].thumb_pixels.clear(); }},
      {"the stored timeline is named the Primary, whose pictures are in",
       [](App& a) {
         a.primary_slot_id = 9;
         a.primary_name = "Cut C";
         a.primary_thumb_pixels.assign(3, SharedBytes());
         a.primary_thumb_pixels[0] = picture();
       }},
      {"the Primary is named otherwise", [](App& a) { a.primary_name = "Cut D"; }},
      {"the Primary's picture is dropped in place", [](App& a) { a.primary_thumb_pixels[0] = SharedBytes(); }},
      {"the Primary's picture arrives as a PNG", [](App& a) { a.primary_thumb_pngs.assign(1, picture()); }},
      {"the working timeline has the Primary's slot id", [](App& a) { a.current_slot_id = 9; }},
  };
  frames(2);
  for (const Case& c : cases) {
    const GroupsSetsData before = fresh();
    c.change(app);
    frames(1);
    const GroupsSetsData after = fresh();
    ASSERT_TRUE(app.groups_sets_memo) << c.what;
    expect_same_data(app.groups_sets_memo->data, after, c.what);
    // The change reaches what is derived, so a list kept too long would show.
    const bool differs = before.overview != after.overview || members_of(before) != members_of(after) ||
                         before.secondaries != after.secondaries || before.set_members != after.set_members ||
                         before.located != after.located;
    EXPECT_TRUE(differs) << c.what;
  }
}

// What the change shows: the group's new member leaves its set, and the count text follows.
TEST_F(KeptData, AMemberAddedInPlaceShowsInBothPanels) {
  frames(2);
  std::string shown = texts();
  EXPECT_NE(shown.find("Set 1 \xe2\x80\x94 1 clips"), std::string::npos) << shown;
  EXPECT_NE(shown.find("(1 clips)"), std::string::npos) << shown;
  app.color_groups[0].members.push_back(0);  // no revision raised
  shown = texts();
  EXPECT_EQ(shown.find("Set 1 \xe2\x80\x94"), std::string::npos) << shown;
  EXPECT_NE(shown.find("(1 in timeline, 2 shown)"), std::string::npos) << shown;
  EXPECT_EQ(test::images_of(kList, 100), 1);
}

// A renamed group's section is its new name's: open, though the old name's was closed.
TEST_F(KeptData, ARenamedGroupHasItsNewNamesSection) {
  frames(2);
  ASSERT_NO_FATAL_FAILURE(press(ImHashData("resolve_group_Day_clips", 23, test::window_named(kList)->ID)));
  EXPECT_EQ(test::images_of(kList, 101), 0);
  app.color_groups[0].name = "Dawn";
  frames(2);
  EXPECT_EQ(test::images_of(kList, 101), 1);
}

}  // namespace
}  // namespace corvane
