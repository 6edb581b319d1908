// The "Assign to set" dialog: moves its shots into a perceptual set chosen by number, from the
// suggested sets or as a new set, or puts them into a Resolve colour group. Its shots are fixed
// while it is open. A typed set number above the shot count is refused with "Enter a set
// number from 1 to {n}" and the dialog stays open, so set ids stay bounded by the shot count.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "app/app.h"
#include "app/ui/ui_context.h"

namespace corvane {

inline constexpr float kAssignSetWidth = 560.0f;
inline constexpr float kAssignSetHeight = 360.0f;
// The window's top-right corner sits this far left of and below the program window's.
inline constexpr float kAssignSetRightGap = 16.0f;
inline constexpr float kAssignSetTopGap = 64.0f;

// The number typed into a shot or set field: white space around it, digits with an optional
// leading "+", within 64 bits and at least 1 (counted from 1, as shown); none otherwise.
std::optional<std::uint64_t> parse_typed_number(std::string_view text);

// The height of the dialog's scroll area for the height left in its window.
float assign_set_scroll_height(float available_height);

// Where the window's top-right corner goes in a program window at `origin` of `size`.
ImVec2 assign_set_anchor(ImVec2 origin, ImVec2 size);

// The first working shot, in shot order, of set `set` that has a texture.
std::optional<std::uint64_t> first_textured_shot_of_set(const App& app, std::uint64_t set);

// The body; `done` is set when the dialog is to close.
void assign_to_set_dialog(AssignSetState& state, App& app, UiContext& ui, bool& done);

}  // namespace corvane
