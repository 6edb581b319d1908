#include "app/ui/views/perceptual_sets.h"

#include <gtest/gtest.h>

#include "app/actions/resolve/group_matching.h"
#include "groups_sets_fixture.h"

namespace corvane {
namespace {

using test::GroupsSetsFixture;
using test::widget_id;

constexpr const char* kPanel = "##perceptual_sets_panel";
constexpr const char* kList = "##sets_list";
constexpr const char* kLightbox = "##sets_lightbox";

TEST(PerceptualSets, UpdateSelectionSet) {
  using Shots = std::vector<std::uint64_t>;
  struct Case {
    std::set<std::uint64_t> before;
    Shots shots;
    bool shift;
    std::set<std::uint64_t> after;
  };
  const Case cases[] = {
      {{1, 7}, {2, 3}, false, {2, 3}},        // replaces
      {{1, 7}, {}, false, {}},                // an empty set of shots still replaces
      {{1, 7}, {2, 3}, true, {1, 2, 3, 7}},   // adds
      {{1, 2, 7}, {2, 3}, true, {1, 2, 3, 7}},  // some missing: all join
      {{1, 2, 3, 7}, {2, 3}, true, {1, 7}},   // all there: exactly those leave
      {{1, 7}, {}, true, {1, 7}},             // nothing to add or remove
  };
  for (const Case& c : cases) {
    std::set<std::uint64_t> selection = c.before;
    update_selection_set(selection, c.shots, c.shift);
    EXPECT_EQ(selection, c.after);
  }
}

TEST(PerceptualSets, DisplayOrder) {
  using Lists = std::vector<std::vector<std::uint64_t>>;
  const Lists members{{0}, {1, 2}, {}, {3}};
  const Lists suggested_3{{}, {}, {}, {0}};
  EXPECT_EQ(set_display_order(members, suggested_3, true), (std::vector<std::uint64_t>{3, 0, 1}));
  EXPECT_EQ(set_display_order(members, suggested_3, false), (std::vector<std::uint64_t>{0, 1, 3}));
  EXPECT_EQ(set_display_order(members, Lists(4), true), (std::vector<std::uint64_t>{0, 1, 3}));
  // An empty set is not shown, suggested or not; each part keeps ascending order.
  EXPECT_EQ(set_display_order(members, Lists{{}, {2}, {1}, {0}}, true), (std::vector<std::uint64_t>{1, 3, 0}));
}

TEST(PerceptualSets, Titles) {
  EXPECT_EQ(set_title(3, 2), "Set 4 \xe2\x80\x94 2 clips");
  EXPECT_EQ(set_title(0, 1), "Set 1 \xe2\x80\x94 1 clips");
}

TEST(PerceptualSets, ListAndLightboxGeometry) {
  EXPECT_EQ(set_tile_grid(500, 0.5f), (TileGrid{3, 161, 80.5f}));
  EXPECT_EQ(set_tile_grid(100, 0.5f), (TileGrid{1, 160, 80}));
  struct Case {
    float available;
    LightboxGrid grid;
  };
  const Case cases[] = {
      {1000, {3, 328, {2, 160, 80}}},
      {900, {2, 446, {2, 219, 109.5f}}},
      {600, {1, 600, {3, 194, 97}}},
      {300, {1, 328, {2, 160, 80}}},  // a card is never narrower than 328
      {-1, {1, 328, {2, 160, 80}}},
  };
  for (const Case& c : cases) EXPECT_EQ(lightbox_grid(c.available, 0.5f), c.grid) << c.available;
}

// Sets 0 = {0, 1}, 1 = {2, 3}, 2 = {4, 5}; "Day" holds shot 1, so set 0 shows shot 0 alone.
// Set 2 looks like "Day" (its hashes 1 bit per byte away: distance 16), the others do not.
struct SetsPanel : GroupsSetsFixture {
  SetsPanel() {
    app.hash_pairs = {test::flat_hash(0xFF), test::flat_hash(0x00), test::flat_hash(0xFF),
                      test::flat_hash(0xFF), test::flat_hash(0x01), test::flat_hash(0x01)};
  }
  ImGuiID title(std::uint64_t set) { return widget_id(kList, {static_cast<int>(set)}, "##set_title"); }
  ImGuiID suggestion(std::uint64_t set, int button = 0) {
    return widget_id(kList, {static_cast<int>(set), button}, "##suggestion");
  }
  // Where each "Set {k} —" title is in the drawn texts.
  std::size_t at(const std::string& shown, int k) { return shown.find("Set " + std::to_string(k) + " \xe2\x80\x94"); }
};

TEST_F(SetsPanel, BeforeClusteringOnlyTheHelpIsShown) {
  app.set_ids = {0, 0, 1};
  frames(2);
  const std::string shown = texts();
  EXPECT_EQ(test::occurrences(shown, "Perceptual Sets"), 2u) << shown;  // the view's title and the panel's heading
  EXPECT_NE(shown.find("Click a set title to select it. Shift-click to add or remove sets."), std::string::npos);
  EXPECT_NE(shown.find("Cluster shots first to see perceptual sets."), std::string::npos);
  EXPECT_EQ(shown.find("Allow suggestions"), std::string::npos);
  EXPECT_EQ(f.recorded.match_calls, 0);
  // The groups panel works all the same.
  EXPECT_NE(shown.find("(1 clips)"), std::string::npos);
}

TEST_F(SetsPanel, SetsShowTheirUngroupedClipsAndKeepTheirNumbers) {
  frames(2);
  std::string shown = texts();
  EXPECT_NE(shown.find("Set 1 \xe2\x80\x94 1 clips"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Set 2 \xe2\x80\x94 2 clips"), std::string::npos) << shown;
  EXPECT_EQ(test::images_of(kList, 101), 0);  // grouped: only in "Day"
  EXPECT_EQ(test::images_of(kList, 100), 1);

  app.color_groups[0].members = {0, 1};
  app.sets_revision += 1;
  shown = texts();
  EXPECT_EQ(at(shown, 1), std::string::npos) << shown;
  EXPECT_NE(shown.find("Set 2 \xe2\x80\x94 2 clips"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Set 3 \xe2\x80\x94 2 clips"), std::string::npos) << shown;
}

TEST_F(SetsPanel, TitleClicksReplaceAddAndRemove) {
  app.selected_shots = {5};
  frames(2);
  ASSERT_NO_FATAL_FAILURE(press(title(1)));
  EXPECT_EQ(app.selected_shots, (std::set<std::uint64_t>{2, 3}));
  ASSERT_NO_FATAL_FAILURE(press(title(0), true));
  EXPECT_EQ(app.selected_shots, (std::set<std::uint64_t>{0, 2, 3}));
  ASSERT_NO_FATAL_FAILURE(press(title(1), true));
  EXPECT_EQ(app.selected_shots, (std::set<std::uint64_t>{0}));
  EXPECT_TRUE(actions.empty());
}

TEST_F(SetsPanel, TilesDrawnAfterATitleClickSeeItInTheSameFrame) {
  app.allow_group_suggestions = false;  // set 2 first would put it before the others
  frames(2);
  f.harness.press(title(1));
  frames(1);  // the frame of the click
  EXPECT_EQ(app.selected_shots, (std::set<std::uint64_t>{2, 3}));
  EXPECT_EQ(test::outlines_in(kList), 2);
}

TEST_F(SetsPanel, TileClicksToggleAndSecondaryClicksAssign) {
  app.allow_group_suggestions = false;
  frames(2);
  // The first set listed is set 0 with shot 0: its tile sits below the one-line title.
  ImGuiWindow* list = test::window_named(kList);
  const TileGrid grid = set_tile_grid(list->ContentRegionRect.GetWidth(), aspect());
  const ImVec2 tile(list->ContentRegionRect.Min.x + grid.tile_width / 2,
                    list->ContentRegionRect.Min.y + ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y +
                        grid.tile_height / 2);
  f.harness.click(tile, 0, drawer());
  EXPECT_EQ(actions, ViewActions{ToggleSelection{0}});
  actions.clear();
  f.harness.click(tile, 1, drawer());
  EXPECT_EQ(actions, ViewActions{AssignToSet{0}});
}

TEST_F(SetsPanel, SuggestionButtonsAssignTheSetsShownClipsAndClearTheSelection) {
  app.selected_shots = {0, 3};
  frames(2);
  ASSERT_NO_FATAL_FAILURE(press(suggestion(0)));  // set 0 has no suggestion
  EXPECT_TRUE(calls().empty());
  ASSERT_NO_FATAL_FAILURE(press(suggestion(2)));
  EXPECT_EQ(calls(), std::vector<std::string>{"assign_resolve_group Day 4 5"});
  EXPECT_TRUE(app.selected_shots.empty());
}

TEST_F(SetsPanel, SuggestedSetsComeFirstWhileTheBoxIsTicked) {
  frames(2);
  std::string shown = texts();
  EXPECT_LT(at(shown, 3), at(shown, 1)) << shown;
  EXPECT_LT(at(shown, 1), at(shown, 2)) << shown;
  ASSERT_NO_FATAL_FAILURE(press(widget_id(kPanel, {}, "Suggestions first")));
  EXPECT_FALSE(app.suggestions_first);
  shown = texts();
  EXPECT_LT(at(shown, 1), at(shown, 2)) << shown;
  EXPECT_LT(at(shown, 2), at(shown, 3)) << shown;
}

TEST_F(SetsPanel, AllowSuggestionsSwitchesButtonsAndTheOrderOption) {
  frames(2);
  const std::uint64_t revision = app.sets_revision;
  ASSERT_NO_FATAL_FAILURE(press(widget_id(kPanel, {}, "Allow suggestions")));
  EXPECT_FALSE(app.allow_group_suggestions);
  EXPECT_EQ(app.sets_revision, revision + 1);
  EXPECT_TRUE(calls().empty());  // switching off reads nothing from Resolve
  frames(1);
  ASSERT_NO_FATAL_FAILURE(press(suggestion(2)));
  EXPECT_TRUE(calls().empty());  // no buttons
  ASSERT_NO_FATAL_FAILURE(press(widget_id(kPanel, {}, "Suggestions first")));
  EXPECT_TRUE(app.suggestions_first);  // disabled
  const std::string shown = texts();
  EXPECT_LT(at(shown, 1), at(shown, 3)) << shown;

  ASSERT_NO_FATAL_FAILURE(press(widget_id(kPanel, {}, "Allow suggestions")));
  EXPECT_TRUE(app.allow_group_suggestions);
  EXPECT_EQ(app.sets_revision, revision + 2);
  EXPECT_EQ(calls(), std::vector<std::string>{"sync_resolve_groups"});
  frames(1);
  ASSERT_NO_FATAL_FAILURE(press(suggestion(2)));
  EXPECT_EQ(calls().back(), "assign_resolve_group Day 4 5");
}

// The suggestions are asked for once per frame and computed once: until the sets change, the
// frames are served from the App's cache, whatever it holds.
TEST_F(SetsPanel, SuggestionsAreComputedOnceAcrossFrames) {
  frames(2);
  EXPECT_EQ(app.group_set_matches, (std::vector<std::vector<std::uint64_t>>{{}, {}, {0}}));
  const int before = f.recorded.match_calls;
  app.group_set_matches[0] = {0};  // what a recomputation would drop
  frames(10);
  EXPECT_EQ(f.recorded.match_calls, before + 10);
  ASSERT_NO_FATAL_FAILURE(press(suggestion(0)));
  EXPECT_EQ(calls(), std::vector<std::string>{"assign_resolve_group Day 0"});

  app.sets_revision += 1;
  frames(1);
  EXPECT_EQ(app.group_set_matches, (std::vector<std::vector<std::uint64_t>>{{}, {}, {0}}));
}

// A re-sync that sorts a new group in before the suggested one: the button still names, and
// assigns, the suggested group.
TEST_F(SetsPanel, AReSyncThatShiftsTheOverviewKeepsTheSuggestedGroup) {
  app.color_groups_all = app.color_groups;  // both lists: the overview is sorted by name
  frames(2);
  EXPECT_EQ(app.group_set_matches[2], std::vector<std::uint64_t>{0});

  auto [sender, receiver] = make_channel<GroupSyncMessage>();
  app.group_sync_rx = std::move(receiver);
  app.group_sync_target = JobTarget{app.current_slot_id, app.shot_count};
  const std::vector<ColorGroupMembers> groups{{"Aube", {3}, 1}, {"Day", {1}, 1}, {"Night", {}, 3}};
  ASSERT_TRUE(sender.send(ResolveGroupSnapshot{{"Aube", "Day", "Night"}, groups, groups, std::nullopt, std::nullopt}));
  take_group_sync_result(app, f.window);
  ASSERT_EQ(app.color_groups.size(), 3u);

  frames(2);
  ASSERT_NO_FATAL_FAILURE(press(suggestion(2)));
  EXPECT_EQ(calls(), std::vector<std::string>{"assign_resolve_group Day 4 5"});
}

TEST_F(SetsPanel, LightboxCardsSitSideBySide) {
  app.sets_display = SetsDisplay::Lightbox;
  app.allow_group_suggestions = false;
  size = ImVec2(1600, 900);
  frames(2);
  EXPECT_EQ(test::window_named(kList), nullptr);
  ImGuiWindow* box = test::window_named(kLightbox);
  ASSERT_NE(box, nullptr);
  const LightboxGrid grid = lightbox_grid(box->ContentRegionRect.GetWidth(), aspect());
  ASSERT_GE(grid.columns, 2u);
  // Shot 0 opens the first card, shot 2 the second, a card width and a gap to the right.
  auto image_left = [](std::uint64_t texture) { return test::image_rect(kLightbox, texture).Min.x; };
  const float first = image_left(100);
  EXPECT_NEAR(image_left(102) - first, grid.card_width + 8.0f, 0.5f);
  EXPECT_NEAR(image_left(103) - image_left(102), grid.tiles.tile_width + 8.0f, 0.5f);
  ASSERT_NO_FATAL_FAILURE(press(widget_id(kLightbox, {1}, "##set_title")));
  EXPECT_EQ(app.selected_shots, (std::set<std::uint64_t>{2, 3}));
}

// Suggestions too long for one line wrap, each onto a row of its own, and the set's tiles start
// below the last of them.
TEST_F(SetsPanel, LongSuggestionsWrapAboveTheTiles) {
  app.color_groups = {{"Day", {1}, 1},
                      {"A first group with a rather long descriptive name", {}, 0},
                      {"A second group with a rather long descriptive name", {}, 0}};
  app.resolve_group_names = {"Day", "A first group with a rather long descriptive name",
                             "A second group with a rather long descriptive name"};
  size = ImVec2(520, 900);
  frames(2);
  app.group_set_matches[2] = {0, 1, 2};  // served as they are until the sets change
  frames(1);
  // Set 2 comes first; "Day" fits after its title, the long two get a row each.
  ImGuiWindow* list = test::window_named(kList);
  ASSERT_NE(list, nullptr);
  const float line = ImGui::GetFrameHeight();
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const float tiles_top = test::image_rect(kList, 104).Min.y - list->ContentRegionRect.Min.y;
  EXPECT_NEAR(tiles_top, 3.0f * line + 3.0f * spacing, 1.0f);
  ASSERT_NO_FATAL_FAILURE(press(suggestion(2, 2)));
  EXPECT_EQ(calls(), std::vector<std::string>{"assign_resolve_group A second group with a rather long descriptive name 4 5"});
}

// A feature film's sets: only the sets in view are drawn; the scroll range covers them all.
TEST_F(SetsPanel, OnlySetsInViewAreDrawn) {
  test::give_working_timeline(app, 3000);
  app.set_ids.clear();
  for (std::uint64_t i = 0; i < 3000; ++i) app.set_ids.push_back(i / 10);
  app.hash_pairs.assign(3000, test::flat_hash(0x00));
  app.color_groups.clear();
  for (auto& t : app.thumb_textures) t = TextureHandle{9, 160, 90, nullptr};
  frames(2);
  ImGuiWindow* list = test::window_named(kList);
  const int drawn = test::images_of(kList, 9);
  EXPECT_GT(drawn, 0);
  EXPECT_LT(drawn, 100);
  const TileGrid grid = set_tile_grid(list->ContentRegionRect.GetWidth(), aspect());
  const float rows = std::ceil(10.0f / static_cast<float>(grid.columns));
  EXPECT_GT(list->ContentSize.y, 300.0f * rows * (grid.tile_height + 8.0f));
  list->ScrollTarget.y = list->ContentSize.y;
  list->ScrollTargetCenterRatio.y = 0.0f;
  frames(2);
  EXPECT_NE(texts().find("Set 300 \xe2\x80\x94 10 clips"), std::string::npos);
}

}  // namespace
}  // namespace corvane
