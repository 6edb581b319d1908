// The system's open-file and save-file dialogs through GTK 3, each with one name filter whose
// extensions match in any letter case. The save dialog asks before overwriting a file. Both
// block until the user chooses; none when the dialog was cancelled or GTK cannot start.
// The question before replacing a file asks the same for a path chosen by other means.
#pragma once

#include <optional>
#include <string>

#include "app/ui/window.h"

namespace corvane {

// Starts GTK once, with the user's locale except for numbers (LC_NUMERIC stays "C"); true when
// it runs. The dialogs call it first.
bool start_file_dialog_toolkit();

std::optional<std::string> gtk_open_file_dialog(const FileFilter& filter);
std::optional<std::string> gtk_save_file_dialog(const FileFilter& filter, const std::string& default_name);
// Asks, as the save dialog does, whether the existing file may be replaced; false when GTK
// cannot start.
bool gtk_confirm_replace(const std::string& path);

// The glob pattern of an extension in any letter case: "edl" gives "*.[eE][dD][lL]".
std::string any_case_pattern(const std::string& extension);

}  // namespace corvane
