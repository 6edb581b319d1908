// MenuActions: the commands of one frame, filled by the menu bar and its shortcuts and applied
// by the command dispatcher in the same frame. Every field starts empty or false each frame; a
// command set twice in one frame (shortcut and click) is still one command.
#pragma once

#include <optional>
#include <string>

#include "app/persistence/settings.h"

namespace corvane {

struct MenuActions {
  std::optional<std::string> recent_job;      // File > Recent Jobs: the chosen job file's path
  std::optional<WorkflowDef> workflow_to_run;  // Utilities: a copy of the chosen workflow
  bool import_edl = false;
  bool new_job = false;
  bool save_job = false;
  bool save_job_as = false;
  bool open_job = false;
  bool edit_undo = false;
  bool edit_redo = false;
  bool open_settings = false;
  bool check_updates = false;
  bool refresh_timelines = false;  // no control sets it; the dispatcher reloads the timeline list
  bool export_perceptual_edl = false;
  bool roundtrip_without_tc = false;
  bool roundtrip_current = false;
  bool match_resolution = false;
  bool inherit_color_settings = false;
  bool create_timelines = false;
  bool auto_organise = false;
  bool show_about = false;
  bool quit = false;

  friend bool operator==(const MenuActions&, const MenuActions&) = default;
};

}  // namespace corvane
