// Sections: filters, widths and marks; the header row; the Current list; the Primary list; the
// All timelines list; the view.
#include "app/ui/compare/compare_view.h"

#include <imgui_internal.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "app/slots.h"
#include "app/ui/thumbs/thumbs.h"
#include "app/ui/views/edit_list.h"
#include "app/ui/widgets.h"
#include "timecode/timecode.h"

namespace corvane {
namespace {

// Space between header boxes: HeaderRow puts it after each vertical separator, and uses it when
// testing whether the next box still fits on the line.
constexpr float kBoxGap = 8.0f;
// Space between the Primary thumbnail cell and the record column. The header row uses the same
// offset, so both columns line up with the rows beneath.
constexpr float kPrimaryColumnGap = 2.0f;
constexpr float kPrimaryRowGap = 4.0f;
// The badge text has a fixed size, whatever size its font was loaded at.
constexpr float kBadgeFontSize = 12.0f;
constexpr ImU32 kBadgeText = IM_COL32(230, 230, 230, 255);
constexpr ImU32 kBadgeFill = IM_COL32(0, 0, 0, 160);
constexpr const char* kEnDash = "\xe2\x80\x93";

// A thumbnail box that fits the texture with its own aspect, or stays empty.
TileResponse shot_box(const char* id, const TextureHandle* texture, float width, float aspect, TileSense sense) {
  // The box keeps the frame's aspect (width × width·aspect) whether or not a texture exists, so
  // row heights never depend on loaded thumbnails. Only the picture inside follows the texture's
  // own aspect.
  const float shown = texture != nullptr ? texture_aspect(*texture, aspect) : aspect;
  return thumbnail_tile(id, texture, width, width * aspect, shown, sense);
}

// Falls back to the current font when no strong font is loaded. Push and Pop stay paired on both
// paths.
float strong_width(const UiFonts& fonts, const char* text) {
  if (fonts.strong != nullptr) ImGui::PushFont(fonts.strong);
  const float width = ImGui::CalcTextSize(text).x;
  if (fonts.strong != nullptr) ImGui::PopFont();
  return width;
}

// The pieces joined into lines of at most `width` in `font` (null: the current font), breaking
// only between pieces; a piece wider than `width` stands on a line of its own.
std::vector<std::string> lines_of(ImFont* font, std::initializer_list<std::string_view> pieces, float width) {
  // Greedy wrapping. Each piece joins the last line if the joined text still measures within
  // `width`; otherwise it opens a new line. The first piece always opens the first line, even when
  // it is too wide.
  if (font == nullptr) font = ImGui::GetFont();
  auto width_of = [font](std::string_view s) {
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
  };
  std::vector<std::string> lines;
  for (const std::string_view piece : pieces) {
    // The joined string is measured as a whole rather than as a sum of piece widths.
    if (!lines.empty() && width_of(lines.back() + std::string(piece)) <= width) {
      lines.back() += piece;
    } else {
      // A line that ends where it breaks loses its trailing spaces.
      if (!lines.empty()) lines.back().erase(lines.back().find_last_not_of(' ') + 1);
      lines.emplace_back(piece);
    }
  }
  return lines;
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string out;
  // Lines are separated by '\n', with none before the first or after the last. An empty vector
  // gives "".
  for (const std::string& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

// A strong label centred in a cell `width` wide that starts at the cursor.
void centred_strong(const UiFonts& fonts, const char* text, float width) {
  const float x = ImGui::GetCursorPosX();
  // The offset is clamped at 0, so text wider than the cell starts at the cell's left edge instead
  // of before it.
  ImGui::SetCursorPosX(x + std::max((width - strong_width(fonts, text)) * 0.5f, 0.0f));
  ui::strong_text(fonts, text);
}

// A Primary row's monospace label "#{:<3} {in}–{out}", in lines that fit its record column:
// the column is narrower than the label at common window sizes.
std::vector<std::string> record_label_lines(const UiFonts& fonts, const EdlData& edl, std::uint64_t j, float width) {
  char number[32];
  // "%-3llu " pads the number to three columns plus a space: index 6 gives "#7   ", index 122
  // gives "#123 ". The timecodes of rows up to 999 therefore start at the same x. Precondition: j
  // < edl.events.size().
  std::snprintf(number, sizeof number, "#%-3llu ", static_cast<unsigned long long>(j) + 1ull);
  const EdlEvent& event = edl.events[static_cast<std::size_t>(j)];
  const bool drop = edl.drop_frame.value_or(false);
  const std::string in = frames_to_timecode(event.rec_in, edl.fps_num, edl.fps_den, drop) + kEnDash;
  const std::string out = frames_to_timecode(event.rec_out, edl.fps_num, edl.fps_den, drop);
  // Three pieces, so a line can break only after the number or after the dash. A timecode is never
  // split.
  return lines_of(fonts.mono, {number, in, out}, width);
}

// Ends a row of fixed height: the cursor goes `step` below the row's top, whatever was drawn.
void keep_row_height(ImVec2 top, float step) {
  // Going back to the top makes the row's height independent of what its groups drew.
  ImGui::SetCursorScreenPos(top);
  // Dummy adds ItemSpacing.y after itself, so it is shortened by that amount. With step 100 and
  // spacing 4, the Dummy is 96 tall and the cursor lands exactly 100 below top, the height the
  // list clipper was given.
  ImGui::Dummy(ImVec2(0.0f, std::max(step - ImGui::GetStyle().ItemSpacing.y, 0.0f)));
}

void row_separator(float y) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Drawn straight onto the draw list across the window's work rect, so it spans the full width
  // without adding an item or moving the cursor.
  window->DrawList->AddLine(ImVec2(window->WorkRect.Min.x, y), ImVec2(window->WorkRect.Max.x, y),
                            ImGui::GetColorU32(ImGuiCol_Separator));
}

// ImGuiListClipper counts in int, so larger sizes are capped at INT_MAX.
int clipper_count(std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, INT_MAX)); }

// ---- the header row

// Boxes left to right, each followed by a vertical separator and 8 points; a box that does not
// fit on the line starts the next one.
class HeaderRow {
 public:
  void box(float width) {
    if (!first_) {
      // The right edge of the content region, in screen space.
      const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
      // The previous item is the separator drawn after the last box. If the box does not fit, no
      // SameLine is issued and the box starts on a new line, leaving that separator at the end of
      // the previous line.
      if (ImGui::GetItemRectMax().x + kBoxGap + width <= right) ImGui::SameLine(0.0f, kBoxGap);
    }
    first_ = false;
  }
  static void separator() {
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  }

