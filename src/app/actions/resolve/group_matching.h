// Resolve's colour groups beside the perceptual sets: deleting and renaming a group in
// Resolve, the background re-sync that reads the groups back into the application state, and
// the one sorted group overview the views and link actions work on.
//
// At most one re-sync runs at a time: a request while one runs only marks it pending, and the
// end of the run starts exactly one more. A run's result is installed only while the working
// timeline is still the one it started for (same slot id and shot count); otherwise it is
// dropped and a fresh run starts.
#pragma once

#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/ui/window.h"

namespace corvane {

// "Deleted Resolve group '{name}'", "Resolve group '{name}' not found" or "Resolve group
// delete failed: {e}"; a deletion clears the selected group and re-syncs.
void delete_resolve_group(App& app, std::string_view name);

// "Renamed Resolve group '{old}'", "Resolve group '{old}' not renamed" (blank or equal names,
// no such group) or "Resolve group rename failed: {e}"; a renamed selected group follows.
void rename_resolve_group(App& app, std::string_view old_name, std::string_view new_name);

// Starts one re-sync of the groups for the working EDL, or marks one as pending. A re-sync the
// program starts itself leaves the status of the action before it when it succeeds; a failure
// always writes its own.
void sync_resolve_groups(App& app);
// The user's own re-sync: the same, and its success is shown ("Loaded {n} Resolve color
// group(s)").
void refresh_resolve_groups(App& app);

// The groups of the last re-sync merged by name: the current timeline's members where it has
// any, the larger clip count; sorted by name when both lists have groups.
std::vector<ColorGroupMembers> build_group_overview(const App& app);

// The poller's step for the re-sync: takes its result without waiting and installs it.
void take_group_sync_result(App& app, Window& window);

}  // namespace corvane
