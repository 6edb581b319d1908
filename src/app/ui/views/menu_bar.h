// The menu bar ("File", "Edit", "Utilities", "Help") and the keyboard shortcuts. Neither runs
// anything: each sets one field of the frame's MenuActions, which the dispatcher applies.
//
// Shortcuts use the command modifier (Ctrl; Cmd on macOS, where Ctrl works too); modifiers a
// shortcut does not ask for are not looked at. A matched press is taken out of the frame's
// input, so no widget drawn later in the frame (a focused text field) sees it.
#pragma once

#include <string>

#include "app/app.h"
#include "app/actions/menu_actions.h"
#include "app/ui/ui_context.h"

namespace corvane {

// True when the key (a keys:: index) was pressed this frame with the command modifier (or
// else Ctrl) and, when asked, Shift; the press is then removed from the frame's input.
bool consume_command_shortcut(const UiContext& ui, int key, bool shift);
// F1 without Ctrl or the command modifier; consumed like the others.
bool consume_about_key(const UiContext& ui);

// Z with the command modifier (or Ctrl), Shift not held.
bool undo_shortcut_pressed(const UiContext& ui);
// Z with Shift, or Y, with the command modifier (or Ctrl).
bool redo_shortcut_pressed(const UiContext& ui);

// The shortcut pass, then the menu bar; returns the frame's commands. Call inside the frame
// before any other window is drawn.
MenuActions menu_bar_shortcuts(const App& app, const UiContext& ui);

// What the shortcut pass alone gives for this frame's keys.
MenuActions read_menu_shortcuts(const UiContext& ui);

// The label of a workflow entry: its name, or "Untitled workflow" when the name is blank.
std::string workflow_label(const std::string& name);
// The label of a recent job: the file name without its extension, or the whole path.
std::string recent_job_label(const std::string& path);

}  // namespace corvane
