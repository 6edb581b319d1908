/*
 * Tests the edit list view's pure layout helpers and its drawn lightbox. edit_list_grid and
 * edit_list_aspect are checked against small tables. A fixture then draws timeline_edit_list_view
 * into a fixed 1000 by 800 window and finds its "##lightbox" child. It works out tile centres with
 * the same grid function, so that harness clicks land on chosen tiles. Later tests read the
 * lightbox's draw list for outline-coloured vertices, texture draw commands and vertex totals.
 */
#include "app/ui/views/edit_list.h"

#include <gtest/gtest.h>

#include "ui_fixtures.h"

namespace corvane {
namespace {

using test::UiFixture;

TEST(EditList, Grid) {
  struct Case {
    float width;
    TileGrid grid;
  };
  // Each tile's height is its width times the 0.5 aspect. For example, 500 points give 3 tiles of
  // 161, each 80.5 high. Widths of 100 and 160 both give one tile of 160, and 1007 points widen
  // six tiles to 161.
  const Case cases[] = {
      {100, {1, 160, 80}}, {500, {3, 161, 80.5f}}, {1000, {6, 160, 80}}, {1007, {6, 161, 80.5f}}, {160, {1, 160, 80}},
  };
  for (const Case& c : cases) EXPECT_EQ(edit_list_grid(c.width, 0.5f), c.grid) << c.width;
}

TEST(EditList, Aspect) {
  // The EDL's own frame size wins over the thumbnail size: 1080 / 1920 = 0.5625, although the
  // thumbs are 100 by 100.
  EXPECT_FLOAT_EQ(edit_list_aspect(test::edl_of(1, 1920, 1080), 100, 100), 0.5625f);
  // Without a frame size in the EDL, the thumbnail's 144 / 256 is used.
  EXPECT_FLOAT_EQ(edit_list_aspect(test::edl_of(1), 256, 144), 0.5625f);
  // A zero frame height is treated like a missing one and falls back to the thumbnail.
  EXPECT_FLOAT_EQ(edit_list_aspect(test::edl_of(1, 1920, 0), 256, 144), 0.5625f);
  // With neither size usable, the aspect is 1.
  EXPECT_FLOAT_EQ(edit_list_aspect(test::edl_of(1), 0, 0), 1.0f);
}

struct EditListTest : ::testing::Test {
  UiFixture f;
  App app;
  ViewActions last;
  ImVec2 origin;

  EditListTest() {
    test::give_working_timeline(app, 5);
    app.thumb_width = 160;
    app.thumb_height = 80;
  }
  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 800));
    ImGui::Begin("Edit list test", nullptr, ImGuiWindowFlags_NoTitleBar);
    last = timeline_edit_list_view(app, *app.current_edl, f.ui);
    ImGui::End();
  }
  std::function<void()> drawer() {
    return [this] { draw(); };
  }
  // The centre of tile i, from the lightbox's place and the grid.
  ImVec2 tile_centre(std::uint64_t i) {
    // Child windows carry their parent's path in their names, so the lightbox is found by
    // substring; if several match, the last one wins.
    ImGuiWindow* lightbox = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
      if (std::string_view(w->Name).find("##lightbox") != std::string_view::npos) lightbox = w;
    }
    // Assumes the view lays tiles out with aspect 0.5 and an 8-point gap; if the view's spacing
    // changes, these centres drift off their tiles.
    const TileGrid grid = edit_list_grid(lightbox->ContentRegionRect.GetWidth(), 0.5f);
    // For example, tile 7 in a six-column grid is column 1 of row 1.
    const float x = lightbox->ContentRegionRect.Min.x + static_cast<float>(i % grid.columns) * (grid.tile_width + 8.0f);
    const float y = lightbox->ContentRegionRect.Min.y + static_cast<float>(i / grid.columns) * (grid.tile_height + 8.0f);
    return ImVec2(x + grid.tile_width * 0.5f, y + grid.tile_height * 0.5f);
  }
  // What one click gives, collected over its frames.
  ViewActions click(std::uint64_t i, int button) {
    ViewActions seen;
    // A click spans several frames and `last` is overwritten on each draw, so every frame's
    // actions are appended here.
    f.harness.click(tile_centre(i), button, [&] {
      draw();
      seen.insert(seen.end(), last.begin(), last.end());
    });
    return seen;
  }
};

TEST_F(EditListTest, ClicksAndSecondaryClicksOnTilesWithAndWithoutPictures) {
  // Only shot 1 gets a texture; shot 4 is drawn without a picture.
  app.thumb_textures[1] = TextureHandle{7, 160, 80, nullptr};
  // Two frames first, so the lightbox exists and has a content rect before tile_centre reads it.
  f.harness.frames(2, drawer());
  EXPECT_EQ(click(1, 0), ViewActions{ToggleSelection{1}});
  EXPECT_EQ(click(4, 0), ViewActions{ToggleSelection{4}});  // no picture: still clickable
  EXPECT_EQ(click(3, 1), ViewActions{AssignToSet{3}});
}

TEST_F(EditListTest, SelectedTilesCarryAYellowOutline) {
  app.selected_shots = {2};
  f.harness.frames(2, drawer());
  ImGuiWindow* lightbox = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (std::string_view(w->Name).find("##lightbox") != std::string_view::npos) lightbox = w;
  }
  auto yellow_vertices = [&] {
    int n = 0;
    // Counts the vertices drawn in the selection outline colour.
    for (const ImDrawVert& v : lightbox->DrawList->VtxBuffer) n += v.col == kSelectedOutline ? 1 : 0;
    return n;
  };
  EXPECT_GT(yellow_vertices(), 0);
  app.selected_shots.clear();
  f.harness.frame(drawer());
  EXPECT_EQ(yellow_vertices(), 0);
}

// Only the rows in view are drawn: a feature film's edit list costs what its visible rows cost.
TEST_F(EditListTest, OnlyRowsInViewAreDrawn) {
  // Replaces the fixture's 5 shots with 3000, and every thumb below gets texture 9.
  test::give_working_timeline(app, 3000);
  for (auto& t : app.thumb_textures) t = TextureHandle{9, 160, 80, nullptr};
  f.harness.frames(2, drawer());
  ImGuiWindow* lightbox = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (std::string_view(w->Name).find("##lightbox") != std::string_view::npos) lightbox = w;
  }
  int images = 0;
  // Counts the draw commands that show texture 9.
  for (const ImDrawCmd& cmd : lightbox->DrawList->CmdBuffer) images += cmd.TextureId == reinterpret_cast<ImTextureID>(9) ? 1 : 0;
  // The 1000-point window gives six columns, so 3000 shots make 500 rows.
  const float rows = std::ceil(3000.0f / 6.0f);
  EXPECT_GT(lightbox->ContentSize.y, rows * 80.0f);  // the scroll range covers every row
  std::size_t vertices = lightbox->DrawList->VtxBuffer.Size;
  // 1440 vertices as the upper bound.
  EXPECT_LT(vertices, 60u * 6u * 4u);  // about ten rows of six tiles, not five hundred
  EXPECT_GE(images, 1);
}

}  // namespace
}  // namespace corvane
