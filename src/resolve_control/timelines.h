// Which timelines exist in Resolve, which sit in the current bin, and making one current; and
// the check that the writes run first, that Resolve's current timeline is the one the program
// works on. Each is one session operation; timeline names compare byte for byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resolve_control/session.h"
#include "resolve_control/timeline_identity.h"

namespace corvane {

// The name of Resolve's current timeline.
Result<std::string> current_timeline_name();
// The names of the current project's timelines in project order (duplicates kept).
Result<std::vector<std::string>> list_timeline_names();
// The names of the timelines in the current media-pool bin, first occurrence of each.
Result<std::vector<std::string>> list_bin_inventory();
Result<void> set_current_timeline_by_name(std::string_view name);

// Resolve's current timeline; absent when it has none.
Result<std::optional<TimelineIdentity>> current_timeline_identity();
// Fails as expect_working_timeline when Resolve's current timeline is not `expected`.
Result<void> check_current_timeline(const TimelineIdentity& expected);
// Makes the timeline current again (found by unique id when it has one, so a rename in between
// does not lose it, else by name) and confirms it is. Errors: "Timeline not found: '{name}'",
// "SetCurrentTimeline failed: {}", "SetCurrentTimeline returned false", "SetCurrentTimeline not
// confirmed", "GetCurrentTimeline failed: {}".
Result<void> make_timeline_current(const TimelineIdentity& timeline);

// Inside a session operation, before a write to the working timeline: reads the project's
// current timeline into the session and, when a timeline is expected, fails unless it is that
// one (the unique ids compared when both are known, else the names), with "Resolve's current
// timeline is '{current}', not '{expected}': open '{expected}' in Resolve and try again" (the
// expected timeline named as Resolve names it now, when it is found by its id) or
// "Resolve has no current timeline: open '{expected}' in Resolve and try again". Names are
// shown with their control characters escaped. A raising GetCurrentTimeline fails with
// "GetCurrentTimeline failed: {}" when a timeline is expected, else the session keeps its own.
Result<void> expect_working_timeline(ResolveSession& session, const std::optional<TimelineIdentity>& expected);

// Inside a session operation: the project's timeline of that identity, by unique id when it has
// one and the project holds it, else by exact name ("Timeline not found: '{name}'").
Result<py::Ref> find_timeline_by_identity(PyObject* project, const TimelineIdentity& wanted);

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
