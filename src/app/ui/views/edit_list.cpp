/*
 * Draws the Timeline Edit List lightbox and supplies the tile pieces that the Groups/Sets view
 * reuses. timeline_edit_list_view takes the tile aspect from edit_list_aspect and the column count
 * and tile size from edit_list_grid. An ImGuiListClipper then chooses the visible rows, and
 * draw_tile draws each shot of those rows through shot_tile. The view only reads the App: clicks
 * come back as ToggleSelection or AssignToSet entries in the returned list, for the caller to
 * apply.
 */
#include "app/ui/views/edit_list.h"

#include <algorithm>
#include <cmath>

#include "app/ui/thumbs/thumbs.h"
#include "app/ui/widgets.h"

namespace corvane {
namespace {

constexpr float kGap = 8.0f;
constexpr float kMinTile = 160.0f;

// The shot index goes onto the ID stack, so each tile's "##tile" id is distinct.
void draw_tile(const App& app, std::uint64_t i, const TileGrid& grid, float aspect, ViewActions& actions) {
  const TextureHandle* texture = texture_at(app.thumb_textures, i);
  ImGui::PushID(static_cast<int>(i));
  const TileResponse tile = shot_tile("##tile", texture, grid.tile_width, grid.tile_height, aspect, app.selected_shots.contains(i));
  ImGui::PopID();
  if (tile.clicked) actions.push_back(ToggleSelection{i});
  if (tile.secondary_clicked) actions.push_back(AssignToSet{i});
}

}  // namespace

float edit_list_aspect(const EdlData& edl, std::uint32_t thumb_width, std::uint32_t thumb_height) {
  std::uint32_t w = thumb_width;
  std::uint32_t h = thumb_height;
  // Example: an EDL of 1920 x 1080 gives 1080 / 1920 = 0.5625. An EDL missing either side falls
  // back to the thumbnail's own size.
  if (edl.width && edl.height && *edl.width > 0 && *edl.height > 0) {
    w = *edl.width;
    h = *edl.height;
  }
  // A zero side would divide by zero or give a flat tile, so a square tile is used instead.
  if (w == 0 || h == 0) return 1.0f;
  return static_cast<float>(h) / static_cast<float>(w);
}

float edit_list_aspect(const std::optional<EdlData>& edl, std::uint32_t thumb_width, std::uint32_t thumb_height) {
  // Without a copy of the EDL: a feature's events are many.
  static const EdlData none;
  return edit_list_aspect(edl ? *edl : none, thumb_width, thumb_height);
}

TileResponse shot_tile(const char* id, const TextureHandle* texture, float tile_width, float tile_height, float aspect,
                       bool selected) {
  // A texture that reports no size is drawn at the fallback aspect given here.
  const TileResponse tile = thumbnail_tile(id, texture, tile_width, tile_height,
                                           texture != nullptr ? texture_aspect(*texture, aspect) : aspect, TileSense::Click);
  if (selected) ImGui::GetWindowDrawList()->AddRect(tile.min, tile.max, kSelectedOutline, 0.0f, 0, 2.0f);
  return tile;
}

TileGrid edit_list_grid(float available_width, float aspect) {
  // Widths under 160 are raised to 160, so a narrow panel gets one 160-point column rather than
  // none.
  const float w = std::max(available_width, kMinTile);
  // Example: 500 points gives floor((500 + 8) / 168) = 3 columns, and then floor((500 - 16) / 3) =
  // 161 points per tile.
  const auto columns = static_cast<std::uint64_t>(std::max(std::floor((w + kGap) / (kMinTile + kGap)), 1.0f));
  const float tile_width = std::max(std::floor((w - static_cast<float>(columns - 1) * kGap) / static_cast<float>(columns)), 1.0f);
  return {columns, tile_width, tile_width * aspect};
}

ViewActions timeline_edit_list_view(const App& app, const EdlData& edl, const UiContext& ui) {
  ViewActions actions;
  ImGui::Separator();
  ui::heading(ui.fonts, "Lightbox");
  if (!ImGui::BeginChild("##lightbox", ImVec2(0.0f, 0.0f))) {
    ImGui::EndChild();
    return actions;
  }
  const float aspect = edit_list_aspect(edl, app.thumb_width, app.thumb_height);
  const TileGrid grid = edit_list_grid(ImGui::GetContentRegionAvail().x, aspect);
  const std::uint64_t count = edl.events.size();
  // Rounds up, so a partial last row still counts. Columns is at least 1, so this never divides by
  // zero, and 0 events give 0 rows.
  const std::uint64_t rows = (count + grid.columns - 1) / grid.columns;
  // The item spacing equals kGap, so SameLine gaps and row steps match the grid and the row height
  // given to the clipper.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kGap, kGap));
  ImGuiListClipper clipper;
  // The clipper takes an int count, so the row count is capped at 2^30.
  clipper.Begin(static_cast<int>(std::min<std::uint64_t>(rows, 1u << 30)), grid.tile_height + kGap);
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      // Row r begins at shot r x columns. The last row stops at the event count.
      const std::uint64_t first = static_cast<std::uint64_t>(row) * grid.columns;
      const std::uint64_t end = std::min(first + grid.columns, count);
      for (std::uint64_t i = first; i < end; ++i) {
        if (i > first) ImGui::SameLine();
        draw_tile(app, i, grid, aspect, actions);
      }
    }
  }
  clipper.End();
  ImGui::PopStyleVar();
  ImGui::EndChild();
  return actions;
}

}  // namespace corvane