 private:
  bool first_ = true;
};

void compare_source_switch(const App& app, const UiContext& ui, CompareAction& action) {
  ImGui::BeginGroup();
  ui::strong_text(ui.fonts, "Source");
  // Only a click on the option not already shown records a change; clicking the active one leaves
  // the action empty. compare_source true means All timelines.
  if (ui::text_selectable("##source_primary", "Primary", !app.compare_source) && app.compare_source) {
    action.show_all_timelines = false;
  }
  if (ui::text_selectable("##source_all", "All timelines", app.compare_source) && !app.compare_source) {
    action.show_all_timelines = true;
  }
  ImGui::EndGroup();
}

void compare_info_box(const App& app, const UiContext& ui) {
  ImGui::BeginGroup();
  ui::strong_text(ui.fonts, "Info");
  // The header row measures these same two strings beforehand to reserve the box's width.
  ui::text(compare_info_left(app));
  ui::text(compare_info_right(app));
  ImGui::EndGroup();
}

void link_filter_combo(LinkFilter current, CompareAction& action) {
  // WrapRow is told each label's width before the label is drawn, and decides whether it stays on
  // the current line.
  ui::WrapRow row;
  for (std::size_t k = 0; k < std::size(kLinkFilters); ++k) {
    const LinkFilter filter = kLinkFilters[k];
    const char* label = link_filter_label(filter);
    row.next(ImGui::CalcTextSize(label).x);
    // Every option shares the "##link_filter" ID, so the index keeps them apart.
    ImGui::PushID(static_cast<int>(k));
    if (ui::text_selectable("##link_filter", label, filter == current) && filter != current) {
      // All three flags are written together, so the applier receives a complete filter and never
      // a mix of old and new flags.
      const std::array<bool, 3> flags = link_filter_flags(filter);
      action.filter_unlocked_only = flags[0];
      action.filter_locked_only = flags[1];
      action.filter_no_link_only = flags[2];
    }
    ImGui::PopID();
  }
}

void compare_filters_box(const App& app, const UiContext& ui, CompareAction& action) {
  ImGui::BeginGroup();
  ui::strong_text(ui.fonts, "Filters");
  link_filter_combo(link_filter_of(app.compare_filter_flags), action);
  bool protect = app.protect_grouped_shots;
  // App is const here, so the checkbox edits a copy. Only the new value travels in the action.
  if (ImGui::Checkbox("Protect grouped shots", &protect)) action.protect_grouped_shots = protect;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Hide grouped shots and skip their grade transfer");
  ImGui::EndGroup();
}

float filters_width() {
  const ImGuiStyle& style = ImGui::GetStyle();
  float row = 0.0f;
  // All filter labels laid on one row, each with its item spacing.
  for (const LinkFilter filter : kLinkFilters) row += ImGui::CalcTextSize(link_filter_label(filter)).x + style.ItemSpacing.x;
  // Checkbox square + inner spacing + label.
  const float checkbox = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize("Protect grouped shots").x;
  // Capped at the available width, so the box can always fit on a line of its own.
  return std::min(std::max(row, checkbox), ImGui::GetContentRegionAvail().x);
}

void compare_header_row(const App& app, const UiContext& ui, CompareAction& action) {
  HeaderRow row;
  // Each box() call is given the width of the box drawn next, measured before drawing, so the wrap
  // test can run first.
  row.box(std::max({strong_width(ui.fonts, "Source"), ImGui::CalcTextSize("All timelines").x}));
  compare_source_switch(app, ui, action);
  HeaderRow::separator();
  const std::string left = compare_info_left(app);
  const std::string right = compare_info_right(app);
  row.box(std::max(ImGui::CalcTextSize(left.c_str()).x, ImGui::CalcTextSize(right.c_str()).x));
  compare_info_box(app, ui);
  HeaderRow::separator();
  row.box(std::max(ui::button_width("Transfer Grades"), ui::button_width("Unlink all in view")));
  // The Tools content is grouped, so the following separator and wrap test see it as one item.
  ImGui::BeginGroup();
  compare_tools_section(app, ui, action);
  ImGui::EndGroup();
  HeaderRow::separator();
  row.box(filters_width());
  compare_filters_box(app, ui, action);
}

void link_mode_line(const App& app, CompareAction& action) {
  if (!app.link_mode) return;
  // Shown only while link mode is on, with a way to leave it.
  ui::text_coloured(kLinkModeColour, link_mode_prompt(*app.link_mode));
  ImGui::SameLine();
  if (ImGui::SmallButton("Cancel link")) action.cancel_link = true;
  ui::space(4.0f);
}

// ---- the Current list

struct ShownFilter {
  LinkFilter filter = LinkFilter::All;
  bool protect = false;
  // Indexed by Current shot; compare_view builds it with exactly frame.current_count entries.
  std::vector<bool> grouped;  // per Current shot: member of some colour group
};

void current_shot_row(const App& app, const UiContext& ui, const CompareFrame& frame, const CompareWidths& widths,
                      std::uint64_t i, float row_height, CompareAction& action) {
  // IDs are capped at INT_MAX to fit PushID's int.
  ImGui::PushID(static_cast<int>(std::min<std::uint64_t>(i, INT_MAX)));
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const TileResponse tile = shot_box("##current_thumb", texture_at(app.thumb_textures, i), kCurrentThumbWidth,
                                     frame.current_aspect, TileSense::Click);
  // A selected shot gets a 2-point outline in kSelectedOutline.
  if (!app.selected_shots.empty() && app.selected_shots.contains(i)) {
    ImGui::GetWindowDrawList()->AddRect(tile.min, tile.max, kSelectedOutline, 0.0f, 0, 2.0f);
  }
  // A left click goes through current_thumbnail_clicked, which chooses start, link or cancel from
  // the link mode. A right click asks for the link dialog.
  if (tile.clicked) current_thumbnail_clicked(app, i, action);
  if (tile.secondary_clicked) action.open_link_dialog_for_secondary = i;
  ImGui::SameLine();
  ImGui::BeginGroup();
  // Reached only through current_column, which returns early without a Current EDL. The clipper
  // supplies indices below frame.current_count.
  const EdlData& edl = *app.current_edl;
  const EdlEvent& event = edl.events[static_cast<std::size_t>(i)];
  const bool drop = edl.drop_frame.value_or(false);
  compare_match_label(app, ui, frame, i, frames_to_timecode(event.rec_in, edl.fps_num, edl.fps_den, drop),
                      frames_to_timecode(event.rec_out, edl.fps_num, edl.fps_den, drop), action);
  best_matches_grid(app, ui, frame, i, widths.text, action);
  ImGui::EndGroup();
  // Equal to the item height handed to the clipper, so each row ends exactly where the clipper
  // expects the next one to start.
  const float step = row_height + ImGui::GetStyle().ItemSpacing.y;
  keep_row_height(top, step);
  // The separator sits in the middle of the spacing gap between two rows.
  row_separator(top.y + row_height + ImGui::GetStyle().ItemSpacing.y * 0.5f);
  ImGui::PopID();
}

void current_shot_list(const App& app, const UiContext& ui, const CompareFrame& frame, const CompareWidths& widths,
                       const ShownFilter& shown, CompareAction& action) {
  const float x = ImGui::GetCursorPosX();
  centred_strong(ui.fonts, "Thumb", kCurrentThumbWidth);
  // The heading starts at the x where rows start their text column: thumbnail width plus item
  // spacing.
  ImGui::SameLine(x + kCurrentThumbWidth + ImGui::GetStyle().ItemSpacing.x);
  ui::strong_text(ui.fonts, std::string("Record In") + kEnDash + "Out / Match");
  ImGui::Separator();

  // The clipper runs over the indices that pass the filter, so clipper position r stands for
  // Current shot rows[r].
  std::vector<std::uint64_t> rows;
  rows.reserve(frame.current_count);
  for (std::size_t i = 0; i < frame.current_count; ++i) {
    if (shot_passes_filter(shown.filter, shown.protect, shot_link_state(app, i, shown.grouped[i]))) rows.push_back(i);
  }
  // Every row gets one height, the taller of the thumbnail and the largest match block, so the
  // clipper can skip rows without drawing them. For example, a thumbnail 160 wide with aspect
  // 0.5625 is 90 tall; if the match block needs 110, every row is 110.
  const float row_height = std::max(kCurrentThumbWidth * frame.current_aspect, match_block_height(frame, ui.fonts));
  ImGuiListClipper clipper;
  clipper.Begin(clipper_count(rows.size()), row_height + ImGui::GetStyle().ItemSpacing.y);
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      current_shot_row(app, ui, frame, widths, rows[static_cast<std::size_t>(r)], row_height, action);
    }
  }
  clipper.End();
}

