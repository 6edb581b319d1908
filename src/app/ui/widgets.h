// Small drawing pieces that Dear ImGui 1.86 lacks, shared by the panels and dialogs: text of
// outside origin, strong and monospace labels, selectable labels whose text is never an ID,
// wrapping rows, group frames and right-to-left button rows.
//
// Outside text (timeline, clip and file names, error texts) is only ever drawn as text: never
// as a format string and never as a widget label, since "##" in it would hide part of it and
// change the widget's ID, and equal names would share one.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "app/ui/ui_context.h"

namespace corvane::ui {

void text(std::string_view s);
void text_coloured(ImU32 colour, std::string_view s);
void strong_text(const UiFonts& fonts, std::string_view s);
void mono_text(const UiFonts& fonts, std::string_view s);
void heading(const UiFonts& fonts, std::string_view s);
// An empty item of the given height (the "points of space" between rows).
void space(float height);

// A selectable label: `id` names the widget, `s` is only drawn. `width` 0 fits the text; a
// negative width fills the row. `height` 0 is the text's; a taller label centres its text.
// Returns true when clicked.
bool text_selectable(const char* id, std::string_view s, bool selected, std::optional<ImU32> colour = std::nullopt,
                     float width = 0.0f, float height = 0.0f);

// A button showing `s`, whose widget is named `id`; true when clicked.
bool text_button(const char* id, std::string_view s);

// A button drawn disabled unless `enabled`; true when clicked while enabled.
bool button(const char* label, bool enabled);

// The width a button with this label takes.
float button_width(const char* label);

// Starts a row of buttons that ends at the right edge of the window's content: the cursor goes
// where the first of these labels must start so that the last one ends there (and stays put
// when the row is wider than the room).
void right_aligned_row(std::initializer_list<const char*> labels);

// A horizontal row that wraps onto the next line when the next item would pass the right edge.
class WrapRow {
 public:
  // Call before each item with that item's width. True when the item starts a new line.
  bool next(float item_width);

 private:
  bool first_ = true;
};

// A separator line that spans the enclosing group as far as it reaches so far, where the
// toolkit's own runs on to the window's edge.
void group_separator();

// A group frame: a 6-point inner margin and the theme's thin outline around what is drawn
// between begin and end.
void begin_group_frame();
void end_group_frame();

}  // namespace corvane::ui
