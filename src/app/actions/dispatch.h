// The menu commands of one frame and their dispatcher: the job-file commands with their file
// dialogs and status texts, the commands that only open a window, and the forwarding of every
// other command to the action that owns it. UI thread only; a command runs to its end within
// the frame ("Save Job" while a grab runs saves the job as it stands).
#pragma once

#include <optional>
#include <string>

#include "app/actions/menu_actions.h"
#include "app/app.h"
#include "app/ui/window.h"

namespace corvane {


// The one filter of the job-file dialogs: "Job file" for "corvanevelmora".
FileFilter job_file_filter();

// Applies every command of the record, in the menu's fixed order (undo first, the workflow last).
void dispatch_command(App& app, Window& window, const MenuActions& actions);

// Saves the job and its IDT switch history to the path: "Job saved: {path}" (the path becomes
// the open job and the first recent job) or "Save failed: {e}".
void save_job_file(App& app, const std::string& path);

}  // namespace corvane
