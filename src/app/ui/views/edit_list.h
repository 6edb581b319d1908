// The "Timeline Edit List" view: the working timeline's shots as a lightbox of thumbnail
// tiles in edit order, wrapping into rows that fill the central panel. A click toggles a shot
// in the selection, a secondary click asks for the "Assign to set" dialog. Only the rows in
// view are drawn; the others keep their height, so scrolling is unchanged.
#pragma once

#include <cstdint>

#include "app/app.h"
#include "app/ui/thumbs/thumbs.h"
#include "app/ui/ui_context.h"
#include "app/actions/view_action.h"

namespace corvane {

inline constexpr ImU32 kSelectedOutline = IM_COL32(255, 255, 0, 255);

struct TileGrid {
  std::uint64_t columns = 1;
  float tile_width = 1.0f;
  float tile_height = 1.0f;

  friend bool operator==(const TileGrid&, const TileGrid&) = default;
};

// The tiles' aspect (height / width): the EDL's resolution when it has both sides, non-zero,
// else the raw thumbnail size; 1 when a side is 0.
float edit_list_aspect(const EdlData& edl, std::uint32_t thumb_width, std::uint32_t thumb_height);
// The same for a timeline whose EDL may be absent (then the thumbnail size decides).
float edit_list_aspect(const std::optional<EdlData>& edl, std::uint32_t thumb_width, std::uint32_t thumb_height);
// Columns and tile size for an available width: tiles of at least 160 points with 8-point gaps.
TileGrid edit_list_grid(float available_width, float aspect);

// A clickable shot tile of tile_width x tile_height at the cursor: the texture fitted in it at its
// own aspect (`aspect` when it reports no size), an empty area without one, and the selection's
// 2-point yellow outline when `selected`.
TileResponse shot_tile(const char* id, const TextureHandle* texture, float tile_width, float tile_height, float aspect,
                       bool selected);

ViewActions timeline_edit_list_view(const App& app, const EdlData& edl, const UiContext& ui);

}  // namespace corvane
