#include "resolve_control/timelines.h"

#include <algorithm>

#include "resolve_control/clip_props.h"
#include "resolve_control/logic.h"
#include "util/text.h"

namespace corvane {

namespace {

std::optional<std::string> name_of(PyObject* object) {
  auto name = py::call_method(object, "GetName");
  if (!name) return std::nullopt;
  return py::text_of(name->get());
}

bool properties_say_timeline(PyObject* clip) {
  for (const SettingEntry& entry : method_dict_pairs(clip, "GetClipProperty")) {
    if (to_ascii_lower(entry.key).find("type") != std::string::npos &&
        to_ascii_lower(entry.value).find("timeline") != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

Result<std::vector<std::string>> project_timeline_names(PyObject* project, bool count_failure_is_error) {
  std::vector<std::string> names;
  std::int32_t count = 0;
  if (auto got = py::call_method(project, "GetTimelineCount")) {
    count = std::max<std::int32_t>(py::int32_of(got->get()).value_or(0), 0);
  } else if (count_failure_is_error) {
    return Error("GetTimelineCount failed: " + got.error().message());
  }
  for (std::int32_t i = 1; i <= count; ++i) {
    auto timeline = py::call_method(project, "GetTimelineByIndex", {i});
    if (!timeline) continue;
    if (auto name = name_of(timeline->get())) names.push_back(std::move(*name));
  }
  if (names.empty()) {
    if (auto current = py::call_method(project, "GetCurrentTimeline")) {
      if (auto name = name_of(current->get())) names.push_back(std::move(*name));
    }
  }
  return names;
}

Result<CurrentBin> current_bin(PyObject* project) {
  auto pool = py::call_method(project, "GetMediaPool");
  if (!pool) return Error("GetMediaPool failed: " + pool.error().message());
  auto folder = py::call_method(pool->get(), "GetCurrentFolder");
  if (!folder) return Error("GetCurrentFolder failed: " + folder.error().message());
  if (folder->is_none()) return Error("Current bin not found");
  return CurrentBin{std::move(pool).value(), std::move(folder).value()};
}

Result<std::string> current_timeline_name() {
  return with_resolve_session(TimelineRefresh::Yes, [](ResolveSession& session) -> Result<std::string> {
    auto name = py::call_method(session.timeline.get(), "GetName");
    if (!name) return name.error();
    auto text = py::text_of(name->get());
    if (!text) return Error("TypeError: GetName did not return str");
    return std::move(*text);
  });
}

Result<std::vector<std::string>> list_timeline_names() {
  return with_resolve_session(TimelineRefresh::No, [](ResolveSession& session) {
    return project_timeline_names(session.project.get(), true);
  });
}

Result<std::vector<std::string>> list_bin_inventory() {
  return with_resolve_session(TimelineRefresh::No, [](ResolveSession& session) -> Result<std::vector<std::string>> {
    auto pool_and_folder = current_bin(session.project.get());
    if (!pool_and_folder) return pool_and_folder.error();
    const py::Ref& folder = pool_and_folder->folder;
    auto project_names = project_timeline_names(session.project.get(), false);
    const std::vector<std::string> timeline_names = project_names ? std::move(project_names).value()
                                                                  : std::vector<std::string>{};
    auto clip_list = py::call_method(folder.get(), "GetClipList");
    if (!clip_list) return clip_list.error();

    std::vector<std::string> listed;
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

Result<void> set_current_timeline_by_name(std::string_view name) {
  return with_resolve_session(TimelineRefresh::No, [name](ResolveSession& session) -> Result<void> {
    auto timeline = find_timeline_by_name(session.project.get(), name);
    if (!timeline) return timeline.error();
    auto result = py::call_method(session.project.get(), "SetCurrentTimeline", {*timeline});
    if (!result) return result.error();
    if (result->get() != Py_True) return Error("SetCurrentTimeline returned false");
    return {};
  });
}

}  // namespace corvane