void current_column(const App& app, const UiContext& ui, const CompareFrame& frame, const CompareWidths& widths,
                    const ShownFilter& shown, CompareAction& action) {
  ui::heading(ui.fonts, "Current");
  if (!app.current_edl) {
    ui::text("Import an EDL first");
    return;
  }
  if (ImGui::BeginChild("##current_list", ImVec2(0.0f, 0.0f))) {
    // The text column ends where the list's scroll bar begins.
    CompareWidths inside = widths;
    // Measured inside the child, where the available width already excludes the child's scroll
    // bar, with a floor of 120.
    inside.text = std::max(ImGui::GetContentRegionAvail().x - kCurrentThumbWidth - ImGui::GetStyle().ItemSpacing.x,
                           120.0f);
    current_shot_list(app, ui, frame, inside, shown, action);
  }
  ImGui::EndChild();
}

// ---- the Primary list

void shot_badge(const UiFonts& fonts, ImVec2 box_min, std::uint64_t j) {
  // The badge uses the regular font, or the current one if none is loaded.
  ImFont* font = fonts.regular != nullptr ? fonts.regular : ImGui::GetFont();
  const std::string text = shot_number(j);
  const ImVec2 size = font->CalcTextSizeA(kBadgeFontSize, FLT_MAX, 0.0f, text.c_str());
  // The badge is inset 4 points from the tile's corner, with 4 points of padding left and right
  // and 2 above and below the text.
  const ImVec2 a(box_min.x + 4.0f, box_min.y + 4.0f);
  const ImVec2 b(a.x + size.x + 8.0f, a.y + size.y + 4.0f);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // Drawn after the tile, so the badge lies on top of the thumbnail.
  draw->AddRectFilled(a, b, kBadgeFill, 2.0f);
  draw->AddText(font, kBadgeFontSize, ImVec2(a.x + 4.0f, a.y + 2.0f), kBadgeText, text.c_str());
}

