/*
 * Draws the body of the "Link shots" dialog: a typed shot number with "Assign", "No link" for a
 * Secondary shot, "Cancel", and a wrapping row of suggested candidates shown with the other
 * timeline's thumbnails. Which timeline counts as "other" follows state.from_primary throughout.
 * It picks the thumbnails and aspect, the shot count that bounds a typed number, and the order of
 * the two indices passed to the link action. Every path that links or gives up only sets `done`;
 * closing the window is left to the caller.
 */
#include "app/ui/dialogs/link_shots_dialog.h"

#include <imgui_stdlib.h>

#include <algorithm>

#include "app/ui/dialogs/assign_set_dialog.h"
#include "app/ui/thumbs/thumbs.h"
#include "app/ui/compare/compare_linking.h"
#include "app/ui/views/edit_list.h"
#include "app/ui/widgets.h"
#include "util/number_text.h"

namespace corvane {
namespace {

// Horizontal spacing between candidate tiles; the vertical spacing stays the style's.
constexpr float kCandidateGap = 6.0f;

// Shot count of an optional EDL, 0 when there is none.
std::size_t events_of(const std::optional<EdlData>& edl) { return edl ? edl->events.size() : 0; }

// The other side's thumbnails and their aspect: the Primary's when a Secondary shot is linked.
struct CandidateSide {
  const TextureList* textures = nullptr;
  float aspect = 1.0f;
};

// Opened from a Primary shot, the other side is the working timeline, so its own thumbnails and
// thumbnail size give the aspect.
CandidateSide candidate_side(const LinkShotsState& state, const App& app) {
  if (state.from_primary) {
    return {&app.thumb_textures,
            edit_list_aspect(app.current_edl, app.thumb_width, app.thumb_height)};
  }
  return {&app.primary_thumb_textures, edit_list_aspect(app.primary_edl,
                                                        app.primary_thumb_width, app.primary_thumb_height)};
}

// Links the dialog's shot with `other`, a shot of the other timeline.
void link_pair(const LinkShotsState& state, App& app, UiContext& ui, std::uint64_t other) {
  // link_secondary_to_primary takes the Secondary shot first, so the two indices swap places by
  // side; a missing index of the dialog's own shot falls back to shot 0.
  if (state.from_primary) {
    ui.actions.link_secondary_to_primary(app, other, state.primary_index.value_or(0));
  } else {
    ui.actions.link_secondary_to_primary(app, state.secondary_index.value_or(0), other);
  }
}

// A clickable 72-point box with the candidate's thumbnail (or empty), and its label.
bool candidate_tile(const CandidateSide& side, std::uint64_t shot, float distance) {
  ImGui::BeginGroup();
  // With a null texture the tile is drawn empty and the side's aspect stands in for the texture's.
  const TextureHandle* texture = texture_at(*side.textures, shot);
  const float aspect = texture != nullptr ? texture_aspect(*texture, side.aspect) : side.aspect;
  // The box is sized from the side's aspect so all tiles match; the texture's own aspect only
  // shapes the image inside it.
  const bool clicked = thumbnail_tile("##candidate", texture, kLinkCandidateTile, kLinkCandidateTile * side.aspect,
                                      aspect, TileSense::Click)
                           .clicked;
  ui::text(link_candidate_label(shot, distance));
  ImGui::EndGroup();
  return clicked;
}

void suggestions(const LinkShotsState& state, App& app, UiContext& ui, bool& done) {
  ImGui::Separator();
  ui::text("Suggestions:");
  const CandidateSide side = candidate_side(state, app);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kCandidateGap, ImGui::GetStyle().ItemSpacing.y));
  ui::WrapRow row;
  std::optional<std::uint64_t> chosen;
  for (std::size_t k = 0; k < state.candidates.size(); ++k) {
    const auto [shot, distance] = state.candidates[k];
    const float label = ImGui::CalcTextSize(link_candidate_label(shot, distance).c_str()).x;
    // Each cell reserves the wider of the tile and its label, so a label wider than 72 points
    // widens its cell rather than running into the next tile.
    row.next(std::max(kLinkCandidateTile, label));
    // Every tile uses the same "##candidate" id; the index keeps them apart.
    ImGui::PushID(static_cast<int>(k));
    if (candidate_tile(side, shot, distance)) chosen = shot;
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
  // The click is applied after the loop and only if nothing set `done` earlier this frame, so one
  // frame links at most once.
  if (chosen && !done) {
    link_pair(state, app, ui, *chosen);
    done = true;
  }
}

}  // namespace

std::optional<std::uint64_t> link_shots_target(const LinkShotsState& state, const App& app) {
  const std::optional<std::uint64_t> number = parse_typed_number(state.entry_text);
  // The typed number is 1-based over the other timeline: with 5 shots there, "3" gives index 2 and
  // "6" gives none. Without that EDL the count is 0.
  const std::size_t other = state.from_primary ? events_of(app.current_edl) : events_of(app.primary_edl);
  // A number beyond the other timeline names no shot: a link to it could never be shown.
  if (!number || *number > other) return std::nullopt;
  return *number - 1;
}

std::string link_candidate_label(std::uint64_t shot, float distance) {
  return shot_number(shot) + " d=" + format_f64_fixed(static_cast<double>(distance), 1);
}

void link_shots_dialog(LinkShotsState& state, App& app, UiContext& ui, bool& done) {
  // Index of the dialog's own shot, shown 1-based in the heading.
  const std::uint64_t shot = (state.from_primary ? state.primary_index : state.secondary_index).value_or(0);
  ui::text(std::string(state.from_primary ? "Link Primary #" : "Link Secondary #") + std::to_string(shot + 1) +
           (state.from_primary ? " to Secondary #" : " to Primary #"));
  ImGui::InputText("##link_shot_number", &state.entry_text);

  if (ImGui::Button("Assign")) {
    if (const std::optional<std::uint64_t> other = link_shots_target(state, app)) {
      link_pair(state, app, ui, *other);
      done = true;
    }
  }
  if (!state.from_primary) {
    ImGui::SameLine();
    // An index past the mark list counts as unmarked; the flag's negation is passed to ui::button.
    const bool marked = shot < app.no_link_marks.size() && app.no_link_marks[static_cast<std::size_t>(shot)];
    if (ui::button("No link", !marked)) {
      ui.actions.mark_no_link(app, shot);
      done = true;
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) done = true;

  if (!state.candidates.empty()) suggestions(state, app, ui, done);
}

}  // namespace corvane
