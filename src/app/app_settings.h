// The operations that keep the application state's preferences and "settings.json" in step.
#pragma once

#include <functional>
#include <string>

#include "app/app.h"
#include "util/result.h"

namespace corvane {

// The preferences record built from the application state.
AppSettings settings_from_app(const App& app);

// Writes the preferences; a failure is ignored.
void save_settings(App& app);

// After a job was saved or loaded: the path moves to the front, 8 entries at most.
void push_recent_job(App& app, const std::string& path);

// When a recent job's file no longer exists.
void forget_recent_job(App& app, const std::string& path);

// The answer of Resolve when the SDI link mode is set: true when it was applied, false when
// the current set-up offers no such setting, an error when Resolve cannot be reached.
using SdiLinkSetter = std::function<Result<bool>(SdiLinkMode)>;

// The settings dialog's "Save": makes the edited fields final, writes them and applies the
// SDI link mode in Resolve.
void save_settings_dialog(App& app, const SdiLinkSetter& set_sdi_link);

// The settings dialog's "Cancel": the file's values go back into the application state.
void reload_settings(App& app);

// The reminder dialog's "Do not show again".
void disable_bypass_reminder(App& app, bool do_not_show_again);

// The folder lines of the settings dialog: one per line, trimmed, blank lines dropped.
std::vector<std::string> split_dctl_dirs_text(std::string_view text);

}  // namespace corvane
