/*
 * Finds, checks and switches Resolve timelines by TimelineIdentity: by unique id, compared through
 * uid_key, when the identity has one, and otherwise by exact name. Lookups walk GetTimelineByIndex
 * from 1 to the count, then fall back to GetCurrentTimeline. The public calls run inside
 * with_resolve_session. Those that check or switch store the freshly fetched current timeline in
 * session.timeline. A refusal names the expected timeline by the name Resolve gives it now, once
 * its id has been found, so renamed timelines are reported under their new name.
 */
#include "resolve_control/timelines.h"

#include <algorithm>

#include "resolve_control/clip_props.h"
#include "resolve_control/convert.h"
#include "resolve_control/logic.h"
#include "util/text.h"

namespace corvane {

namespace {

std::optional<std::string> name_of(PyObject* object) {
  // A raised GetName gives nothing; otherwise the result is whatever text_of makes of the answer.
  auto name = py::call_method(object, "GetName");
  if (!name) return std::nullopt;
  return py::text_of(name->get());
}

std::string shown(std::string_view name) {
  // Built by appending: gcc 12 at -O3 warns falsely (-Wrestrict) on "'" + std::string.
  std::string text = "'";
  // Control characters are escaped so that a name cannot break the message text.
  text += escape_control_characters(name);
  text += '\'';
  return text;
}

std::string open_hint(const TimelineIdentity& expected) {
  return ": open " + shown(expected.name) + " in Resolve and try again";
}

// The job holds the timeline's id, and the project holds no timeline of it.
Error gone_error(const TimelineIdentity& wanted) {
  return Error("Timeline " + shown(wanted.name) + " is no longer in the Resolve project");
}

// Whether the timeline is the expected one; a unique id that either side lacks leaves the name.
bool is_timeline(PyObject* timeline, const TimelineIdentity& expected, const std::optional<std::string>& name) {
  // The ids are compared only when both sides have one; a timeline without a readable id is judged
  // by its name.
  if (expected.unique_id) {
    if (auto uid = item_unique_id(timeline)) {
      return uid_key(*uid) == uid_key(*expected.unique_id);
    }
  }
  // An unreadable name never matches.
  return name && *name == expected.name;
}

// The project's timeline whose GetName() equals `name` byte for byte: the indexed timelines
// first, then the current one.
Result<py::Ref> timeline_named(PyObject* project, std::string_view name) {
  auto name_matches = [&](PyObject* timeline) { return name_of(timeline) == name; };
  std::int32_t count = 0;
  // If the count fails or is not an integer, the count is 0, so only the current timeline is
  // checked. Indices run from 1.
  if (auto got = py::call_method(project, "GetTimelineCount")) count = py::int32_of(got->get()).value_or(0);
  for (std::int32_t i = 1; i <= count; ++i) {
    auto timeline = py::call_method(project, "GetTimelineByIndex", {i});
    // Indices that raise are skipped, not treated as errors.
    if (timeline && name_matches(timeline->get())) return std::move(timeline).value();
  }
  if (auto current = py::call_method(project, "GetCurrentTimeline"); current && name_matches(current->get())) {
    return std::move(current).value();
  }
  // Unlike shown, the name here is quoted without escaping.
  return Error("Timeline not found: '" + std::string(name) + "'");
}

// The project's timeline of the identity's unique id (the indexed ones, then the current one);
// none when the project answers and no timeline has it. A Resolve that cannot be asked is an
// error: it is no proof that the timeline is gone.
Result<std::optional<py::Ref>> timeline_with_uid(PyObject* project, const TimelineIdentity& wanted) {
  // Callers must ensure unique_id is present; both callers check before calling.
  const std::string key = uid_key(*wanted.unique_id);
  const auto is_it = [&](PyObject* timeline) {
    if (timeline == Py_None) return false;
    // A timeline without a readable id falls back to matching the identity's name.
    if (auto uid = item_unique_id(timeline)) return uid_key(*uid) == key;
    return name_of(timeline) == wanted.name;
  };
  auto count = py::call_method(project, "GetTimelineCount");
  // Every failed call is an error rather than "absent", because only a complete answer proves that
  // the timeline is gone.
  if (!count) return Error("GetTimelineCount failed: " + count.error().full());
  const std::int32_t n = py::int32_of(count->get()).value_or(0);
  for (std::int32_t i = 1; i <= n; ++i) {
    auto timeline = py::call_method(project, "GetTimelineByIndex", {i});
    if (!timeline) return Error("GetTimelineByIndex failed: " + timeline.error().full());
    if (is_it(timeline->get())) return std::optional<py::Ref>(std::move(timeline).value());
  }
  auto current = py::call_method(project, "GetCurrentTimeline");
  if (!current) return Error("GetCurrentTimeline failed: " + current.error().full());
  if (is_it(current->get())) return std::optional<py::Ref>(std::move(current).value());
  return std::optional<py::Ref>();
}

Result<void> check_timeline(PyObject* project, PyObject* timeline, const TimelineIdentity& expected) {
  const bool none = timeline == Py_None;
  const std::optional<std::string> name = none ? std::nullopt : name_of(timeline);
  // A None current timeline never matches.
  if (!none && is_timeline(timeline, expected, name)) return {};
  // The refusal names the expected timeline as Resolve names it now: it may have been renamed.
  TimelineIdentity wanted = expected;
  if (expected.unique_id) {
    // If Resolve cannot be asked, the lookup error is dropped and the job's own name is kept. Only
    // a proven absence gives gone_error.
    if (auto found = timeline_with_uid(project, expected)) {
      if (!*found) return gone_error(expected);
      if (auto now = name_of((*found)->get())) wanted.name = std::move(*now);
    }
  }
  if (none) return Error("Resolve has no current timeline" + open_hint(wanted));
  // The current timeline has the right name but is not the expected one, so the ids must differ.
  if (name && *name == wanted.name) {
    return Error("Resolve shows another timeline named " + shown(*name) +
                 ": open the working timeline of that name in Resolve and try again");
  }
  // An unreadable name is shown as "unnamed".
  const std::string current = name ? shown(*name) : std::string("unnamed");
  return Error("Resolve's current timeline is " + current + ", not " + shown(wanted.name) + open_hint(wanted));
}

bool properties_say_timeline(PyObject* clip) {
  // Any property whose key contains "type" and whose value contains "timeline", ignoring ASCII
  // case, marks the clip as a timeline.
  for (const SettingEntry& entry : method_dict_pairs(clip, "GetClipProperty")) {
    if (to_ascii_lower(entry.key).find("type") != std::string::npos &&
        to_ascii_lower(entry.value).find("timeline") != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

Result<py::Ref> find_timeline_by_identity(PyObject* project, const TimelineIdentity& wanted) {
  // With no id the search is by name. With an id, a Resolve error is passed on as it is, and an
  // absence becomes gone_error.
  if (!wanted.unique_id) return timeline_named(project, wanted.name);
  auto found = timeline_with_uid(project, wanted);
  if (!found) return std::move(found).error();
  if (!*found) return gone_error(wanted);
  return std::move(**found);
}

TimelineIdentity timeline_as_found(PyObject* timeline, const TimelineIdentity& wanted) {
  // Fields that Resolve does not give are kept from wanted. A renamed timeline thus gets its new
  // name while keeping its id.
  TimelineIdentity found = wanted;
  if (auto name = name_of(timeline)) found.name = std::move(*name);
  if (auto uid = item_unique_id(timeline)) found.unique_id = std::move(*uid);
  return found;
}

bool same_timeline(const TimelineIdentity& a, const TimelineIdentity& b) {
  // The id decides only when both sides have one. Otherwise the names decide, even if one side
  // holds an id.
  if (a.unique_id && b.unique_id) return uid_key(*a.unique_id) == uid_key(*b.unique_id);
  return a.name == b.name;
}

namespace {

// The project's timelines by index, each as `read` gives it (none: left out), or the current
// one when that gives none.
template <class T, class Read>
Result<std::vector<T>> indexed_timelines(PyObject* project, bool count_failure_is_error, Read read) {
  std::vector<T> found;
  std::int32_t count = 0;
  if (auto got = py::call_method(project, "GetTimelineCount")) {
    // A negative count is clamped to 0.
    count = std::max<std::int32_t>(py::int32_of(got->get()).value_or(0), 0);
  } else if (count_failure_is_error) {
    return Error("GetTimelineCount failed: " + got.error().message());
  }
  for (std::int32_t i = 1; i <= count; ++i) {
    auto timeline = py::call_method(project, "GetTimelineByIndex", {i});
    if (!timeline) continue;
    if (std::optional<T> one = read(timeline->get())) found.push_back(std::move(*one));
  }
  // The current timeline is used only when no indexed timeline gave a result.
  if (found.empty()) {
    if (auto current = py::call_method(project, "GetCurrentTimeline")) {
      if (std::optional<T> one = read(current->get())) found.push_back(std::move(*one));
    }
  }
  return found;
}

}  // namespace

Result<std::vector<std::string>> project_timeline_names(PyObject* project, bool count_failure_is_error) {
  // name_of is the reader, so any timeline whose name cannot be read is left out.
  return indexed_timelines<std::string>(project, count_failure_is_error, name_of);
}

Result<std::vector<TimelineIdentity>> project_timeline_identities(PyObject* project, bool count_failure_is_error) {
  return indexed_timelines<TimelineIdentity>(
      project, count_failure_is_error, [](PyObject* timeline) -> std::optional<TimelineIdentity> {
        // None timelines and timelines with unreadable names are left out; the id may be absent.
        if (timeline == Py_None) return std::nullopt;
        std::optional<std::string> name = name_of(timeline);
        if (!name) return std::nullopt;
        return TimelineIdentity{std::move(*name), item_unique_id(timeline)};
      });
}

Result<CurrentBin> current_bin(PyObject* project) {
  auto pool = py::call_method(project, "GetMediaPool");
  if (!pool) return Error("GetMediaPool failed: " + pool.error().message());
  auto folder = py::call_method(pool->get(), "GetCurrentFolder");
  if (!folder) return Error("GetCurrentFolder failed: " + folder.error().message());
  // A None folder is an error rather than an empty bin.
  if (folder->is_none()) return Error("Current bin not found");
  return CurrentBin{std::move(pool).value(), std::move(folder).value()};
}

Result<std::string> current_timeline_name() {
  return with_resolve_session(TimelineRefresh::Yes, [](ResolveSession& session) -> Result<std::string> {
    // The name is read from session.timeline under TimelineRefresh::Yes. A name that is not a str
    // is a TypeError.
    auto name = py::call_method(session.timeline.get(), "GetName");
    if (!name) return name.error();
    auto text = py::text_of(name->get());
    if (!text) return Error("TypeError: GetName did not return str");
    return std::move(*text);
  });
}

Result<std::vector<std::string>> list_timeline_names() {
  return with_resolve_session(TimelineRefresh::No, [](ResolveSession& session) {
    // Here a failed count is an error, not an empty list.
    return project_timeline_names(session.project.get(), true);
  });
}

Result<std::vector<TimelineIdentity>> list_timeline_identities() {
  return with_resolve_session(TimelineRefresh::No, [](ResolveSession& session) {
    return project_timeline_identities(session.project.get(), true);
  });
}

Result<std::vector<std::string>> list_bin_inventory() {
  return with_resolve_session(TimelineRefresh::No, [](ResolveSession& session) -> Result<std::vector<std::string>> {
    auto pool_and_folder = current_bin(session.project.get());
    if (!pool_and_folder) return pool_and_folder.error();
    const py::Ref& folder = pool_and_folder->folder;
    // A failure to read the project's names is ignored and treated as an empty list. Only the clip
    // properties then mark timelines.
    auto project_names = project_timeline_names(session.project.get(), false);
    const std::vector<std::string> timeline_names = project_names ? std::move(project_names).value()
                                                                  : std::vector<std::string>{};
    auto clip_list = py::call_method(folder.get(), "GetClipList");
    if (!clip_list) return clip_list.error();

    std::vector<std::string> listed;
    // Clips are kept in clip-list order. Blank names are skipped, and a repeated name is listed
    // once.
    for (const py::Ref& clip : list_or_dict_values(clip_list->get())) {
      std::string name = name_of(clip.get()).value_or("");
      if (is_blank(name)) continue;
      bool is_timeline = properties_say_timeline(clip.get()) ||
                         std::find(timeline_names.begin(), timeline_names.end(), name) != timeline_names.end();
      if (is_timeline && std::find(listed.begin(), listed.end(), name) == listed.end()) {
        listed.push_back(std::move(name));
      }
    }
    return listed;
  });
}

Result<void> expect_working_timeline(ResolveSession& session, const std::optional<TimelineIdentity>& expected) {
  // Without an expected identity, the session's timeline is only refreshed, and the call succeeds.
  if (!expected) {
    refresh_timeline(session);
    return {};
  }
  auto timeline = py::call_method(session.project.get(), "GetCurrentTimeline");
  if (!timeline) return Error("GetCurrentTimeline failed: " + timeline.error().full());
  // session.timeline is replaced before the check, so it holds Resolve's current timeline even
  // when the check refuses.
  session.timeline = std::move(timeline).value();
  return check_timeline(session.project.get(), session.timeline.get(), *expected);
}

Result<std::optional<TimelineIdentity>> current_timeline_identity() {
  return with_resolve_session(TimelineRefresh::No, [](ResolveSession& session)
                                                       -> Result<std::optional<TimelineIdentity>> {
    auto timeline = py::call_method(session.project.get(), "GetCurrentTimeline");
    if (!timeline) return Error("GetCurrentTimeline failed: " + timeline.error().full());
    // No current timeline is an empty answer, not an error.
    if (timeline->is_none()) return std::optional<TimelineIdentity>();
    auto name = py::call_method(timeline->get(), "GetName");
    if (!name) return Error("GetName failed: " + name.error().full());
    auto text = py::text_of(name->get());
    if (!text) return Error("TypeError: GetName did not return str");
    // The identity has no id when Resolve gives none.
    return std::optional<TimelineIdentity>(TimelineIdentity{std::move(*text), item_unique_id(timeline->get())});
  });
}

Result<void> check_current_timeline(const TimelineIdentity& expected) {
  return with_resolve_session(TimelineRefresh::No, [&expected](ResolveSession& session) {
    return expect_working_timeline(session, expected);
  });
}

Result<void> make_timeline_current(const TimelineIdentity& wanted) {
  return with_resolve_session(TimelineRefresh::No, [&wanted](ResolveSession& session) -> Result<void> {
    PyObject* project = session.project.get();
    auto timeline = find_timeline_by_identity(project, wanted);
    if (!timeline) return timeline.error();
    auto set = py::call_method(project, "SetCurrentTimeline", {*timeline});
    if (!set) return Error("SetCurrentTimeline failed: " + set.error().full());
    if (!call_result_truthy(set->get())) return Error("SetCurrentTimeline returned false");
    // The answer alone is no proof: the project's current timeline says whether it took.
    const TimelineIdentity found = timeline_as_found(timeline->get(), wanted);
    auto now = py::call_method(project, "GetCurrentTimeline");
    if (!now) return Error("GetCurrentTimeline failed: " + now.error().full());
    // The re-read timeline is stored in the session whether or not it is confirmed.
    session.timeline = std::move(now).value();
    if (!session.timeline.is_none() && is_timeline(session.timeline.get(), found, name_of(session.timeline.get()))) {
      return {};
    }
    return Error("SetCurrentTimeline not confirmed");
  });
}

Result<void> set_current_timeline_by_name(std::string_view name, const std::optional<TimelineIdentity>& renamed) {
  return with_resolve_session(TimelineRefresh::No, [&](ResolveSession& session) -> Result<void> {
    auto timeline = find_timeline_by_identity(session.project.get(), TimelineIdentity{std::string(name)});
    // The renamed identity is tried only when the plain name fails. If both fail, the second
    // lookup's error is returned.
    if (!timeline && renamed) timeline = find_timeline_by_identity(session.project.get(), *renamed);
    if (!timeline) return timeline.error();
    auto result = py::call_method(session.project.get(), "SetCurrentTimeline", {*timeline});
    if (!result) return result.error();
    // Only Py_True itself counts as success here, unlike the truthiness check used by the other
    // calls.
    if (result->get() != Py_True) return Error("SetCurrentTimeline returned false");
    return {};
  });
}

}  // namespace corvane