struct PrimaryMarks {
  // Both vectors have frame.primary_count entries, indexed by Primary shot.
  std::vector<bool> linked;
  std::vector<bool> matched_by_selection;
};

PrimaryMarks primary_marks(const App& app, const CompareFrame& frame) {
  PrimaryMarks marks{primary_linked_marks(app, frame.primary_count), std::vector<bool>(frame.primary_count, false)};
  // For example, with selected shots {2, 5}, auto_matches[2] = 7 and only 4 auto matches, Primary
  // 7 is marked and shot 5 is skipped.
  for (const std::uint64_t s : app.selected_shots) {
    if (s >= app.auto_matches.size()) continue;
    // drawn_primary drops matches beyond the Primary timeline, so the index below is in range.
    if (const auto p = drawn_primary(frame, app.auto_matches[static_cast<std::size_t>(s)])) {
      marks.matched_by_selection[static_cast<std::size_t>(*p)] = true;
    }
  }
  return marks;
}

void primary_thumb_cell(const App& app, const UiContext& ui, const CompareFrame& frame, const CompareWidths& widths,
                        std::uint64_t j, const PrimaryMarks& marks, CompareAction& action) {
  // The thumbnail and glow are grouped, so SameLine places the record column beside the whole
  // cell.
  ImGui::BeginGroup();
  const TileResponse tile = shot_box("##primary_thumb", texture_at(app.primary_thumb_textures, j), widths.thumb,
                                     frame.primary_aspect, TileSense::Click);
  if (marks.matched_by_selection[static_cast<std::size_t>(j)]) {
    ImGui::GetWindowDrawList()->AddRect(tile.min, tile.max, kMatchedOutline, 0.0f, 0, 2.0f);
  }
  shot_badge(ui.fonts, tile.min, j);
  // A left click goes through primary_thumbnail_clicked, which, depending on link mode, starts a
  // link, completes one or cancels.
  if (tile.clicked) primary_thumbnail_clicked(app, j, action);
  if (tile.secondary_clicked) action.open_link_dialog_for_primary = j;
  // The glow is lit for every Primary shot that a manual link or an option points at.
  draw_glow_separator(widths.thumb, marks.linked[static_cast<std::size_t>(j)]);
  ImGui::EndGroup();
}

