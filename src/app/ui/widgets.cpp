/*
 * Implements the small widgets: plain, coloured and font-switched text, labels and buttons whose
 * shown text is kept apart from their ID, buttons that know they are disabled, right-aligned and
 * wrapping rows, separators, and framed groups. The labelled widgets submit an ImGui item sized to
 * the text under the ID alone, then draw the text themselves on the window's draw list, and log it
 * while ImGui logging is on, so the log still reads like an ordinary label. WrapRow keeps one flag
 * between calls. begin_group_frame and end_group_frame must be called in pairs, since they open
 * and close two nested groups.
 */
#include "app/ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace corvane::ui {
namespace {

constexpr float kFrameMargin = 6.0f;

// A null font leaves the current font in use.
void with_font(ImFont* font, std::string_view s) {
  if (font != nullptr) ImGui::PushFont(font);
  text(s);
  if (font != nullptr) ImGui::PopFont();
}

}  // namespace

// TextUnformatted takes the text as a range: no format parsing and no need for a terminating null.
void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

void text_coloured(ImU32 colour, std::string_view s) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  text(s);
  ImGui::PopStyleColor();
}

void strong_text(const UiFonts& fonts, std::string_view s) { with_font(fonts.strong, s); }
void mono_text(const UiFonts& fonts, std::string_view s) { with_font(fonts.mono, s); }
void heading(const UiFonts& fonts, std::string_view s) { with_font(fonts.heading, s); }

void space(float height) { ImGui::Dummy(ImVec2(0.0f, height)); }

bool text_selectable(const char* id, std::string_view s, bool selected, std::optional<ImU32> colour, float width,
                     float height) {
  const ImVec2 text_size = ImGui::CalcTextSize(s.data(), s.data() + s.size());
  // Width above 0 is used as given, and 0 fits the text; the height is never less than the text's.
  ImVec2 size(width > 0.0f ? width : text_size.x, std::max(height, text_size.y));
  if (width < 0.0f) size.x = 0.0f;  // Selectable fills the row when the width is 0
  // The position is taken before Selectable moves the cursor past the item.
  ImVec2 at = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::Selectable(id, selected, 0, size);
  // Example: a label 26 high with text 16 high draws its text 5 points down; floor keeps the text
  // on a whole pixel.
  at.y += std::floor((size.y - text_size.y) * 0.5f);
  const ImU32 c = colour ? *colour : ImGui::GetColorU32(ImGuiCol_Text);
  ImGui::GetWindowDrawList()->AddText(at, c, s.data(), s.data() + s.size());
  // Drawn text is logged like a label's, so ImGui's log (and tests) see it.
  if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogRenderedText(&at, s.data(), s.data() + s.size());
  return clicked;
}

bool text_button(const char* id, std::string_view s) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 text_size = ImGui::CalcTextSize(s.data(), s.data() + s.size());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool clicked =
      ImGui::Button(id, ImVec2(text_size.x + style.FramePadding.x * 2.0f, text_size.y + style.FramePadding.y * 2.0f));
  const ImVec2 text_at(at.x + style.FramePadding.x, at.y + style.FramePadding.y);
  ImGui::GetWindowDrawList()->AddText(text_at, ImGui::GetColorU32(ImGuiCol_Text), s.data(), s.data() + s.size());
  if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogRenderedText(&text_at, s.data(), s.data() + s.size());
  return clicked;
}

bool button(const char* label, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(label);
  ImGui::EndDisabled();
  return clicked && enabled;
}

float button_width(const char* label) {
  // hide_text_after_double_hash is true, so a "##" suffix is not counted, matching what Button
  // shows.
  return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

void right_aligned_row(std::initializer_list<const char*> labels) {
  float width = 0.0f;
  for (const char* label : labels) width += button_width(label);
  // One ItemSpacing.x between each pair of labels.
  if (labels.size() > 1) width += ImGui::GetStyle().ItemSpacing.x * static_cast<float>(labels.size() - 1);
  // The max keeps the cursor from moving left when the row is wider than the room. Example:
  // content edge 400, cursor at 8, row 500 wide: right is 508 and the cursor stays at 8.
  const float right = std::max(ImGui::GetWindowContentRegionMax().x, ImGui::GetCursorPosX() + width);
  ImGui::SetCursorPosX(right - width);
}

bool WrapRow::next(float item_width) {
  // The first item never wraps and never joins a previous line.
  if (first_) {
    first_ = false;
    return false;
  }
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Screen coordinates, to compare with the previous item's right edge.
  const float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (ImGui::GetItemRectMax().x + spacing + item_width > right_edge) return true;
  ImGui::SameLine();
  return false;
}

void group_separator() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float left = window->DC.CursorPos.x;  // on a new line: the group's left edge
  // CursorMaxPos.x is the farthest right the content has reached so far; the max turns an empty
  // group into a zero-length line.
  const float right = std::max(window->DC.CursorMaxPos.x, left);
  const float y = window->DC.CursorPos.y;
  // Takes up one point of height, so the next item goes below the line.
  ImGui::ItemSize(ImVec2(0.0f, 1.0f));
  window->DrawList->AddLine(ImVec2(left, y), ImVec2(right, y), ImGui::GetColorU32(ImGuiCol_Separator));
  if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogRenderedText(nullptr, "--------------------------------");
}

void begin_group_frame() {
  ImGui::BeginGroup();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The inner group starts kFrameMargin in from the outer group's corner.
  ImGui::SetCursorScreenPos(ImVec2(at.x + kFrameMargin, at.y + kFrameMargin));
  ImGui::BeginGroup();
}

void end_group_frame() {
  // Closes the inner group, so the item rectangle is now the framed content.
  ImGui::EndGroup();
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const ImVec2 outer_min(min.x - kFrameMargin, min.y - kFrameMargin);
  const ImVec2 outer_max(max.x + kFrameMargin, max.y + kFrameMargin);
  ImGui::SetCursorScreenPos(outer_min);
  // The Dummy, placed at the outer corner, stretches the outer group over the margins on all
  // sides, so what follows leaves room for the frame.
  ImGui::Dummy(ImVec2(outer_max.x - outer_min.x, outer_max.y - outer_min.y));
  ImGui::EndGroup();
  // The outline is drawn last, after both groups are closed, with corners rounded by 2.
  ImGui::GetWindowDrawList()->AddRect(outer_min, outer_max, ImGui::GetColorU32(ImGuiCol_Border), 2.0f);
}

}  // namespace corvane::ui
