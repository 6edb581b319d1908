// The "Perceptual Sets" panel, the right half of the Groups/Sets view: the perceptual sets of the
// working timeline, each with those of its shots that are in no colour group yet, as one block
// per set (List) or as cards in columns (Lightbox). A click on a set's title selects its clips
// (Shift adds or removes them), a tile click toggles one clip, a secondary click opens "Assign to
// set", and a button beside a title hands the set's clips to a colour group suggested for it.
//
// The suggestions are cached in the App (recomputed when the sets, their number or "Allow
// suggestions" change) and the member lists come kept from the view (groups_sets.h); the order
// and the titles are made every frame, and only the sets and tile rows in view are drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/actions/view_action.h"
#include "app/app.h"
#include "app/ui/ui_context.h"
#include "app/ui/views/edit_list.h"

namespace corvane {

// "Set {set id + 1} — {clips} clips".
std::string set_title(std::uint64_t set_id, std::size_t clips);

// Without `add_or_remove` the selection becomes exactly `shots`; with it, `shots` leave the
// selection when all of them are in it, else all of them join it (no shots: no change).
void update_selection_set(std::set<std::uint64_t>& selection, const std::vector<std::uint64_t>& shots,
                          bool add_or_remove);

// The ids of the sets shown (those with members), ascending; with `suggestions_first` and some
// set suggested, the suggested sets first, each part ascending.
std::vector<std::uint64_t> set_display_order(const std::vector<std::vector<std::uint64_t>>& members,
                                             const std::vector<std::vector<std::uint64_t>>& suggestions,
                                             bool suggestions_first);

// The List's tiles: 8-point gaps, tiles of at least 160 points, in a width of at least 160.
TileGrid set_tile_grid(float available_width, float aspect);

// The Lightbox's cards: 8-point gaps, cards at least 328 wide, and the tiles inside one card.
struct LightboxGrid {
  std::uint64_t columns = 1;
  float card_width = 328.0f;
  TileGrid tiles;
  friend bool operator==(const LightboxGrid&, const LightboxGrid&) = default;
};
LightboxGrid lightbox_grid(float available_width, float aspect);

// The panel, in the current window. `members` is absent while the set ids do not cover every
// shot; `overview` is the group overview the suggestions index.
void perceptual_sets_panel(App& app, const std::optional<std::vector<std::vector<std::uint64_t>>>& members, float aspect,
                           const std::vector<ColorGroupMembers>& overview, ViewActions& actions, UiContext& ui);

}  // namespace corvane
