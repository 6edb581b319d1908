// Which timelines exist in Resolve, which sit in the current bin, and making one current.
// Each is one session operation; timeline names compare byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "resolve_control/session.h"

namespace corvane {

// The name of Resolve's current timeline.
Result<std::string> current_timeline_name();
// The names of the current project's timelines in project order (duplicates kept).
Result<std::vector<std::string>> list_timeline_names();
// The names of the timelines in the current media-pool bin, first occurrence of each.
Result<std::vector<std::string>> list_bin_inventory();
Result<void> set_current_timeline_by_name(std::string_view name);

}  // namespace corvane
