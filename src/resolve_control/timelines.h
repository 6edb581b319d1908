// Which timelines exist in Resolve, which sit in the current bin, and making one current; the
// one finder of a timeline the program knows (by Resolve's unique id when it holds one, else by
// name) that every operation on such a timeline uses; and the check that the writes run first,
// that Resolve's current timeline is the one the program works on. Each is one session
// operation unless it says otherwise; timeline names compare byte for byte.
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
// The same timelines as Resolve names them, each with its unique id (absent where Resolve gives
// none).
Result<std::vector<TimelineIdentity>> list_timeline_identities();
// The names of the timelines in the current media-pool bin, first occurrence of each.
Result<std::vector<std::string>> list_bin_inventory();
// The project's timeline of that name made current; when the project has none of that name,
// `renamed` (a timeline the program holds by its id under that name, which Resolve may have
// renamed since its list was read) is found by find_timeline_by_identity instead. Errors: the
// finder's, the Python error of a raising SetCurrentTimeline, "SetCurrentTimeline returned
// false" for any answer but True.
Result<void> set_current_timeline_by_name(std::string_view name,
                                          const std::optional<TimelineIdentity>& renamed = std::nullopt);

// Resolve's current timeline; absent when it has none.
Result<std::optional<TimelineIdentity>> current_timeline_identity();
// Fails as expect_working_timeline when Resolve's current timeline is not `expected`.
Result<void> check_current_timeline(const TimelineIdentity& expected);
// Makes the timeline current (found by find_timeline_by_identity, so a rename in between does
// not lose it) and confirms it is. Errors: those of the finder, "SetCurrentTimeline failed: {}",
// "SetCurrentTimeline returned false", "SetCurrentTimeline not confirmed", "GetCurrentTimeline
// failed: {}".
Result<void> make_timeline_current(const TimelineIdentity& timeline);

// Inside a session operation, before a write to the working timeline: reads the project's
// current timeline into the session and, when a timeline is expected, fails unless it is that
// one (the unique ids compared when both are known, else the names), with "Resolve's current
// timeline is '{current}', not '{expected}': open '{expected}' in Resolve and try again" (the
// expected timeline named as Resolve names it now, when it is found by its id), "Resolve shows
// another timeline named '{name}': open the working timeline of that name in Resolve and try
// again" (the two of one name), "Resolve has no current timeline: open '{expected}' in Resolve
// and try again", or the finder's "Timeline '{expected}' is no longer in the Resolve project".
// Names are shown with their control characters escaped. A raising GetCurrentTimeline fails
// with "GetCurrentTimeline failed: {}" when a timeline is expected, else the session keeps its
// own.
Result<void> expect_working_timeline(ResolveSession& session, const std::optional<TimelineIdentity>& expected);

// Inside a session operation: the project's timeline that `wanted` is. With a unique id, the
// timeline of that id and never another one of its name: "Timeline '{name}' is no longer in the
// Resolve project" when no timeline has it (a timeline whose own id cannot be read is taken by
// its name). Without one, the timeline of exactly that name, the indexed ones first, then the
// current one ("Timeline not found: '{name}'"). Errors also: "GetTimelineCount failed: {}",
// "GetTimelineByIndex failed: {}", "GetCurrentTimeline failed: {}".
Result<py::Ref> find_timeline_by_identity(PyObject* project, const TimelineIdentity& wanted);

// A found timeline as Resolve names it now, with its unique id; what it cannot read is taken
// from `wanted`. Needs the interpreter lock.
TimelineIdentity timeline_as_found(PyObject* timeline, const TimelineIdentity& wanted);

// Whether the two are one timeline: by unique id when both have one, else by name.
bool same_timeline(const TimelineIdentity& a, const TimelineIdentity& b);

// Inside a session operation: the project's timeline names by index, or the current
// timeline's name when that gives none. A raising GetTimelineCount fails only when asked to.
Result<std::vector<std::string>> project_timeline_names(PyObject* project, bool count_failure_is_error);
// The same with each timeline's unique id, as list_timeline_identities gives them.
Result<std::vector<TimelineIdentity>> project_timeline_identities(PyObject* project, bool count_failure_is_error);

struct CurrentBin {
  py::Ref media_pool;
  py::Ref folder;
};
// Inside a session operation: the project's media pool and its current folder. Errors:
// "GetMediaPool failed: {}", "GetCurrentFolder failed: {}", "Current bin not found".
Result<CurrentBin> current_bin(PyObject* project);

}  // namespace corvane
