// Sections: the frame's shared values, match texts, paging, drawing, the applier.
#include "app/ui/compare/compare_linking.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/slots.h"
#include "app/ui/thumbs/thumbs.h"
#include "app/ui/views/edit_list.h"
#include "app/ui/widgets.h"
#include "util/number_text.h"

namespace corvane {
namespace {

// Colours of the glow line under a tile: a faint wide stroke and a brighter narrow one over it.
constexpr ImU32 kGlowWide = IM_COL32(90, 120, 160, 70);
constexpr ImU32 kGlowNarrow = IM_COL32(110, 140, 180, 140);
// Gap left at each end of the glow line.
constexpr float kGlowInset = 10.0f;

// Pointer to element i, or null when i is out of range; the 64-bit index is compared before it is
// narrowed.
template <class T>
const T* entry(const std::vector<T>& list, std::uint64_t i) {
  return i < list.size() ? &list[static_cast<std::size_t>(i)] : nullptr;
}

bool marked_no_link(const App& app, std::uint64_t i) {
  const std::size_t at = static_cast<std::size_t>(i);
  // A shot past the end of the marks counts as unmarked.
  return i < app.no_link_marks.size() && app.no_link_marks[at];
}

std::optional<std::uint64_t> manual_link(const App& app, std::uint64_t i) {
  const auto* link = entry(app.manual_links, i);
  // The elements are optional, so both an empty entry and an index out of range give no link.
  return link != nullptr ? *link : std::nullopt;
}

std::vector<std::uint64_t> drawn_options(const CompareFrame& frame, std::vector<std::uint64_t> options) {
  // Drops options that name no drawn Primary shot: with 10 Primary events, options {3, 12} become
  // {3}.
  std::erase_if(options, [&](std::uint64_t p) { return p >= frame.primary_count; });
  return options;
}

void hover_text(const char* text) {
  // The tooltip shows even when the item is disabled.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// ---- the grid's parts

void best_match_tile(const App& app, const CompareFrame& frame, std::uint64_t i, std::uint64_t p,
                     CompareAction& action) {
  // Every tile uses the label "##best_match", so the Primary index in the ID stack keeps their ids
  // apart.
  ImGui::PushID(static_cast<int>(p));
  ImGui::BeginGroup();
  const TextureHandle* texture = texture_at(app.primary_thumb_textures, p);
  // The tile height is its width times the Primary aspect; the image uses the texture's own aspect
  // when a texture exists.
  const float height = kBestMatchTile * frame.primary_aspect;
  const float aspect = texture != nullptr ? texture_aspect(*texture, frame.primary_aspect) : frame.primary_aspect;
  if (thumbnail_tile("##best_match", texture, kBestMatchTile, height, aspect, TileSense::Click).clicked) {
    // A click asks to link Secondary i to Primary p.
    action.link = std::pair{i, p};
  }
  // Lit only under the Primary shot that this shot is manually linked to.
  draw_glow_separator(kBestMatchTile, manual_link(app, i) == p);
  ImGui::EndGroup();
  ImGui::PopID();
}

void best_matches_header(std::uint64_t i, const BestMatchesPage& page, CompareAction& action) {
  ImGui::AlignTextToFramePadding();
  ui::text("Best matches");
  ImGui::SameLine();
  // Up is enabled only above page 0, and down only before the last page.
  if (ui::button("\xe2\xac\x86##page_up", page.page != 0)) action.set_best_match_page = std::pair{i, page.page - 1};
  ImGui::SameLine();
  if (ui::button("\xe2\xac\x87##page_down", page.page < page.last_page)) {
    action.set_best_match_page = std::pair{i, page.page + 1};
  }
  ui::space(2.0f);
}

void best_matches_tiles(const App& app, const CompareFrame& frame, std::uint64_t i,
                        const std::vector<std::pair<std::uint64_t, float>>& candidates, const BestMatchesPage& page,
                        CompareAction& action) {
  // Horizontal spacing becomes the tile gap and vertical spacing is kept; both are restored after
  // the row.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kBestMatchGap, ImGui::GetStyle().ItemSpacing.y));
  // The page's tiles share one row.
  for (std::size_t k = page.first; k < page.end; ++k) {
    if (k > page.first) ImGui::SameLine();
    best_match_tile(app, frame, i, candidates[k].first, action);
  }
  ImGui::PopStyleVar();
}

}  // namespace

// ---- the frame's shared values

CompareFrame compare_frame(const App& app) {
  CompareFrame frame;
  // Counts are 0 without an EDL.
  frame.current_count = app.current_edl ? app.current_edl->events.size() : 0;
  frame.primary_count = app.primary_edl ? app.primary_edl->events.size() : 0;
  frame.current_aspect =
      edit_list_aspect(app.current_edl, app.thumb_width, app.thumb_height);
  frame.primary_aspect = edit_list_aspect(app.primary_edl, app.primary_thumb_width,
                                          app.primary_thumb_height);
  // Candidates are drawn only with Primary events and a non-empty Primary texture list.
  frame.candidates_shown = frame.primary_count > 0 && !app.primary_thumb_textures.empty();
  return frame;
}

std::string shot_number(std::uint64_t index) {
  char text[32];
  // 1-based and zero-padded to three digits: index 4 gives "#005", and index 1233 gives "#1234".
  std::snprintf(text, sizeof text, "#%03llu", static_cast<unsigned long long>(index) + 1ull);
  return text;
}

std::optional<std::uint64_t> drawn_primary(const CompareFrame& frame, const std::optional<std::uint64_t>& index) {
  // An absent index, or one past the Primary events, is not drawn.
  if (!index || *index >= frame.primary_count) return std::nullopt;
  return index;
}

// ---- match texts

std::string compare_match_text(const App& app, const CompareFrame& frame, std::uint64_t i,
                               const std::vector<std::uint64_t>& all_options) {
  // Order of cases: the no-link mark, then a drawn automatic match, then manual options, else "no
  // match".
  if (marked_no_link(app, i)) return "\xe2\x86\x92 Primary (no link)";
  const std::vector<std::uint64_t> options = drawn_options(frame, all_options);
  const auto* match = entry(app.auto_matches, i);
  if (const std::optional<std::uint64_t> p = drawn_primary(frame, match != nullptr ? *match : std::nullopt)) {
    const auto* stored = entry(app.match_distances, i);
    // A match without a stored distance counts as infinite and reads as "no match".
    const float d = stored != nullptr ? *stored : INFINITY;
    if (!std::isfinite(d)) return "\xe2\x86\x92 Primary (no match)";
    std::string alt;
    // Counts the options beyond the first: 3 options give ", +2 alt".
    if (options.size() >= 2) alt = ", +" + std::to_string(options.size() - 1) + " alt";
    const bool locked = manual_link(app, i) == *p;
    const std::string distance = format_f64_fixed(static_cast<double>(d), 1);
    // For Primary 4 at distance 2.5 that is locked with 2 options: "→ Primary #005 (d=2.5, locked,
    // +1 alt)".
    return "\xe2\x86\x92 Primary " + shot_number(*p) + " (d=" + distance + (locked ? ", locked" : "") + alt + ")";
  }
  if (!options.empty()) {
    std::string list;
    for (const std::uint64_t option : options) list += (list.empty() ? "" : ", ") + shot_number(option);
    return "\xe2\x86\x92 Primary (manual options: " + list + ")";
  }
  return "\xe2\x86\x92 Primary (no match)";
}

std::string compare_match_label_text(const App& app, const CompareFrame& frame, std::uint64_t i,
                                     std::string_view rec_in, std::string_view rec_out,
                                     const std::vector<std::uint64_t>& options) {
  char head[32];
  // The 1-based number is left-aligned in three places: i = 4 gives "#5   ".
  std::snprintf(head, sizeof head, "#%-3llu ", static_cast<unsigned long long>(i) + 1ull);
  std::string label = head;
  label.append(rec_in).append("\xe2\x80\x93").append(rec_out).append("  ");
  // Set ids count from 0 and are shown from 1.
  if (const auto* set = entry(app.set_ids, i)) label += "Set " + std::to_string(*set + 1) + "  ";
  return label + compare_match_text(app, frame, i, options);
}

// ---- paging

BestMatchesPage best_matches_page(float width, std::size_t candidates, std::uint64_t stored_page) {
  BestMatchesPage page;
  // n tiles with n − 1 gaps fit in the width: with a tile of 100, a gap of 10 and a width of 320,
  // floor(330 / 110) = 3 columns.
  const float fit = std::floor((width + kBestMatchGap) / (kBestMatchTile + kBestMatchGap));
  // At least one column, also for a NaN width, and capped so the cast stays in range.
  page.columns = fit >= 1.0f ? static_cast<std::size_t>(std::min(fit, 1e6f)) : 1;
  // With no candidates only the column count is set.
  if (candidates == 0) return page;
  // With 7 candidates in 3 columns, the last page is 2; a stored page of 5 clamps to 2, giving
  // first 6 and end 7.
  page.last_page = (candidates - 1) / page.columns;
  page.page = static_cast<std::size_t>(std::min<std::uint64_t>(stored_page, page.last_page));
  page.first = page.columns * page.page;
  page.end = std::min(candidates, page.columns * (page.page + 1));
  return page;
}

std::size_t best_matches_wanted(float width, std::uint64_t stored_page, std::size_t primary_count) {
  // The column count depends on the width alone.
  const std::uint64_t columns = best_matches_page(width, 0, 0).columns;
  // Every page up to the stored one, and one candidate more: it tells whether a next page exists.
  if (stored_page >= primary_count / columns) return primary_count;
  return static_cast<std::size_t>(std::min<std::uint64_t>(columns * (stored_page + 1) + 1, primary_count));
}

float match_block_height(const CompareFrame& frame, const UiFonts& fonts) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Line height of the mono font when there is one, else of the current font.
  const float line = fonts.mono != nullptr ? fonts.mono->FontSize : ImGui::GetFontSize();
  const float frame_height = ImGui::GetFrameHeight();
  const float spacing = style.ItemSpacing.y;
  // Label, button row, grid header, 2 points, tiles over their glow line.
  return line + spacing + frame_height + spacing + frame_height + spacing + 2.0f + spacing +
         kBestMatchTile * frame.primary_aspect + spacing + kGlowHeight;
}

// ---- drawing

void compare_match_label(const App& app, const UiContext& ui, const CompareFrame& frame, std::uint64_t i,
                         std::string_view rec_in, std::string_view rec_out, CompareAction& action) {
  // The options come from the current pair's link table.
  ui::mono_text(ui.fonts, compare_match_label_text(app, frame, i, rec_in, rec_out, shot_link_options(app, i)));
  // link_buttons
  if (ImGui::SmallButton("Link")) action.start_link_from_secondary = i;
  ImGui::SameLine();
  // Disabled once the shot is marked.
  if (ui::button("No link", !marked_no_link(app, i))) action.no_link_shot = i;
}

void best_matches_grid(const App& app, const UiContext& ui, const CompareFrame& frame, std::uint64_t i, float width,
                       CompareAction& action) {
  // The negated test also rejects a NaN width.
  if (!(width > 0.0f)) return;
  if (!frame.candidates_shown) {
    ui::text("Best matches");
    return;
  }
  const auto* stored = entry(app.candidate_choice, i);
  // candidate_choice holds each shot's page; a shot without an entry starts on page 0.
  const std::uint64_t stored_page = stored != nullptr ? *stored : 0;
  const std::vector<std::pair<std::uint64_t, float>> candidates = ui.actions.nearest_primary_candidates(
      app, i, best_matches_wanted(width, stored_page, frame.primary_count), static_cast<float>(app.match_cutoff));
  if (candidates.empty()) {
    ui::text("Best matches");
    ui::text("No matches under cutoff");
    return;
  }
  // Paging over what came back clamps the stored page to the pages that exist.
  const BestMatchesPage page = best_matches_page(width, candidates.size(), stored_page);
  best_matches_header(i, page, action);
  best_matches_tiles(app, frame, i, candidates, page, action);
}

void draw_glow_separator(float width, bool lit) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The space is reserved lit or not, so the layout does not shift; the line needs room for both
  // insets.
  ImGui::Dummy(ImVec2(std::max(width, 0.0f), kGlowHeight));
  if (!lit || width <= 2.0f * kGlowInset) return;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // Both strokes run along the vertical middle of the reserved strip.
  const float y = at.y + kGlowHeight * 0.5f;
  const ImVec2 a(at.x + kGlowInset, y);
  const ImVec2 b(at.x + width - kGlowInset, y);
  draw->AddLine(a, b, kGlowWide, 3.0f);
  draw->AddLine(a, b, kGlowNarrow, 1.2f);
}