void primary_row(const App& app, const UiContext& ui, const CompareFrame& frame, const CompareWidths& widths,
                 std::uint64_t j, const PrimaryMarks& marks, float step, CompareAction& action) {
  ImGui::PushID(static_cast<int>(std::min<std::uint64_t>(j, INT_MAX)));
  const ImVec2 top = ImGui::GetCursorScreenPos();
  primary_thumb_cell(app, ui, frame, widths, j, marks, action);
  ImGui::SameLine(0.0f, kPrimaryColumnGap);
  ImGui::BeginGroup();
  ui::mono_text(ui.fonts, joined_lines(record_label_lines(ui.fonts, *app.primary_edl, j, widths.record)));
  // Unlike a thumbnail click, "Link" always asks to start link mode from this Primary shot,
  // whatever the current mode.
  if (ImGui::SmallButton("Link")) action.start_link_from_primary = j;
  ImGui::EndGroup();
  // The same step the clipper was given, so rows stay evenly spaced.
  keep_row_height(top, step);
  ImGui::PopID();
}

// The height of one Primary row with these widths.
float primary_row_step(const App& app, const UiContext& ui, const CompareFrame& frame, const CompareWidths& widths) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float line = ui.fonts.mono != nullptr ? ui.fonts.mono->FontSize : ImGui::GetFontSize();
  // Height of a SmallButton line plus its spacing below.
  const float small_button = ImGui::GetFontSize() + style.ItemSpacing.y;
  // Thumbnail height + spacing + glow line. For example, width 128, aspect 0.5625 and spacing 4
  // give 72 + 4 + 10 = 86.
  const float thumb_cell = widths.thumb * frame.primary_aspect + style.ItemSpacing.y + kGlowHeight;
  // Every row's label breaks alike; the last has the widest number.
  const std::size_t lines = frame.primary_count == 0
                                ? 1
                                : record_label_lines(ui.fonts, *app.primary_edl, frame.primary_count - 1, widths.record).size();
  // For example, 3 lines of 13 + 4 + 17 = 60. Together with the 86 above, the step is max(86, 60)
  // + 4 = 90.
  const float text_cell = static_cast<float>(lines) * line + style.ItemSpacing.y + small_button;
  return std::max(thumb_cell, text_cell) + kPrimaryRowGap;
}

std::vector<std::string> record_heading_lines(const UiFonts& fonts, float width) {
  // Either one line "Record In–Out", or two when the column is too narrow; in that case the first
  // line loses its trailing space.
  return lines_of(fonts.strong, {"Record ", std::string("In") + kEnDash + "Out"}, width);
}

// Whether the Primary list, drawn below its header row, will need its scroll bar. Judged with
// the wider cells and the taller header, so the answer does not flip with the cells it picks.
bool primary_list_scrolls(const App& app, const UiContext& ui, const CompareFrame& frame, const CompareWidths& wide,
                          const CompareWidths& narrow) {
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const float strong_line = ui.fonts.strong != nullptr ? ui.fonts.strong->FontSize : ImGui::GetFontSize();
  // The narrow record width can only break the heading into more lines, giving the taller header.
  const float header = static_cast<float>(record_heading_lines(ui.fonts, narrow.record).size()) * (strong_line + spacing);
  // The 1 + spacing stands for the separator drawn below the header. The available height is read
  // at the cursor, so this must run before the header is drawn.
  const float list_height = ImGui::GetContentRegionAvail().y - header - (1.0f + spacing);
  return static_cast<float>(frame.primary_count) * primary_row_step(app, ui, frame, wide) > list_height;
}

