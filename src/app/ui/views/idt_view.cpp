// Sections: texts and sizes, the header row, the table, the view.
#include "app/ui/views/idt_view.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>

#include "app/ui/thumbs/thumbs.h"
#include "app/ui/views/edit_list.h"
#include "app/ui/widgets.h"
#include "timecode/timecode.h"
#include "util/path_text.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvane {
namespace {

// The table's column count; it must match the six TableSetupColumn calls in setup_columns and the
// cell indices 0 to 5 that body_row and row_buttons use.
constexpr int kColumns = 6;

// The text goes through "%s" so that it is never read as a format string.
void hover_text(const char* s) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s);
}

// ---- the header row

// Moves the cursor down so that an item of this height sits in the middle of the row.
void centre_in_row(float row_top, float row_height, float item_height) {
  // The offset is clamped at zero, so an item taller than the row starts at the row's top instead
  // of above it; for example, a row of 24 and an item of 20 put the item at top + 2.
  ImGui::SetCursorPosY(row_top + std::max((row_height - item_height) * 0.5f, 0.0f));
}

// The header's items on one row, going on in the next where the window is too narrow, each
// centred in the height of its row.
class HeaderFlow {
 public:
  // The first row's top is the cursor's Y at construction, so the flow must be made before the
  // first header item is laid out.
  explicit HeaderFlow(float row_height) : top_(ImGui::GetCursorPosY()), row_height_(row_height) {}

  // Call this before drawing each item. When the wrap row reports that the item starts a new line,
  // the row's top moves to the cursor's current Y, and the item is then centred in that row.
  void next(float width, float height) {
    if (row_.next(width)) top_ = ImGui::GetCursorPosY();
    centre_in_row(top_, row_height_, height);
  }

 private:
  ui::WrapRow row_;
  float top_;
  float row_height_;
};

// k counts the shots among the first n whose mark is yes; flags shorter than n count the missing
// shots as not included.
void header_row(const std::vector<std::optional<bool>>& flags, std::uint64_t n, const UiContext& ui, ViewActions& actions) {
  std::uint64_t k = 0;
  for (std::uint64_t i = 0; i < n; ++i) k += rec709_included(flags, i) ? 1 : 0;

  // Without a heading font, the title is measured and centred at the default font size.
  const float heading_height = ui.fonts.heading != nullptr ? ui.fonts.heading->FontSize : ImGui::GetFontSize();
  const float frame_height = ImGui::GetFrameHeight();
  // The row band is the taller of the heading and a button, so text and buttons centre in the same
  // band; for example, a heading of 22 and a frame of 19 give a band of 22 with buttons at +1.5.
  HeaderFlow flow(std::max(heading_height, frame_height));
  const char* title = "IDT/Colour Management";
  float title_width = ImGui::CalcTextSize(title).x;
  // ui::heading draws in the heading font, so the title is measured in that font with no wrap
  // width (FLT_MAX).
  if (ui.fonts.heading != nullptr) {
    title_width = ui.fonts.heading->CalcTextSizeA(ui.fonts.heading->FontSize, FLT_MAX, 0.0f, title).x;
  }
  flow.next(title_width, heading_height);
  ui::heading(ui.fonts, title);
  // Appended, not "(" + ...: g++ 12 warns falsely (-Wrestrict) on a one-letter literal plus a string.
  const std::string selected = std::string("(").append(std::to_string(k)).append(" shots selected for REC 709 IDT)");
  flow.next(ImGui::CalcTextSize(selected.c_str()).x, ImGui::GetFontSize());
  ui::text(selected);
  // The all-shots buttons appear only when the timeline has shots.
  if (n > 0) {
    // The part after "###" keeps the button's ID fixed while the count in its label changes, so a
    // press still registers when n changes; with n = 12 the label reads "Auto-source IDT All 12
    // Shots".
    const std::string all = "Auto-source IDT All " + std::to_string(n) + " Shots###idt_auto_source_all";
    flow.next(ui::button_width(all.c_str()), frame_height);
    if (ImGui::Button(all.c_str())) {
      ApplyAutoSource every;
      every.shots.reserve(static_cast<std::size_t>(n));
      // Every shot index from 0 to n - 1, in order.
      for (std::uint64_t i = 0; i < n; ++i) every.shots.push_back(i);
      actions.push_back(std::move(every));
    }
    hover_text("Infer source camera/encoding from file path + XMP ingredients and apply IDT/input colour space");
    flow.next(ui::button_width("Camera Workflow"), frame_height);
    if (ImGui::Button("Camera Workflow")) actions.push_back(OpenCameraWorkflow{});
    hover_text("Group detected cameras, choose per-camera IDTs, and optionally apply clip colors");
  }
  // The apply-all button appears only when some shot is included. Its shot list is built only on
  // the frame of the click, in ascending order.
  if (k > 0) {
    const std::string apply = "\xe2\x9a\xa1 Apply REC 709 to All " + std::to_string(k) + " Shots###idt_rec709_all";
    flow.next(ui::button_width(apply.c_str()), frame_height);
    if (ImGui::Button(apply.c_str())) actions.push_back(ApplyRec709{rec709_included_shots(flags, n)});
    hover_text("Apply Inverse Rec.709 BT.1886 IDT to all selected shots");
  }
}