void compare_tools_section(const App& app, const UiContext& ui, CompareAction& action) {
  ui::strong_text(ui.fonts, "Tools");
  // A transfer needs both names and both EDLs.
  const bool transfer = app.current_name && app.primary_name && app.current_edl && app.primary_edl;
  if (ui::button("Transfer Grades", transfer)) action.transfer_grades_clicked = true;
  hover_text("Primary \xe2\x9e\xa1 Current");
  // Needs a working EDL with at least one event.
  const bool unlink = app.current_edl && !app.current_edl->events.empty();
  if (ui::button("Unlink all in view", unlink)) action.unlink_in_view = true;
  hover_text("Mark all visible shots as no link (respects current filter)");
}

// ---- the applier

void apply_compare_action(App& app, UiContext& ui, const CompareAction& action) {
  // Cancel is applied again after the starts below, so a cancel in the same frame wins over
  // starting link mode.
  if (action.cancel_link) app.link_mode.reset();
  if (const auto s = action.start_link_from_secondary) {
    app.link_mode = std::pair{LinkSide::Secondary, *s};
    app.status = "Link mode: click a Primary thumbnail to link Secondary " + shot_number(*s);
  }
  if (const auto p = action.start_link_from_primary) {
    // When both sides start in one frame, the Primary side wins.
    app.link_mode = std::pair{LinkSide::Primary, *p};
    app.status = "Link mode: click a Secondary thumbnail to link Primary " + shot_number(*p);
  }
  if (const auto s = action.open_link_dialog_for_secondary) {
    // The Secondary dialog is filled here with the nearest candidates under the cutoff; the
    // Primary one is left to candidates_within_threshold.
    auto candidates = ui.actions.nearest_primary_candidates(app, *s, kLinkDialogCandidates,
                                                            static_cast<float>(app.match_cutoff));
    app.link_shots_state = LinkShotsState{*s, std::nullopt, {}, std::move(candidates), false};
  }
  if (const auto p = action.open_link_dialog_for_primary) ui.actions.candidates_within_threshold(app, *p);
  if (const auto link = action.link) {
    // A link closes the dialog and leaves link mode.
    ui.actions.link_secondary_to_primary(app, link->first, link->second);
    app.link_shots_state.reset();
    app.link_mode.reset();
  }
  if (action.cancel_link) app.link_mode.reset();
  if (action.transfer_grades_clicked) ui.actions.prepare_grade_transfer(app);
  if (action.protect_grouped_shots) app.protect_grouped_shots = *action.protect_grouped_shots;
  // The filter flags by index: 0 unlocked only, 1 locked only, 2 no link only.
  if (action.filter_unlocked_only) app.compare_filter_flags[0] = *action.filter_unlocked_only;
  if (action.filter_locked_only) app.compare_filter_flags[1] = *action.filter_locked_only;
  if (action.filter_no_link_only) app.compare_filter_flags[2] = *action.filter_no_link_only;
  if (const auto s = action.no_link_shot) ui.actions.mark_no_link(app, *s);
  if (const auto page = action.set_best_match_page) {
    const auto shot = static_cast<std::size_t>(page->first);
    // Grows the page list with zeros so the shot has an entry.
    if (app.candidate_choice.size() <= shot) app.candidate_choice.resize(shot + 1, 0);
    app.candidate_choice[shot] = page->second;
  }
  if (action.unlink_in_view) ui.actions.unlink_shots_in_view(app);
  if (action.show_all_timelines) app.compare_source = *action.show_all_timelines;
}

}  // namespace corvane