void primary_shot_list(const App& app, const UiContext& ui, const CompareFrame& frame, const CompareWidths& widths,
                       CompareAction& action) {
  // Marks are worked out once per frame, not once per row.
  const PrimaryMarks marks = primary_marks(app, frame);
  // The same step goes to the clipper and to each row's keep_row_height.
  const float step = primary_row_step(app, ui, frame, widths);
  ImGuiListClipper clipper;
  clipper.Begin(clipper_count(frame.primary_count), step);
  while (clipper.Step()) {
    for (int j = clipper.DisplayStart; j < clipper.DisplayEnd; ++j) {
      primary_row(app, ui, frame, widths, static_cast<std::uint64_t>(j), marks, step, action);
    }
  }
  clipper.End();
}

// `wide` has the cells of the whole column, `narrow` those that leave room for a scroll bar.
void primary_column(const App& app, const UiContext& ui, const CompareFrame& frame, const CompareWidths& wide,
                    const CompareWidths& narrow, CompareAction& action) {
  ui::heading(ui.fonts, "Primary");
  if (!app.primary_edl) {
    // A wrap position of 0 wraps at the right edge of the column.
    ImGui::PushTextWrapPos(0.0f);  // the column is narrower than the label
    ui::text("Mark a Primary timeline first (Sidebar -> Mark as Primary)");
    ImGui::PopTextWrapPos();
    return;
  }
  ui::space(2.0f);
  // The header row is laid out before the list, so the list's scroll bar is foreseen.
  const CompareWidths& widths = primary_list_scrolls(app, ui, frame, wide, narrow) ? narrow : wide;
  const float x = ImGui::GetCursorPosX();
  centred_strong(ui.fonts, "Thumb", widths.thumb);
  // Matches the SameLine(0, kPrimaryColumnGap) used in primary_row.
  ImGui::SameLine(x + widths.thumb + kPrimaryColumnGap);
  ImGui::BeginGroup();
  for (const std::string& line : record_heading_lines(ui.fonts, widths.record))
    centred_strong(ui.fonts, line.c_str(), widths.record);
  ImGui::EndGroup();
  ImGui::Separator();
  if (ImGui::BeginChild("##primary_list", ImVec2(0.0f, 0.0f))) primary_shot_list(app, ui, frame, widths, action);
  ImGui::EndChild();
}

// ---- the All timelines list

void slot_shot_tile(const UiFonts& fonts, const TimelineSlot& slot, std::uint64_t e, float width, float aspect) {
  ImGui::BeginGroup();
  // TileSense::None: tiles in the All timelines list do not react to clicks.
  shot_box("##slot_tile", texture_at(slot.thumb_textures, e), width, aspect, TileSense::None);
  ui::mono_text(fonts, shot_number(e));
  ImGui::EndGroup();
}

void slot_tiles(const UiFonts& fonts, const TimelineSlot& slot, float width) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float aspect = edit_list_aspect(slot.edl, slot.thumb_width, slot.thumb_height);
  // The tile is at least 1 point wide, which keeps the per-row divisor positive.
  const float tile = std::max(width, 1.0f);
  const float line = fonts.mono != nullptr ? fonts.mono->FontSize : ImGui::GetFontSize();
  const std::size_t n = slot.edl.events.size();
  const float room = ImGui::GetContentRegionAvail().x;
  // (room + spacing) / (tile + spacing), floored, and at least 1. Room 500, tile 128 and spacing 8
  // give 508 / 136 ≈ 3.7, so 3 per row.
  const auto per_row = static_cast<std::size_t>(std::max(std::floor((room + style.ItemSpacing.x) / (tile + style.ItemSpacing.x)), 1.0f));
  // Rounded-up division: 10 shots at 3 per row need 4 rows, the last holding 1.
  const std::size_t rows = (n + per_row - 1) / per_row;
  ImGuiListClipper clipper;
  // One grid row: tile height, spacing, the number line, and spacing again.
  clipper.Begin(clipper_count(rows), tile * aspect + style.ItemSpacing.y + line + style.ItemSpacing.y);
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      const std::size_t first = static_cast<std::size_t>(row) * per_row;
      for (std::size_t e = first; e < std::min(first + per_row, n); ++e) {
        if (e > first) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(std::min<std::size_t>(e, INT_MAX)));
        slot_shot_tile(fonts, slot, e, tile, aspect);
        ImGui::PopID();
      }
    }
  }
  clipper.End();
}

