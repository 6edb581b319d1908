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

// Inside a session operation: the project's timeline names by index, or the current
// timeline's name when that gives none. A raising GetTimelineCount fails only when asked to.
Result<std::vector<std::string>> project_timeline_names(PyObject* project, bool count_failure_is_error);

struct CurrentBin {
  py::Ref media_pool;
  py::Ref folder;
};
// Inside a session operation: the project's media pool and its current folder. Errors:
// "GetMediaPool failed: {}", "GetCurrentFolder failed: {}", "Current bin not found".
Result<CurrentBin> current_bin(PyObject* project);

}  // namespace corvane
