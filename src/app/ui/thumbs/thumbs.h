// Thumbnail textures: the per-shot pictures of the working timeline, the Primary and the
// timeline slots become textures lazily, at most 24 per list per frame, and are drawn as tiles
// that keep the picture's aspect.
//
// A shot's raw RGB buffer (bottom row first, width x height x 3) is preferred; its PNG bytes
// are the fallback. A shot whose pictures cannot be made into a texture is not tried again
// until its bytes are replaced, so broken pictures cost one attempt each, not one per frame.
// Sizes are computed in 64 bits, and pictures with a side above the GPU's limit are refused.
#pragma once

#include <cstdint>
#include <optional>

#include <imgui.h>

#include "app/app.h"
#include "app/ui/ui_context.h"

namespace corvane {

inline constexpr std::size_t kThumbUploadsPerFrame = 24;

// Each makes shot i's texture when it has none; true when the shot has a texture afterwards.
bool upload_secondary_thumb(App& app, std::uint64_t i, UiContext& ui);
bool upload_primary_thumb(App& app, std::uint64_t i, UiContext& ui);
bool upload_slot_thumb(App& app, std::size_t s, std::uint64_t i, UiContext& ui);

// The per-frame walks: from index 0, every shot without a texture gets one attempt; the walk
// stops after the 24th texture made and asks for a repaint when it made any. The working list
// covers the indices below the smaller of `shot_count` and its length; the Primary list only
// runs while its raw size is known. Return the number of textures made.
std::size_t upload_secondary_thumbs(App& app, UiContext& ui);
std::size_t upload_primary_thumbs(App& app, UiContext& ui);
// All slots in order, with one counter for all of them.
std::size_t upload_slot_thumbs(App& app, UiContext& ui);

enum class TileSense : std::uint8_t { None, Click };

struct TileResponse {
  bool clicked = false;
  bool secondary_clicked = false;
  bool hovered = false;
  ImVec2 min;
  ImVec2 max;
};

// Shot i's texture in the list; none when i is beyond it or the shot has no texture yet.
const TextureHandle* texture_at(const TextureList& list, std::uint64_t i);

// A texture's own aspect (height / width); `fallback` when it has no size.
float texture_aspect(const TextureHandle& texture, float fallback);

// The size of a picture of aspect (height / width) fitted into a tile, at least 1 x 1.
ImVec2 fit_in_tile(float tile_width, float tile_height, float aspect);

// Reserves exactly tile_width x tile_height (the widget ID is `id`) and draws the texture fitted
// and centred in it; without a texture the area stays empty but still takes clicks.
TileResponse thumbnail_tile(const char* id, const TextureHandle* texture, float tile_width, float tile_height,
                            float aspect, TileSense sense);

}  // namespace corvane