void all_timelines_list(const App& app, const UiContext& ui, float thumb_width) {
  ui::heading(ui.fonts, "All Timelines");
  if (app.timeline_slots.empty()) {
    ui::text("No other timelines loaded.");
    ui::text("Load timelines via the sidebar timeline list.");
    return;
  }
  if (ImGui::BeginChild("##all_timelines", ImVec2(0.0f, 0.0f))) {
    for (std::size_t s = 0; s < app.timeline_slots.size(); ++s) {
      const TimelineSlot& slot = app.timeline_slots[s];
      // Each slot gets its own ID scope, so the tile IDs, which repeat from slot to slot, do not
      // clash.
      ImGui::PushID(static_cast<int>(std::min<std::size_t>(s, INT_MAX)));
      ui::space(4.0f);
      ui::strong_text(ui.fonts, slot.name + " (" + std::to_string(slot.edl.events.size()) + " shots)");
      ImGui::Separator();
      slot_tiles(ui.fonts, slot, thumb_width);
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
}

// ---- the two columns

void compare_lists(const App& app, const UiContext& ui, const CompareFrame& frame, const CompareWidths& widths,
                   const CompareWidths& narrow, const ShownFilter& shown, CompareAction& action) {
  // BeginChild reads a width of 0 as "fill the rest", so a computed 0 is raised to 1 to keep the
  // column empty instead.
  if (ImGui::BeginChild("##compare_current", ImVec2(std::max(widths.left, 1.0f), 0.0f))) {
    current_column(app, ui, frame, widths, shown, action);
  }
  ImGui::EndChild();
  ImGui::SameLine();
  if (ImGui::BeginChild("##compare_primary", ImVec2(std::max(widths.right, 1.0f), 0.0f))) {
    // compare_source picks the right column's contents; only the Primary list can record link
    // actions.
    if (app.compare_source) {
      all_timelines_list(app, ui, widths.thumb);
    } else {
      primary_column(app, ui, frame, widths, narrow, action);
    }
  }
  ImGui::EndChild();
}

}  // namespace

// ---- filters, widths and marks

const char* link_filter_label(LinkFilter filter) {
  switch (filter) {
    case LinkFilter::All: return "All";
    case LinkFilter::UnlockedOnly: return "Unlocked only";
    case LinkFilter::LockedOnly: return "Locked only";
    case LinkFilter::ManualLinkOnly: return "Manual link Only";
    case LinkFilter::NoLinkOnly: return "No link only";
  }
  // Reached only by a value outside the named enumerators.
  return "All";
}

CompareWidths compare_widths(float available_width, float item_spacing, float scrollbar) {
  CompareWidths w;
  // The two columns share the width left after the spacing between them.
  const float total = std::max(available_width - item_spacing, 0.0f);
  // The right column takes 20% and the left the rest. Available 1000 with spacing 8 gives total
  // 992, right 198.4, left 793.6.
  w.right = std::max(0.2f * total, 0.0f);
  w.left = std::max(total - w.right, 0.0f);
  // The 2 is kPrimaryColumnGap's width. With scrollbar 0 the inner width is 196.4, so record is
  // 117.84 and thumb is 78.56; with a 14-point scroll bar they are 109.44 and 72.96.
  const float inner = std::max(w.right - scrollbar - 2.0f, 0.0f);
  // 60% of the inner width, kept within 80–160 and never wider than the inner width itself.
  w.record = std::min(std::clamp(0.6f * inner, 80.0f, 160.0f), inner);
  w.thumb = std::min(std::max(inner - w.record, 0.0f), 128.0f);
  // A thumbnail under 32 points is raised to 32 (or to all of inner, if smaller), and the record
  // column gets what is left. Available 400 gives inner 76.4, record 80 capped to 76.4, thumb 0,
  // so the result is thumb 32 and record 44.4.
  if (w.thumb < 32.0f) {
    w.thumb = std::min(inner, 32.0f);
    w.record = std::max(inner - w.thumb, 0.0f);
  }
  // The text column of Current rows never goes below 120, even if the left column is narrower.
  w.text = std::max(w.left - kCurrentThumbWidth - item_spacing, 120.0f);
  return w;
}

std::vector<bool> primary_linked_marks(const App& app, std::size_t primary_count) {
  std::vector<bool> marks(primary_count, false);
  auto mark = [&](std::uint64_t p) {
    // Indices at or beyond primary_count are ignored, as the header describes for drawing.
    if (p < primary_count) marks[static_cast<std::size_t>(p)] = true;
  };
  for (const std::optional<std::uint64_t>& link : app.manual_links) {
    if (link) mark(*link);
  }
  // The options live in the pair's link table; one look-up serves every shot.
  const std::vector<ShotLink>* table = current_link_table(app);
  // Without a link table, only manual links are marked.
  if (table == nullptr) return marks;
  // Only shots present both in the App's shot count and in the table are read.
  const std::size_t n = std::min<std::size_t>(app.shot_count, table->size());
  for (std::size_t i = 0; i < n; ++i) {
    for (const std::uint64_t option : (*table)[i].options) mark(option);
  }
  return marks;
}

void current_thumbnail_clicked(const App& app, std::uint64_t i, CompareAction& action) {
  if (!app.link_mode) {
    // Not in link mode: start link mode from this Current (Secondary) shot.
    action.start_link_from_secondary = i;
  } else if (app.link_mode->first == LinkSide::Secondary) {
    // Already linking from the Secondary side: a second click on that side ends link mode.
    action.cancel_link = true;
  } else {
    // Linking from a Primary shot: pair this Current shot with it, in (Current, Primary) order.
    action.link = std::pair{i, app.link_mode->second};
  }
}

void primary_thumbnail_clicked(const App& app, std::uint64_t j, CompareAction& action) {
  if (!app.link_mode) {
    action.start_link_from_primary = j;
  } else if (app.link_mode->first == LinkSide::Secondary) {
    // Mirror of current_thumbnail_clicked; the pair is still in (Current, Primary) order.
    action.link = std::pair{app.link_mode->second, j};
  } else {
    action.cancel_link = true;
  }
}

std::string link_mode_prompt(const std::pair<LinkSide, std::uint64_t>& mode) {
  if (mode.first == LinkSide::Secondary) {
    return "Link mode: click Primary thumbnail to link Secondary " + shot_number(mode.second);
  }
  return "Link mode: click Secondary thumbnail to link Primary " + shot_number(mode.second);
}

std::string compare_info_left(const App& app) {
  // Shows 0 shots when no Current EDL is loaded.
  const std::size_t n = app.current_edl ? app.current_edl->events.size() : 0;
  return "Left: " + app.current_name.value_or("Current") + " (" + std::to_string(n) + " shots)";
}

std::string compare_info_right(const App& app) {
  if (app.compare_source) {
    std::size_t shots = 0;
    // In All timelines mode, the count is the total of events over every loaded slot.
    for (const TimelineSlot& slot : app.timeline_slots) shots += slot.edl.events.size();
    return "Right: all timelines (" + std::to_string(app.timeline_slots.size()) + " loaded, " + std::to_string(shots) +
           " shots)";
  }
  const std::size_t n = app.primary_edl ? app.primary_edl->events.size() : 0;
  return "Right: " + app.primary_name.value_or("Primary") + " (" + std::to_string(n) + " shots)";
}

// ---- the view

CompareAction compare_view(const App& app, const UiContext& ui) {
  CompareAction action;
  const CompareFrame frame = compare_frame(app);
  // The header is drawn first, so the action already holds this frame's filter clicks when the
  // rows are filtered.
  compare_header_row(app, ui, action);
  ui::space(6.0f);
  link_mode_line(app, action);

  // This frame's filter choice holds at once; "Protect grouped shots" from the next frame on.
  std::array<bool, 3> flags = app.compare_filter_flags;
  // Only the flags that a click set this frame replace the App's; the others stay as stored.
  if (action.filter_unlocked_only) flags[0] = *action.filter_unlocked_only;
  if (action.filter_locked_only) flags[1] = *action.filter_locked_only;
  if (action.filter_no_link_only) flags[2] = *action.filter_no_link_only;
  ShownFilter shown{link_filter_of(flags), app.protect_grouped_shots,
                    grouped_shots(ui.actions.build_group_overview(app), frame.current_count)};

  const ImGuiStyle& style = ImGui::GetStyle();
  const float available = ImGui::GetContentRegionAvail().x;
  // Cells with no room kept for a scroll bar; these also size the two columns.
  const CompareWidths widths = compare_widths(available, style.ItemSpacing.x);
  // The same split, but the Primary cells leave ScrollbarSize free. primary_column chooses between
  // the two.
  const CompareWidths narrow = compare_widths(available, style.ItemSpacing.x, style.ScrollbarSize);
  compare_lists(app, ui, frame, widths, narrow, shown, action);
  return action;
}

}  // namespace corvane
