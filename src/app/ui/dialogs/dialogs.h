// The dialog dispatcher and the small confirmation dialogs. Dialogs are ordinary floating
// windows, not modal: several can be open while the rest of the window stays usable. Each is
// open while its App flag is set (or its record is present); the dispatcher draws the open ones
// once per frame in a fixed order and applies what each body reported right after drawing it.
// Escape closes none of them.
//
// Order: "Settings", "Camera Workflow", "Assign to set", "Delete Resolve group?", "Link
// shots", "Timeline Resolution Mismatch", "Reminder", "No stills found", "Resolve not Open"
// and "Import". "Link shots" comes with the view that opens it.
#pragma once

#include "app/app.h"
#include "app/ui/ui_context.h"

namespace corvane {

void show_dialogs(App& app, UiContext& ui);

// The bodies. Each draws inside its window and sets `confirmed` when the dialog is to close.
void reminder_dialog(bool& do_not_show_again, bool& confirmed);
void no_stills_dialog(App& app, UiContext& ui, bool& confirmed);
void resolve_not_open_dialog(App& app, UiContext& ui, bool& confirmed);
void import_dialog(App& app, UiContext& ui, bool& confirmed);
// "Delete Resolve group?" for the group `name`; `done` is set by either button.
void delete_group_dialog(const std::string& name, bool& done, App& app, UiContext& ui);
// "Timeline Resolution Mismatch" on its moved-out record: "Match resolution" (sets `done` once
// the match and the transfer ran; a failure's text goes into the record), "Continue without
// change" (transfers) and "Cancel" (nothing). "Target timeline" is the working timeline that
// receives the grades, "Source timeline" the one they come from.
void resolution_mismatch_dialog(ResolutionMismatchState& state, App& app, UiContext& ui, bool& done);

inline constexpr ImU32 kMismatchErrorColour = IM_COL32(255, 0, 0, 255);

// The "No stills found" text for a timeline name ("this timeline" without one).
std::string no_stills_text(const std::optional<std::string>& timeline);
// What the "Import" dialog shows for the chosen EDL: its file name, or "Not selected".
std::string import_file_label(const std::optional<std::string>& path);
// "{what}: {width}x{height}".
std::string resolution_label(const char* what, std::uint32_t width, std::uint32_t height);

}  // namespace corvane
