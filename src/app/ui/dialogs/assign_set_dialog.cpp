// Sections: numbers and geometry, thumbnails, the two columns, the button row.
#include "app/ui/dialogs/assign_set_dialog.h"

#include <imgui_stdlib.h>

#include <algorithm>
#include <string>

#include "app/sets.h"
#include "app/ui/thumbs/thumbs.h"
#include "app/ui/views/edit_list.h"
#include "app/ui/widgets.h"
#include "util/text.h"

namespace corvane {
namespace {

// The left column's preview tile width; its height is this times the working aspect.
constexpr float kPreviewWidth = 160.0f;
constexpr float kSuggestionWidth = 64.0f;
// The scroll area leaves this much room below it for the separator and the button row.
constexpr float kButtonRowRoom = 56.0f;
// Floor for the scroll area: an available height of 300 gives 244, but 150 would give 94 and is
// raised to 120.
constexpr float kMinScrollHeight = 120.0f;
// The suggestion list grows with its rows up to this height and scrolls beyond it.
constexpr float kSuggestionsMaxHeight = 110.0f;

// Zero when there is no working timeline, which the button row treats as "nothing can be
// assigned".
std::size_t event_count(const App& app) { return app.current_edl ? app.current_edl->events.size() : 0; }

// The working timeline's tile aspect (height / width).
float working_aspect(const App& app) {
  return edit_list_aspect(app.current_edl, app.thumb_width, app.thumb_height);
}

// The set's first thumbnail, not clickable; nothing when none of its shots has one.
bool set_thumbnail(const App& app, std::uint64_t set, float width, float aspect) {
  // Returns early without a textured shot, so the texture dereference below only runs for a shot
  // whose texture slot is set.
  const std::optional<std::uint64_t> shot = first_textured_shot_of_set(app, set);
  if (!shot) return false;
  const TextureHandle* texture = texture_at(app.thumb_textures, *shot);
  thumbnail_tile("##set_thumb", texture, width, width * aspect, texture_aspect(*texture, aspect), TileSense::None);
  return true;
}

void clear_selection(App& app) {
  if (!app.selected_shots.empty()) app.selected_shots.clear();
}

// ---- the two columns

void left_column(AssignSetState& state, const App& app, float aspect) {
  ui::text("Set #");
  ImGui::SetNextItemWidth(-1.0f);
  ImGui::InputText("##set_number", &state.target_text);
  // No preview at all while the field holds no number of at least 1.
  const std::optional<std::uint64_t> number = parse_typed_number(state.target_text);
  if (!number) return;
  ImGui::Separator();
  ui::text("Preview: Set " + std::to_string(*number));
  // Typed numbers count from 1 and set ids from 0, so typing 3 previews set id 2.
  if (!set_thumbnail(app, *number - 1, kPreviewWidth, aspect)) ui::text("No thumbnail available in this set.");
}

void suggestion_rows(AssignSetState& state, const App& app, float aspect) {
  const float button_height = ImGui::GetFrameHeight();
  const float tile_height = kSuggestionWidth * aspect;
  // Each row is as tall as the taller of the button and the tile. With aspect 0.5625 the tile is
  // 36 high, beating a 19 px button, so the row is 36.
  const float row_height = std::max(button_height, tile_height);
  // Total content height: with 3 suggestions, 36 px rows and 4 px spacing this is 120, which the
  // child below caps at 110.
  const float content = static_cast<float>(state.suggestions.size()) * (row_height + ImGui::GetStyle().ItemSpacing.y);
  // EndChild must follow BeginChild even when it returns false, hence the call before returning.
  if (!ImGui::BeginChild("##assign_suggestions", ImVec2(0.0f, std::min(content, kSuggestionsMaxHeight)))) {
    ImGui::EndChild();
    return;
  }
  for (std::size_t i = 0; i < state.suggestions.size(); ++i) {
    const std::uint64_t set = state.suggestions[i];
    // Every row draws a "##set_thumb" tile, so the index ID keeps those widgets distinct.
    ImGui::PushID(static_cast<int>(i));
    // The tile and the button centred vertically on each other.
    const float top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(top + (row_height - tile_height) * 0.5f);
    // Sets with no textured shot get only the button, placed at the row's left edge.
    const bool tile = first_textured_shot_of_set(app, set).has_value();
    if (tile) {
      set_thumbnail(app, set, kSuggestionWidth, aspect);
      ImGui::SameLine();
    }
    ImGui::SetCursorPosY(top + (row_height - button_height) * 0.5f);
    const std::string number = std::to_string(set + 1);
    // The button writes its 1-based number into the field, so the preview and Assign use that set
    // from the next frame.
    if (ImGui::Button(("Set " + number + "##suggested").c_str())) state.target_text = number;
    // The tile and button were placed at offsets inside the row, so the cursor is put explicitly
    // at the next row's top.
    ImGui::SetCursorPosY(top + row_height + ImGui::GetStyle().ItemSpacing.y);
    ImGui::PopID();
  }
  ImGui::EndChild();
}

void resolve_group_buttons(const AssignSetState& state, App& app, UiContext& ui) {
  ui::text("Resolve groups");
  if (app.resolve_group_names.empty()) {
    ui::text("No Resolve groups loaded");
    if (ImGui::Button("Refresh Resolve groups")) ui.actions.refresh_resolve_groups(app);
    return;
  }
  // The group list takes the rest of the column, but never less than two rows.
  const float height = std::max(ImGui::GetContentRegionAvail().y, ImGui::GetFrameHeightWithSpacing() * 2.0f);
  if (ImGui::BeginChild("##assign_groups", ImVec2(0.0f, height))) {
    // A copy: the assignment may replace the list.
    const std::vector<std::string> names = app.resolve_group_names;
    for (std::size_t i = 0; i < names.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      if (ui::text_button("##group", names[i])) {
        ui.actions.assign_resolve_group(app, state.shots, names[i]);
        // The selection is cleared after each group assignment; the dialog itself stays open.
        clear_selection(app);
      }
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
}

void right_column(AssignSetState& state, App& app, UiContext& ui, float aspect) {
  ui::text("Suggestions");
  if (state.suggestions.empty()) {
    ui::text("No suggestions");
  } else {
    suggestion_rows(state, app, aspect);
  }
  ImGui::Separator();
  resolve_group_buttons(state, app, ui);
}

// ---- the button row, right to left: "Cancel" at the right edge

void button_row(AssignSetState& state, App& app, bool& done) {
  ui::right_aligned_row({"Assign", "Create new set", "Cancel"});
  const std::optional<std::uint64_t> number = parse_typed_number(state.target_text);
  // Assign stays disabled until the field parses as a number of at least 1.
  ImGui::BeginDisabled(!number);
  const bool assign = ImGui::Button("Assign");
  ImGui::EndDisabled();
  ImGui::SameLine();
  const bool create = ImGui::Button("Create new set");
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) done = true;

  // Create new set is checked first and always closes the dialog.
  if (create) {
    assign_shots_to_new_set(app, state.shots);
    clear_selection(app);
    done = true;
  } else if (assign && number) {
    // Without a working timeline nothing can be assigned and nothing is said; a number above
    // the shot count is refused with a status text and the dialog stays for another one.
    const std::size_t shots = event_count(app);
    if (shots > 0) assign_shots_to_typed_set(app, state.shots, state.target_text);
    // With 12 shots, typing 12 assigns and closes, while typing 13 leaves the dialog open with the
    // field unchanged.
    if (shots == 0 || *number <= shots) {
      clear_selection(app);
      done = true;
    }
  }
}

}  // namespace

std::optional<std::uint64_t> parse_typed_number(std::string_view text) {
  const std::optional<std::uint64_t> number = parse_u64_decimal(trim(text));
  // Zero is refused because numbers are 1-based, so "0" or " 00 " give none.
  if (!number || *number == 0) return std::nullopt;
  return number;
}

float assign_set_scroll_height(float available_height) {
  // Example: an available height of 400 leaves 344 for the scroll area.
  return std::max(available_height - kButtonRowRoom, kMinScrollHeight);
}

ImVec2 assign_set_anchor(ImVec2 origin, ImVec2 size) {
  // Paired with pivot (1, 0) where the window is placed, so this point is the window's top-right
  // corner: 16 px in from the right edge and 64 px down.
  return ImVec2(origin.x + size.x - kAssignSetRightGap, origin.y + kAssignSetTopGap);
}

std::optional<std::uint64_t> first_textured_shot_of_set(const App& app, std::uint64_t set) {
  // Bounded by the shorter list, so lists of different lengths are never read past their ends.
  const std::size_t n = std::min(app.set_ids.size(), app.thumb_textures.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The returned value is the 0-based shot index itself.
    if (app.set_ids[i] == set && app.thumb_textures[i]) return i;
  }
  return std::nullopt;
}

void assign_to_set_dialog(AssignSetState& state, App& app, UiContext& ui, bool& done) {
  // Computed once and shared by the preview and suggestion tiles, so all tiles have the same
  // proportions.
  const float aspect = working_aspect(app);
  const float height = assign_set_scroll_height(ImGui::GetContentRegionAvail().y);
  if (ImGui::BeginChild("##assign_scroll", ImVec2(0.0f, height))) {
    ui::text("Selected: " + std::to_string(state.shots.size()) + " shot(s)");
    ImGui::Separator();
    // Two columns stretched to equal widths.
    if (ImGui::BeginTable("##assign_columns", 2, ImGuiTableFlags_SizingStretchSame)) {
      ImGui::TableNextColumn();
      left_column(state, app, aspect);
      ImGui::TableNextColumn();
      right_column(state, app, ui, aspect);
      ImGui::EndTable();
    }
  }
  // Called whether or not BeginChild returned true, as ImGui requires.
  ImGui::EndChild();
  ImGui::Separator();
  // Outside the scroll child, so the buttons stay visible however long the columns grow.
  button_row(state, app, done);
}

}  // namespace corvane
