// Sections: texts, selection and order; geometry; the frame's state; title rows; tiles; the two
// presentations; the panel.
#include "app/ui/views/perceptual_sets.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>

#include "app/ui/widgets.h"

namespace corvane {
namespace {

// Points between tiles, between lightbox cards and between lightbox rows; each tile row takes
// tile_height + kGap, so 5 clips in 2 columns take 3 rows.
constexpr float kGap = 8.0f;
// lightbox_grid raises the available width to at least this before counting columns.
constexpr float kMinWidth = 160.0f;
// The narrowest card: with width a, columns = floor((a + 8) / 336); a = 1000 gives 3 columns of
// floor((1000 - 16) / 3) = 328.
constexpr float kMinCard = 328.0f;
// Added under each set in the List only; lightbox rows are separated by kGap instead.
constexpr float kSpaceAfterSet = 6.0f;

// ---- the frame's state

struct SetsFrame {
  // The per-frame bundle handed to every drawing step; it holds references only, among them the
  // panel's local suggestion list, so it must not outlive the perceptual_sets_panel call that
  // builds it.
  App& app;
  UiContext& ui;
  // Indexed by set id, each list holding that set's shots; suggestions is indexed the same way and
  // holds indexes into overview.
  const std::vector<std::vector<std::uint64_t>>& members;
  const std::vector<std::vector<std::uint64_t>>& suggestions;
  const std::vector<ColorGroupMembers>& overview;
  ViewActions& actions;
  float aspect = 1.0f;
  // The selection as title clicks leave it, for the sets drawn after them: the App's own, since
  // every title click stores its result there at once.
  std::set<std::uint64_t>& selection;
  float line = 0.0f;                  // a title line's height
  // ItemSpacing: x goes between the title and the buttons, y between wrapped lines and above the
  // tiles.
  ImVec2 spacing;
};

// The names of the set's suggested groups that the overview has, in suggestion order.
std::vector<std::string_view> suggested_names(const SetsFrame& f, std::uint64_t set) {
  std::vector<std::string_view> names;
  // A set past the end of the suggestion list has no suggestions.
  if (set >= f.suggestions.size()) return names;
  for (const std::uint64_t g : f.suggestions[set]) {
    // Group indexes past the overview are skipped; the views point into the overview's names, so
    // the overview must outlive the result.
    if (g < f.overview.size()) names.push_back(f.overview[g].name);
  }
  return names;
}

// ---- title rows: the title, then the suggestion buttons, wrapping at the room's right edge

// The title is only made for rows drawn or with buttons to place, so sets out of view cost no
// text.
struct TitleRow {
  std::uint64_t set = 0;
  std::size_t clips = 0;
  std::string title;
  std::vector<std::string_view> buttons;
  std::vector<ImVec2> at;  // per button, from the row's top left
  float height = 0.0f;
};

float text_width(std::string_view s) { return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x; }

// Places the buttons left to right after the title, starting a new line when the next one would
// pass `room`. Example: room 300, spacing 8, title 150 wide, buttons 68 and 88 wide with padding:
// the first goes at (158, 0) and the second at (0, line + spacing.y), giving a height of 2 * line
// + spacing.y.
TitleRow title_row_layout(const SetsFrame& f, std::uint64_t set, std::size_t clips, float room) {
  TitleRow row;
  row.set = set;
  row.clips = clips;
  row.buttons = suggested_names(f, set);
  // A row without buttons stays one line high and leaves its title empty; draw_title_row makes it
  // only if the row is drawn.
  std::size_t lines = 1;
  if (!row.buttons.empty()) {
    row.title = set_title(set, clips);
    const float padding = ImGui::GetStyle().FramePadding.x * 2.0f;
    float right = text_width(row.title);
    for (const std::string_view name : row.buttons) {
      const float width = text_width(name) + padding;
      // A title wider than `room` pushes even the first button onto a new line; a button is placed
      // even when it alone is wider than `room`.
      if (right + f.spacing.x + width <= room) {
        row.at.push_back(ImVec2(right + f.spacing.x, static_cast<float>(lines - 1) * (f.line + f.spacing.y)));
        right += f.spacing.x + width;
      } else {
        ++lines;
        row.at.push_back(ImVec2(0.0f, static_cast<float>(lines - 1) * (f.line + f.spacing.y)));
        right = width;
      }
    }
  }
  row.height = static_cast<float>(lines) * f.line + static_cast<float>(lines - 1) * f.spacing.y;
  return row;
}

// True for an empty list; the sets drawn are never empty, since set_display_order drops empty
// ones.
bool all_selected(const std::set<std::uint64_t>& selection, const std::vector<std::uint64_t>& shots) {
  return std::all_of(shots.begin(), shots.end(), [&](std::uint64_t s) { return selection.contains(s); });
}

void draw_title_row(SetsFrame& f, const TitleRow& row, const std::vector<std::uint64_t>& shots, ImVec2 at) {
  ImGui::SetCursorScreenPos(at);
  // The title string is made here only for rows whose layout skipped it.
  const std::string title = row.title.empty() ? set_title(row.set, row.clips) : row.title;
  // The same ID serves every set because the caller pushes the set id. The height is f.line, the
  // height the layout assumed.
  if (ui::text_selectable("##set_title", title, all_selected(f.selection, shots), std::nullopt, 0.0f, f.line)) {
    // Written straight into the App's selection, so the sets drawn later in this frame already
    // show the change.
    update_selection_set(f.selection, shots, ImGui::GetIO().KeyShift);
  }
  for (std::size_t b = 0; b < row.buttons.size(); ++b) {
    ImGui::SetCursorScreenPos(ImVec2(at.x + row.at[b].x, at.y + row.at[b].y));
    // Every button shares the "##suggestion" ID, so its index tells them apart.
    ImGui::PushID(static_cast<int>(b));
    const bool clicked = ui::text_button("##suggestion", row.buttons[b]);
    ImGui::PopID();
    if (!clicked) continue;
    const std::string group(row.buttons[b]);
    f.ui.actions.assign_resolve_group(f.app, shots, group);
    if (!f.selection.empty()) f.selection.clear();
  }
}

// ---- tiles

std::uint64_t row_count(std::size_t clips, std::uint64_t columns) { return (clips + columns - 1) / columns; }

// Ceiling division of clips by columns: 0 clips take no height.
float tiles_height(std::size_t clips, const TileGrid& grid) {
  return static_cast<float>(row_count(clips, grid.columns)) * (grid.tile_height + kGap);
}

void draw_tiles(SetsFrame& f, const std::vector<std::uint64_t>& shots, const TileGrid& grid, ImVec2 at) {
  const std::uint64_t rows = row_count(shots.size(), grid.columns);
  const float row_width = static_cast<float>(grid.columns) * (grid.tile_width + kGap);
  for (std::uint64_t r = 0; r < rows; ++r) {
    const float y = at.y + static_cast<float>(r) * (grid.tile_height + kGap);
    // Rows outside the clip rectangle are skipped, so a large set costs only its visible rows.
    if (!ImGui::IsRectVisible(ImVec2(at.x, y), ImVec2(at.x + row_width, y + grid.tile_height))) continue;
    const std::uint64_t first = r * grid.columns;
    // The last row may be partial: it stops at the set's last shot.
    for (std::uint64_t i = first; i < std::min<std::uint64_t>(first + grid.columns, shots.size()); ++i) {
      const std::uint64_t shot = shots[i];
      const TextureHandle* texture = texture_at(f.app.thumb_textures, shot);
      ImGui::SetCursorScreenPos(ImVec2(at.x + static_cast<float>(i - first) * (grid.tile_width + kGap), y));
      // Tile IDs are unique within a set; the caller's pushed set id separates sets.
      ImGui::PushID(static_cast<int>(i));
      const TileResponse tile =
          shot_tile("##tile", texture, grid.tile_width, grid.tile_height, f.aspect, f.selection.contains(shot));
      ImGui::PopID();
      // Unlike title clicks, tile clicks are queued as actions and applied after the view is
      // drawn.
      if (tile.clicked) f.actions.push_back(ToggleSelection{shot});
      if (tile.secondary_clicked) f.actions.push_back(AssignToSet{shot});
    }
  }
}

// ---- the two presentations, each its own scroll area

// Ends a scroll area whose blocks were placed by hand: its content reaches down to `bottom`.
void end_placed_area(ImVec2 origin, float bottom) {
  ImGui::SetCursorScreenPos(origin);
  // The Dummy makes the child's scroll range cover every block, including those skipped as out of
  // view.
  ImGui::Dummy(ImVec2(1.0f, std::max(bottom - origin.y, 0.0f)));
  ImGui::EndChild();
}

void list_presentation(SetsFrame& f, const std::vector<std::uint64_t>& order) {
  // ImGui requires EndChild even when BeginChild returns false.
  if (!ImGui::BeginChild("##sets_list", ImVec2(0.0f, 0.0f))) {
    ImGui::EndChild();
    return;
  }
  const float room = ImGui::GetContentRegionAvail().x;
  const TileGrid grid = set_tile_grid(room, f.aspect);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  float y = origin.y;
  for (const std::uint64_t set : order) {
    const std::vector<std::uint64_t>& shots = f.members[set];
    const TitleRow title = title_row_layout(f, set, shots.size(), room);
    const float tiles_top = title.height + f.spacing.y;
    // Every set's height is worked out even when it is not drawn, so `y` stays right for the sets
    // after it.
    const float height = tiles_top + tiles_height(shots.size(), grid) + kSpaceAfterSet;
    // The width is at least 1, so a zero-width area still gets a non-empty rectangle to test.
    if (ImGui::IsRectVisible(ImVec2(origin.x, y), ImVec2(origin.x + std::max(room, 1.0f), y + height))) {
      ImGui::PushID(static_cast<int>(set));
      draw_title_row(f, title, shots, ImVec2(origin.x, y));
      draw_tiles(f, shots, grid, ImVec2(origin.x, y + tiles_top));
      ImGui::PopID();
    }
    y += height;
  }
  end_placed_area(origin, y);
}

void lightbox_presentation(SetsFrame& f, const std::vector<std::uint64_t>& order) {
  if (!ImGui::BeginChild("##sets_lightbox", ImVec2(0.0f, 0.0f))) {
    ImGui::EndChild();
    return;
  }
  const LightboxGrid grid = lightbox_grid(ImGui::GetContentRegionAvail().x, f.aspect);
  const float c = grid.card_width;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float row_width = static_cast<float>(grid.columns) * (c + kGap);
  const ImU32 border = ImGui::GetColorU32(ImGuiCol_Border);
  float y = origin.y;
  // One pass per row of cards: up to `columns` sets side by side.
  for (std::size_t first = 0; first < order.size(); first += grid.columns) {
    const std::size_t end = std::min<std::size_t>(first + grid.columns, order.size());
    std::vector<TitleRow> titles;
    float row_height = 0.0f;
    for (std::size_t k = first; k < end; ++k) {
      const std::vector<std::uint64_t>& shots = f.members[order[k]];
      titles.push_back(title_row_layout(f, order[k], shots.size(), c));
      // A row is as tall as its tallest card.
      row_height = std::max(row_height, titles.back().height + f.spacing.y + tiles_height(shots.size(), grid.tiles));
    }
    if (ImGui::IsRectVisible(ImVec2(origin.x, y), ImVec2(origin.x + row_width, y + row_height))) {
      for (std::size_t k = first; k < end; ++k) {
        const std::uint64_t set = order[k];
        const std::vector<std::uint64_t>& shots = f.members[set];
        const ImVec2 at(origin.x + static_cast<float>(k - first) * (c + kGap), y);
        const TitleRow& title = titles[k - first];
        // Each card's border follows its own height, while the next row starts below the tallest
        // card.
        const float card_height = title.height + f.spacing.y + tiles_height(shots.size(), grid.tiles);
        ImGui::GetWindowDrawList()->AddRect(at, ImVec2(at.x + c, at.y + card_height), border);
        ImGui::PushID(static_cast<int>(set));
        draw_title_row(f, title, shots, at);
        draw_tiles(f, shots, grid.tiles, ImVec2(at.x, at.y + title.height + f.spacing.y));
        ImGui::PopID();
      }
    }
    y += row_height + kGap;
  }
  end_placed_area(origin, y);
}

// ---- the options

void suggestion_options(App& app, UiContext& ui, bool any_suggestion) {
  bool allow = app.allow_group_suggestions;
  if (ImGui::Checkbox("Allow suggestions", &allow)) {
    app.allow_group_suggestions = allow;
    // The revision goes up on every toggle of "Allow suggestions".
    app.sets_revision += 1;
    // The groups are synced only when suggestions are turned on.
    if (allow) ui.actions.sync_resolve_groups(app);
  }
  ImGui::Indent();
  // "Suggestions first" is enabled only while suggestions are allowed and at least one set has
  // one.
  const bool enabled = app.allow_group_suggestions && any_suggestion;
  ImGui::BeginDisabled(!enabled);
  bool first = app.suggestions_first;
  if (ImGui::Checkbox("Suggestions first", &first) && enabled) app.suggestions_first = first;
  ImGui::EndDisabled();
  ImGui::Unindent();
}

}  // namespace

// ---- texts, selection and order

std::string set_title(std::uint64_t set_id, std::size_t clips) {
  // The id counts from 0 and is shown from 1: set 0 with 4 clips reads "Set 1 — 4 clips".
  return "Set " + std::to_string(set_id + 1) + " \xe2\x80\x94 " + std::to_string(clips) + " clips";
}

void update_selection_set(std::set<std::uint64_t>& selection, const std::vector<std::uint64_t>& shots,
                          bool add_or_remove) {
  if (!add_or_remove) {
    selection.clear();
    selection.insert(shots.begin(), shots.end());
    return;
  }
  // With Shift, an empty set leaves the selection alone; without Shift, it empties the selection
  // (the code above).
  if (shots.empty()) return;
  // The set toggles as a whole: a partly selected set joins fully. Example: selection {1, 2},
  // shots {2, 3} gives {1, 2, 3}; a second Shift-click gives {1}.
  if (all_selected(selection, shots)) {
    for (const std::uint64_t shot : shots) selection.erase(shot);
  } else {
    selection.insert(shots.begin(), shots.end());
  }
}

std::vector<std::uint64_t> set_display_order(const std::vector<std::vector<std::uint64_t>>& members,
                                             const std::vector<std::vector<std::uint64_t>>& suggestions,
                                             bool suggestions_first) {
  auto suggested = [&](std::uint64_t set) { return set < suggestions.size() && !suggestions[set].empty(); };
  std::vector<std::uint64_t> order;
  for (std::uint64_t set = 0; set < members.size(); ++set) {
    if (!members[set].empty()) order.push_back(set);
  }
  // stable_partition keeps each part ascending: with sets 0 to 3 shown and only set 2 suggested,
  // the order is 2, 0, 1, 3.
  if (suggestions_first) std::stable_partition(order.begin(), order.end(), suggested);
  return order;
}

// ---- geometry

TileGrid set_tile_grid(float available_width, float aspect) { return edit_list_grid(available_width, aspect); }

LightboxGrid lightbox_grid(float available_width, float aspect) {
  const float a = std::max(available_width, kMinWidth);
  // There is always at least one column.
  const float columns = std::max(std::floor((a + kGap) / (kMinCard + kGap)), 1.0f);
  LightboxGrid grid;
  grid.columns = static_cast<std::uint64_t>(columns);
  // The card never gets narrower than kMinCard, even when that makes it wider than the room: a
  // width of 160 gives one card 328 wide.
  grid.card_width = std::max(std::floor((a - kGap * (columns - 1.0f)) / columns), kMinCard);
  grid.tiles = set_tile_grid(grid.card_width, aspect);
  return grid;
}

// ---- the panel

void perceptual_sets_panel(App& app, const std::optional<std::vector<std::vector<std::uint64_t>>>& members, float aspect,
                           const std::vector<ColorGroupMembers>& overview, ViewActions& actions, UiContext& ui) {
  ui::heading(ui.fonts, "Perceptual Sets");
  ui::text("Click a set title to select it. Shift-click to add or remove sets.");
  // Without members, the options and the sets are not drawn at all.
  if (!members) {
    ui::text("Cluster shots first to see perceptual sets.");
    return;
  }
  // One list per set, indexed like members; f refers to this local.
  const std::vector<std::vector<std::uint64_t>> suggestions = ui.actions.match_groups_to_sets(app, *members);
  const bool any_suggestion =
      std::any_of(suggestions.begin(), suggestions.end(), [](const auto& list) { return !list.empty(); });
  suggestion_options(app, ui, any_suggestion);
  // The order is read after the options are drawn, so a "Suggestions first" change made this frame
  // takes effect this frame.
  const std::vector<std::uint64_t> order = set_display_order(*members, suggestions, app.suggestions_first);

  // GetFrameHeight equals the height of a one-line text_button (font size plus twice the vertical
  // padding), so the title lines and the button lines share one pitch.
  SetsFrame f{app, ui, *members, suggestions, overview, actions, aspect, app.selected_shots,
              ImGui::GetFrameHeight(), ImGui::GetStyle().ItemSpacing};
  // Any value other than List draws the lightbox.
  if (app.sets_display == SetsDisplay::List) {
    list_presentation(f, order);
  } else {
    lightbox_presentation(f, order);
  }
}

}  // namespace corvane
