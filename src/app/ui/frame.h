// The frame function `update`, which the platform calls once per frame on the UI thread
// between ImGui::NewFrame and ImGui::Render. It owns the interface's own timers and polls
// (the Resolve timeline-list poll, the colour-group re-sync on entering a view, the autosave),
// hands the background jobs to the actions' poller, applies Escape and the undo and redo keys,
// and then draws, in this order: the menu bar, the update, About and licences windows, the
// dialogs, the thumbnail uploads, the toolbar, the side panel, the status panel and the central
// view. Each part returns its action record, applied in the same frame right after it is drawn.
//
// Layout from the outside in: the menu bar and the toolbar across the top, the side panel on the
// left below them (resizable, 240 points at start, between 200 and 320), the status panel along
// the bottom right of it, the central view in the rest. The panels never come to the front, so
// the floating windows and dialogs stay above them.
#pragma once

#include <chrono>

#include "app/app.h"
#include "app/ui/ui_context.h"

namespace corvane {

inline constexpr std::chrono::seconds kPollRetry{5};
inline constexpr std::chrono::seconds kPollInterval{15};
inline constexpr float kSidePanelWidth = 240.0f;
inline constexpr float kSidePanelMinWidth = 200.0f;
inline constexpr float kSidePanelMaxWidth = 320.0f;

// The window names of the panels, for tests and the platform's checks.
inline constexpr const char* kToolbarWindow = "##toolbar_panel";
inline constexpr const char* kSideWindow = "##side_panel";
inline constexpr const char* kStatusWindow = "##status_panel";
inline constexpr const char* kCentralWindow = "##central_panel";

void update(App& app, UiContext& ui);

// Starts the Resolve timeline-list poll on its own thread; the frame calls it only while no
// poll runs.
void start_timeline_poll(App& app, UiContext& ui, bool first);

// Takes the running poll's result, when there is one, without waiting: the names replace the
// lists (next poll in 15 s, or 5 s for an empty list); an error goes to the status line and a
// lost thread is silent (next poll in 5 s); the first poll's failure opens "Resolve not Open".
void take_timeline_poll_result(App& app, Instant now);

// The central panel: the view of `view_mode`, and the application of what it returns.
void show_central_panel(App& app, UiContext& ui);

}  // namespace corvane
