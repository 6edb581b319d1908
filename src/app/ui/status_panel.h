// The status panel: the App's status line and, while a job of the stills road runs, a
// progress bar with the stage and its counts.
#pragma once

#include <optional>
#include <string>

#include "app/actions/pipeline.h"
#include "app/app.h"
#include "app/ui/ui_context.h"

namespace corvane {

// What the progress bar shows: its text and its value (0 to 1).
struct ProgressDisplay {
  std::string text;
  float value = 0.0f;
  bool pulsing = false;

  friend bool operator==(const ProgressDisplay&, const ProgressDisplay&) = default;
};

// The bar of the first running job (import, then grab, then verification); none when none
// runs. A pulsing bar's value follows `time_seconds`, the frame's input time.
std::optional<ProgressDisplay> progress_display(const App& app, double time_seconds);

// The status as the panel shows it: at most three lines, the last ending in "…" when lines
// were left out (the whole text shows on hover).
std::string shown_status(const std::string& status);

// The row's height: 18 points, or the shown status text's when it has more lines.
float status_row_height(const App& app);
// The panel's height, padding included.
float status_panel_height(const App& app);

void show_status_panel(const App& app, const UiContext& ui);

}  // namespace corvane
