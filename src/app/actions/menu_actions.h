// MenuActions: the commands of one frame, filled by the menu bar and its shortcuts and applied
// by the command dispatcher in the same frame. Every field starts empty or false each frame; a
// command set twice in one frame (shortcut and click) is still one command.
#pragma once

#include <optional>
#include <string>

#include "app/persistence/settings.h"

namespace corvane {

// What the menu bar (and its shortcuts) asked for in one frame; built fresh each frame.
struct MenuActions {
  std::optional<std::string> recent_job;  // File > "Recent Jobs": the entry's path
  std::optional<WorkflowDef> workflow;    // Utilities: the workflow entry
  bool import_edl = false;                // "Import EDL from File", Ctrl+I
  bool new_job = false;                   // "New Job", Ctrl+N
  bool save_job = false;                  // "Save Job", Ctrl+S
  bool save_job_as = false;               // "Save Job As...", Ctrl+Shift+S
  bool open_job = false;                  // "Load Job", Ctrl+O
  bool undo = false;                      // Edit > "Undo"
  bool redo = false;                      // Edit > "Redo"
  bool open_settings = false;             // "Settings", Ctrl+,
  bool check_for_updates = false;         // Help > "Check for Updates", Ctrl+Shift+U
  bool refresh_timelines = false;         // the toolbar's Resolve timeline picker button
  bool export_perceptual_edl = false;     // File > Export > "Export Perceptual EDL"
  bool roundtrip_without_tc = false;      // File > Export > "RoundTrip Without Perceptual Source TC"
  bool roundtrip_current = false;         // Utilities > "Roundtrip current timeline"
  bool match_resolution = false;          // Utilities > "Match timeline resolution to source media"
  bool inherit_color_settings = false;    // Utilities > "Inherit project color settings"
  bool create_timelines = false;          // Utilities > "Create timelines from current bin"
  bool auto_organise = false;             // Utilities > "Auto-organise bins"
  bool show_about = false;                // Help > "About", F1
  bool quit = false;                      // File > "Quit", Ctrl+Q

  friend bool operator==(const MenuActions&, const MenuActions&) = default;
};

}  // namespace corvane