// ---- the table

// Dear ImGui keeps no least width per column: a column dragged narrower than its least is put
// back before the layout of this frame.
void keep_least_width(int column, float least) {
  // This uses the internal table state, so it must run inside BeginTable after the column is set
  // up. A width request of zero or less means no width has been set yet, and such a column is left
  // alone.
  ImGuiTable* table = ImGui::GetCurrentTable();
  const float width = table->Columns[column].WidthRequest;
  if (width > 0.0f && width < least) ImGui::TableSetColumnWidth(column, least);
}

void setup_columns() {
  // Thumb, record range and clip size to their contents, and Actions stretches over the rest.
  ImGui::TableSetupColumn("#", ImGuiTableColumnFlags_WidthFixed, kIdtNumberWidth);
  ImGui::TableSetupColumn("Thumb", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn("Record In\xe2\x80\x93Out", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn("Clip", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn("Detection", ImGuiTableColumnFlags_WidthFixed, kIdtDetectionWidth);
  ImGui::TableSetupColumn("Actions", ImGuiTableColumnFlags_WidthStretch);
  // The header row stays in view while the body scrolls.
  ImGui::TableSetupScrollFreeze(0, 1);
  // Columns 0 and 4 are "#" and "Detection".
  keep_least_width(0, kIdtNumberMinWidth);
  keep_least_width(4, kIdtDetectionMinWidth);
}

void header_cells(const UiFonts& fonts) {
  // The header row has its own fixed height. The strong font is pushed and popped under the same
  // null check, so the font stack stays balanced.
  ImGui::TableNextRow(ImGuiTableRowFlags_Headers, kIdtHeaderRowHeight);
  for (int c = 0; c < kColumns; ++c) {
    ImGui::TableSetColumnIndex(c);
    if (fonts.strong != nullptr) ImGui::PushFont(fonts.strong);
    ImGui::TableHeader(ImGui::TableGetColumnName(c));
    if (fonts.strong != nullptr) ImGui::PopFont();
  }
}

// These defaults are overwritten in shot_table before any row is drawn.
struct RowLayout {
  float height = 20.0f;
  float aspect = 1.0f;
  float thumb_height = 1.0f;
};

// A cell's start, moved down so that an item of this height is centred in the row.
void begin_cell(int column, const RowLayout& row, float item_height) {
  ImGui::TableSetColumnIndex(column);
  // The cells have no vertical padding (see shot_table), so the cursor starts at the row's top and
  // the offset alone centres the item.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max((row.height - item_height) * 0.5f, 0.0f));
}

void row_buttons(std::uint64_t i, bool included, const RowLayout& row, ViewActions& actions) {
  // Buttons shrink their frame to fit the lowest rows, so every row keeps its height.
  const ImGuiStyle& style = ImGui::GetStyle();
  // For example, a row of 20 with a 13-point font gives (20 - 13) / 2 = 3.5, which is clamped to
  // the style's padding (3 by default). A frame height of font + 2 x padding then never exceeds
  // the row.
  const float padding = std::clamp((row.height - ImGui::GetFontSize()) * 0.5f, 0.0f, style.FramePadding.y);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(style.FramePadding.x, padding));
  // Column 5 is Actions.
  begin_cell(5, row, ImGui::GetFrameHeight());
  if (ImGui::Button("Auto source")) actions.push_back(ApplyAutoSource{{i}});
  hover_text("Infer source camera/encoding for this shot and apply matching IDT/input colour space");
  ImGui::SameLine();
  // Included shots get Remove and Apply, the others Add. Labels repeat on every row but stay
  // unique through the PushID(i) in body_row.
  if (included) {
    if (ImGui::Button("Remove")) actions.push_back(SetRec709Include{i, false});
    hover_text("Exclude this shot from the REC 709 apply list");
    ImGui::SameLine();
    if (ImGui::Button("Apply")) actions.push_back(ApplyRec709{{i}});
    // The shot is shown one-based, as idt_shot_number does.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Apply Inverse Rec.709 BT.1886 to shot #%llu", static_cast<unsigned long long>(i + 1));
  } else {
    if (ImGui::Button("Add")) actions.push_back(SetRec709Include{i, true});
    hover_text("Include this shot in the REC 709 apply list");
  }
  ImGui::PopStyleVar();
}

void body_row(const App& app, const EdlData& edl, std::uint64_t i, const RowLayout& row, const UiContext& ui,
              ViewActions& actions) {
  // i must be below the event count; the clipper's range ensures this.
  const EdlEvent& event = edl.events[static_cast<std::size_t>(i)];
  const bool included = rec709_included(app.rec709_flags, i);
  const float text_height = ImGui::GetFontSize();
  ImGui::TableNextRow(ImGuiTableRowFlags_None, row.height);
  // The int cast stays in range because the clipper's count is capped at 2^30.
  ImGui::PushID(static_cast<int>(i));

  begin_cell(0, row, text_height);
  ui::mono_text(ui.fonts, idt_shot_number(i));

  begin_cell(1, row, row.thumb_height);
  // The texture may be absent, for example before it is loaded; the tile then takes the row's
  // aspect.
  const TextureHandle* texture = texture_at(app.thumb_textures, i);
  thumbnail_tile("##thumb", texture, kIdtThumbWidth, row.thumb_height,
                 texture != nullptr ? texture_aspect(*texture, row.aspect) : row.aspect, TileSense::None);

  begin_cell(2, row, text_height);
  ui::text(record_range_text(edl, event));
  begin_cell(3, row, text_height);
  ui::text(shot_display_name(event.clip_name, app.edl_path));
  begin_cell(4, row, text_height);
  if (included) {
    ui::text_coloured(kIncludedColour, "Included");
  } else {
    ui::text("Excluded");
  }
  row_buttons(i, included, row, actions);
  ImGui::PopID();
}

void shot_table(const App& app, const EdlData& edl, const UiContext& ui, ViewActions& actions) {
  constexpr ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_Resizable |
                                    ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_BordersInnerV;
  // Rows are exactly their height: no padding above and below the cells.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(ImGui::GetStyle().CellPadding.x, 0.0f));
  // Dear ImGui reads the cell padding in BeginTable, so popping it right after still gives
  // zero-padded rows.
  const bool shown = ImGui::BeginTable("##idt_table", kColumns, flags);
  ImGui::PopStyleVar();
  if (!shown) return;
  setup_columns();
  header_cells(ui.fonts);

  RowLayout row;
  // For example, an aspect of 0.5625 gives 72 for both the row and the thumbnail, while 0.1 gives
  // a 12.8 thumbnail in a 20-point row.
  row.aspect = edit_list_aspect(edl, app.thumb_width, app.thumb_height);
  row.height = idt_row_height(row.aspect);
  row.thumb_height = idt_thumb_height(row.aspect);
  const std::uint64_t count = edl.events.size();
  ImGuiListClipper clipper;
  // The clipper takes an int, so the count is capped at 2^30 rows. Passing the row height spares
  // the clipper from measuring a first row.
  clipper.Begin(static_cast<int>(std::min<std::uint64_t>(count, 1u << 30)), row.height);
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      body_row(app, edl, static_cast<std::uint64_t>(r), row, ui, actions);
    }
  }
  clipper.End();
  ImGui::EndTable();
}

}  // namespace

