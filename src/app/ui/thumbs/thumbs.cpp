/*
 * Turns the stored per-shot pictures into GPU textures a few at a time each frame and draws them
 * as tiles. Each list (the working timeline, the Primary, each slot) is seen through a ThumbList
 * that refers to the App's vectors and carries a key. upload_one makes a single texture, trying
 * raw RGB first and then PNG, and records failures in a per-key memo kept in ui.memory so the same
 * bytes are not tried again. The walks call upload_one along a list within a budget and ask for a
 * repaint when they made any texture. thumbnail_tile and its helpers fit a texture inside a fixed
 * tile.
 */
#include "app/ui/thumbs/thumbs.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/actions/image/image.h"

namespace corvane {
namespace {

using FailureMemo = std::vector<std::optional<FailedThumb>>;

// One thumbnail list: its textures, pictures and raw size.
struct ThumbList {
  // These references point into the App or a slot, so a ThumbList must not outlive the object it
  // was built from.
  TextureList& textures;
  const OptionalBytesList& raw;
  const OptionalBytesList& png;
  std::uint32_t raw_width = 0;
  std::uint32_t raw_height = 0;
  bool raw_needs_size = false;  // Primary and slot lists use raw pictures only with a known size
  // Selects this list's failure memo and the names given to its textures.
  ThumbListKey key;
};

// Raw pictures of the working list are tried even when its size is zero; texture_from_raw then
// refuses them through fits_gpu, and the PNG is tried.
ThumbList secondary_list(App& app) {
  return {app.thumb_textures, app.thumb_pixels, app.thumb_pngs, app.thumb_width, app.thumb_height, false,
          {ThumbListKind::Secondary, 0}};
}

ThumbList primary_list(App& app) {
  return {app.primary_thumb_textures, app.primary_thumb_pixels, app.primary_thumb_pngs, app.primary_thumb_width,
          app.primary_thumb_height, true, {ThumbListKind::Primary, 0}};
}

ThumbList slot_list(TimelineSlot& slot, std::size_t s) {
  return {slot.thumb_textures, slot.thumb_pixels, slot.thumb_pngs, slot.thumb_width, slot.thumb_height, true,
          {ThumbListKind::Slot, s}};
}

// Names differ per list and per slot; for example, slot 2, shot 7 gives "timeline_slot_2_thumb_7".
std::string texture_name(const ThumbListKey& key, std::uint64_t i) {
  switch (key.first) {
    case ThumbListKind::Secondary:
      return "thumb_" + std::to_string(i);
    case ThumbListKind::Primary:
      return "primary_thumb_" + std::to_string(i);
    case ThumbListKind::Slot:
      break;
  }
  return "timeline_slot_" + std::to_string(key.second) + "_thumb_" + std::to_string(i);
}

const SharedBytes* entry(const OptionalBytesList& list, std::uint64_t i) {
  // Returns null both for indices past the list and for absent entries, so callers test a single
  // pointer.
  return i < list.size() && list[i] ? &list[i] : nullptr;
}

// The same buffer as the one that failed (both absent counts as the same).
bool same_buffer(const std::weak_ptr<const std::vector<std::uint8_t>>& failed, const SharedBytes* now) {
  // An empty shared pointer represents an absent entry, so a failure recorded without a buffer
  // matches an entry that is still absent.
  static const std::shared_ptr<const std::vector<std::uint8_t>> none;
  const auto& current = now != nullptr ? now->buffer() : none;
  // Compares by owner (control block), not by contents. An expired weak pointer still differs from
  // any newer buffer, so replaced bytes are seen as new even when they are equal.
  return !failed.owner_before(current) && !current.owner_before(failed);
}

bool fits_gpu(std::uint64_t width, std::uint64_t height, const TextureFactory& textures) {
  // Zero sides are refused along with sides above the GPU's limit.
  const std::uint64_t limit = textures.max_texture_side();
  return width > 0 && height > 0 && width <= limit && height <= limit;
}

std::optional<TextureHandle> texture_from_raw(const ThumbList& list, const SharedBytes& raw, const std::string& name,
                                              TextureFactory& textures) {
  const std::uint64_t w = list.raw_width;
  const std::uint64_t h = list.raw_height;
  // The product is computed in 64 bits. A 1920 x 1080 picture must be exactly 6,220,800 bytes, and
  // any other size refuses the raw picture.
  if (!fits_gpu(w, h, textures) || raw->size() != w * h * 3) return std::nullopt;
  // The buffer is stored bottom row first and is flipped to top-down for the texture; a failed
  // flip also refuses the raw picture.
  auto top_down = flip_rgb_rows(*raw, list.raw_width, list.raw_height);
  if (!top_down) return std::nullopt;
  return textures.make_rgb_texture(name, list.raw_width, list.raw_height, *top_down);
}

std::optional<TextureHandle> texture_from_png(const SharedBytes& png, const std::string& name, TextureFactory& textures) {
  // A PNG carries its own size, so the list's raw size is not needed here.
  auto image = decode_png_bytes(*png);
  if (!image || !fits_gpu(image->width, image->height, textures)) return std::nullopt;
  return textures.make_rgb_texture(name, image->width, image->height, image->pixels);
}

bool upload_one(ThumbList& list, std::uint64_t i, FailureMemo& memo, UiContext& ui) {
  // Indices past the texture list have no place to store a texture.
  if (i >= list.textures.size()) return false;
  // An existing texture counts as success with no work done.
  if (list.textures[i]) return true;
  const SharedBytes* raw = entry(list.raw, i);
  const SharedBytes* png = entry(list.png, i);
  if (raw == nullptr && png == nullptr) return false;
  // Skips a shot whose last attempt failed with these same buffers; replacing either buffer makes
  // the shot eligible again.
  if (i < memo.size() && memo[i] && same_buffer(memo[i]->raw, raw) && same_buffer(memo[i]->png, png)) return false;

  const std::string name = texture_name(list.key, i);
  std::optional<TextureHandle> texture;
  // Primary and slot lists try raw only when their size is known; otherwise they go straight to
  // PNG.
  const bool raw_usable = raw != nullptr && (!list.raw_needs_size || (list.raw_width > 0 && list.raw_height > 0));
  if (raw_usable) texture = texture_from_raw(list, *raw, name, ui.textures);
  // The PNG is tried when raw is unusable or when making a texture from it failed.
  if (!texture && png != nullptr) texture = texture_from_png(*png, name, ui.textures);
  if (texture) {
    list.textures[i] = std::move(*texture);
    // Clears any earlier failure recorded for this shot.
    if (i < memo.size()) memo[i].reset();
    return true;
  }
  // Grows the memo to the texture list's length in one step, which also covers the later indices.
  if (memo.size() <= i) memo.resize(list.textures.size());
  // Only weak references are stored, so the memo does not keep failed buffers alive.
  memo[i] = FailedThumb{raw != nullptr ? raw->buffer() : nullptr, png != nullptr ? png->buffer() : nullptr};
  return false;
}

// Walks indices [0, limit) and makes at most `budget` textures; returns how many it made.
std::size_t walk(ThumbList list, std::uint64_t limit, std::size_t budget, UiContext& ui) {
  // operator[] creates an empty memo the first time a list key is seen.
  FailureMemo& memo = ui.memory.failed_thumbs[list.key];
  std::size_t made = 0;
  // A limit beyond the texture list is cut down to its length.
  limit = std::min<std::uint64_t>(limit, list.textures.size());
  for (std::uint64_t i = 0; i < limit && made < budget; ++i) {
    // Each shot without a texture gets one attempt per walk; remembered failures return at once.
    // The loop stops as soon as budget textures have been made.
    if (!list.textures[i] && upload_one(list, i, memo, ui)) ++made;
  }
  return made;
}

std::size_t walk_and_repaint(ThumbList list, std::uint64_t limit, UiContext& ui) {
  const std::size_t made = walk(list, limit, kThumbUploadsPerFrame, ui);
  if (made > 0) ui.window.request_repaint();
  return made;
}

}  // namespace

bool upload_secondary_thumb(App& app, std::uint64_t i, UiContext& ui) {
  ThumbList list = secondary_list(app);
  // A single-shot upload counts against no budget and requests no repaint.
  return upload_one(list, i, ui.memory.failed_thumbs[list.key], ui);
}

bool upload_primary_thumb(App& app, std::uint64_t i, UiContext& ui) {
  ThumbList list = primary_list(app);
  return upload_one(list, i, ui.memory.failed_thumbs[list.key], ui);
}

bool upload_slot_thumb(App& app, std::size_t s, std::uint64_t i, UiContext& ui) {
  // A slot index past the list fails without creating a memo entry.
  if (s >= app.timeline_slots.size()) return false;
  ThumbList list = slot_list(app.timeline_slots[s], s);
  return upload_one(list, i, ui.memory.failed_thumbs[list.key], ui);
}

std::size_t upload_secondary_thumbs(App& app, UiContext& ui) {
  return walk_and_repaint(secondary_list(app), app.shot_count, ui);
}

std::size_t upload_primary_thumbs(App& app, UiContext& ui) {
  // Without a known raw size the Primary walk does nothing, even when PNG bytes exist.
  if (app.primary_thumb_width == 0 || app.primary_thumb_height == 0) return 0;
  return walk_and_repaint(primary_list(app), app.primary_thumb_textures.size(), ui);
}

std::size_t upload_slot_thumbs(App& app, UiContext& ui) {
  std::size_t made = 0;
  // The budget is shared: slot 0 may use all 24, leaving later slots for the following frames.
  for (std::size_t s = 0; s < app.timeline_slots.size() && made < kThumbUploadsPerFrame; ++s) {
    TimelineSlot& slot = app.timeline_slots[s];
    // Each slot gets whatever budget the earlier slots left.
    made += walk(slot_list(slot, s), slot.thumb_textures.size(), kThumbUploadsPerFrame - made, ui);
  }
  if (made > 0) ui.window.request_repaint();
  return made;
}

ImVec2 fit_in_tile(float tile_width, float tile_height, float aspect) {
  // Written with ! so that NaN sides also take this path; each side becomes at least 1, and NaN
  // becomes 1.
  if (!(tile_width > 0.0f) || !(tile_height > 0.0f)) {
    auto side = [](float v) { return std::isnan(v) ? 1.0f : std::max(v, 1.0f); };
    return ImVec2(side(tile_width), side(tile_height));
  }
  // Aspect is height / width. A picture relatively taller than the tile fills its height: a
  // 200x100 tile with aspect 1 gives 100x100, and with aspect 0.25 it gives 200x50.
  if (aspect > tile_height / tile_width) return ImVec2(std::max(tile_height / aspect, 1.0f), tile_height);
  return ImVec2(tile_width, std::max(aspect * tile_width, 1.0f));
}

const TextureHandle* texture_at(const TextureList& list, std::uint64_t i) {
  if (i >= list.size()) return nullptr;
  const std::optional<TextureHandle>& texture = list[static_cast<std::size_t>(i)];
  return texture ? &*texture : nullptr;
}

float texture_aspect(const TextureHandle& texture, float fallback) {
  // Zero sides return the fallback instead of dividing by zero.
  if (texture.width == 0 || texture.height == 0) return fallback;
  return static_cast<float>(texture.height) / static_cast<float>(texture.width);
}

TileResponse thumbnail_tile(const char* id, const TextureHandle* texture, float tile_width, float tile_height,
                            float aspect, TileSense sense) {
  // Each side is at least 1 point, so the item is never zero-sized.
  const ImVec2 size(std::max(tile_width, 1.0f), std::max(tile_height, 1.0f));
  TileResponse response;
  if (sense == TileSense::Click) {
    // The primary button (and keyboard activation) clicks; the secondary one is read apart.
    response.clicked = ImGui::InvisibleButton(id, size, ImGuiButtonFlags_MouseButtonLeft);
    // IsItemClicked reads the item just submitted, so it must directly follow the button.
    response.secondary_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Right);
  } else {
    // Dummy takes the same room but reports no clicks, so both click fields stay false.
    ImGui::Dummy(size);
  }
  response.hovered = ImGui::IsItemHovered();
  response.min = ImGui::GetItemRectMin();
  response.max = ImGui::GetItemRectMax();
  // Skips drawing when the item is clipped out; its space is still reserved.
  if (texture != nullptr && ImGui::IsItemVisible()) {
    // Uses the requested tile sizes rather than the 1-point floor; fit_in_tile handles zero or NaN
    // sides itself.
    const ImVec2 image = fit_in_tile(tile_width, tile_height, aspect);
    const ImVec2 centre((response.min.x + response.max.x) * 0.5f, (response.min.y + response.max.y) * 0.5f);
    const ImVec2 a(centre.x - image.x * 0.5f, centre.y - image.y * 0.5f);
    // The OpenGL texture id is passed through uintptr_t into ImTextureID.
    ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture->id)), a,
                                         ImVec2(a.x + image.x, a.y + image.y));
  }
  return response;
}

}  // namespace corvane
