// The "Settings" dialog: edits the App's preferences in place, so every change is in effect at
// once, before anything is written. "Save" tidies the values, writes "settings.json" and sends
// the SDI link mode to Resolve; "Cancel" reads the file again, undoing every unsaved change;
// the title bar's close button only closes the window.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/ui/ui_context.h"

namespace corvane {

// The output resolutions offered, in the order they are listed.
inline constexpr std::array<const char*, 8> kOutputResolutions = {
    "1280x720", "1920x1080", "2048x1080", "2560x1440", "3840x2160", "4096x2160", "5120x2880", "7680x4320"};

// Draws the dialog's contents; `close_requested` is set by "Save" and "Cancel".
void show_settings_dialog(App& app, UiContext& ui, bool& close_requested);

// Ticking appends the text unless the list already holds it; unticking removes every entry
// equal to it. Entries of other texts stay where they are.
void toggle_resolution(std::vector<std::string>& resolutions, std::string_view text, bool ticked);
// The same for a workflow's steps: the order of the list is the order of ticking.
void toggle_workflow_step(std::vector<WorkflowStep>& steps, WorkflowStep step, bool ticked);
// "Add workflow": a workflow named "Workflow {n}", n one above the number of workflows.
void add_workflow(std::vector<WorkflowDef>& workflows);

// "Single link", "Dual link", "Quad link".
const char* sdi_link_mode_label(SdiLinkMode mode);

}  // namespace corvane