// ---- texts and sizes

float idt_row_height(float aspect) { return std::max(kIdtThumbWidth * aspect, 20.0f); }
float idt_thumb_height(float aspect) { return std::max(kIdtThumbWidth * aspect, 1.0f); }

bool rec709_included(const std::vector<std::optional<bool>>& flags, std::uint64_t i) {
  // Comparing the optional with true is false for nullopt and for false alike.
  return i < flags.size() && flags[static_cast<std::size_t>(i)] == true;
}

std::vector<std::uint64_t> rec709_included_shots(const std::vector<std::optional<bool>>& flags, std::uint64_t n) {
  std::vector<std::uint64_t> shots;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (rec709_included(flags, i)) shots.push_back(i);
  }
  return shots;
}

std::string shot_display_name(const std::optional<std::string>& clip_name, const std::optional<std::string>& path) {
  // A blank clip name falls through to the path's file name.
  if (clip_name && !is_blank(*clip_name)) return std::string(trim(*clip_name));
  if (path) {
    // The file name is converted to UTF-8 lossily, so bad bytes in a path cannot break the text.
    if (auto name = path_file_name(*path)) return utf8_lossy(*name);
  }
  return "-";
}

std::string idt_shot_number(std::uint64_t i) {
  char text[24];
  // The number is padded to three digits and grows beyond that (shot 1233 gives "1234"); 24 bytes
  // hold any 64-bit number.
  std::snprintf(text, sizeof text, "%03llu", static_cast<unsigned long long>(i + 1));
  return text;
}

std::string record_range_text(const EdlData& edl, const EdlEvent& event) {
  // An EDL that does not say whether it is drop-frame is timed as non-drop.
  const bool drop = edl.drop_frame.value_or(false);
  return frames_to_timecode(event.rec_in, edl.fps_num, edl.fps_den, drop) + "\xe2\x80\x93" +
         frames_to_timecode(event.rec_out, edl.fps_num, edl.fps_den, drop);
}

// ---- the view

ViewActions idt_colour_view(const App& app, const EdlData& edl, const UiContext& ui) {
  ViewActions actions;
  // The header runs before the table, so its actions come before the rows' in the returned list.
  ImGui::Separator();
  ui::space(6.0f);
  header_row(app.rec709_flags, edl.events.size(), ui, actions);
  shot_table(app, edl, ui, actions);
  return actions;
}

}  // namespace corvane
