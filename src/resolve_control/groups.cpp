#include "resolve_control/groups.h"

#include <algorithm>

#include "resolve_control/convert.h"
#include "resolve_control/session.h"
#include "util/text.h"

namespace corvane {

namespace {

std::optional<std::string> trimmed_name_of(PyObject* object) {
  auto name = py::call_method(object, "GetName");
  if (!name) return std::nullopt;
  auto text = py::text_of(name->get());
  if (!text) return std::nullopt;
  std::string_view trimmed = trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Group deletes and renames answer None on success in some Resolve versions.
bool accepted_or_none(const Result<py::Ref>& result) {
  return result && (result->is_none() || call_result_truthy(result->get()));
}

int node_stack_key_score(const std::string& lower) {
  if (lower == "nodestacklayerindex") return 0;
  int score = 90;
  if (lower.find("node") != std::string::npos) score -= 10;
  if (lower.find("index") != std::string::npos) score -= 10;
  for (const char* word : {"current", "active", "selected"}) {
    if (lower.find(word) != std::string::npos) {
      score -= 5;
      break;
    }
  }
  return score;
}

}  // namespace

std::optional<std::string> item_color_group_name(PyObject* item) {
  auto group = py::call_method(item, "GetColorGroup");
  if (!group || group->is_none()) return std::nullopt;
  return trimmed_name_of(group->get());
}

std::optional<std::string> find_node_stack_layer_key(PyObject* object) {
  auto settings = call_method_dict(object, "GetSetting");
  if (!settings) return std::nullopt;
  std::optional<std::string> best;
  int best_score = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t pos = 0;
  while (PyDict_Next(settings->get(), &pos, &key, &value)) {
    auto name = py::text_of(key);
    if (!name) continue;
    std::string lower = to_ascii_lower(*name);
    bool candidate = lower.find("stack") != std::string::npos &&
                     (lower.find("layers") != std::string::npos || lower.find("layerindex") != std::string::npos);
    if (!candidate) continue;
    int score = node_stack_key_score(lower);
    if (!best || score < best_score) {
      best = std::move(*name);
      best_score = score;
    }
  }
  return best;
}

Result<std::optional<py::Ref>> ensure_color_group(PyObject* project, ColorGroupMap& cache, std::string_view name) {
  std::string key(name);
  if (auto cached = cache.find(key); cached != cache.end()) return std::optional<py::Ref>(cached->second.copy());
  auto added = py::call_method(project, "AddColorGroup", {name});
  if (!added) return added.error();
  if (!added->is_none()) {
    py::Ref group = added->copy();
    cache.insert_or_assign(key, std::move(added).value());
    return std::optional<py::Ref>(std::move(group));
  }
  // Resolve answers None for a name it already has; the listing then shows that group.
  auto listed = list_color_groups(project);
  if (!listed) return std::optional<py::Ref>();
  auto found = listed->find(key);
  if (found == listed->end()) return std::optional<py::Ref>();
  py::Ref group = found->second.copy();
  cache.insert_or_assign(key, std::move(found->second));
  return std::optional<py::Ref>(std::move(group));
}

Result<ColorGroupMap> list_color_groups(PyObject* project) {
  auto list = py::call_method(project, "GetColorGroupsList");
  if (!list) return list.error();
  ColorGroupMap groups;
  if (!py::is_list(list->get())) return groups;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list->get()); ++i) {
    PyObject* group = PyList_GET_ITEM(list->get(), i);
    if (auto name = trimmed_name_of(group)) groups.insert_or_assign(std::move(*name), py::Ref::borrow(group));
  }
  return groups;
}

Result<std::vector<std::string>> list_color_group_names() {
  return with_resolve_session(TimelineRefresh::No, [](ResolveSession& session) -> Result<std::vector<std::string>> {
    auto groups = list_color_groups(session.project.get());
    if (!groups) return groups.error();
    // The map's order is byte-wise already.
    std::vector<std::string> names;
    for (const auto& entry : *groups) names.push_back(entry.first);
    return names;
  });
}

Result<bool> delete_color_group(std::string_view name) {
  std::string wanted(trim(name));
  return with_resolve_session(TimelineRefresh::No, [&wanted](ResolveSession& session) -> Result<bool> {
    if (wanted.empty()) return false;
    PyObject* project = session.project.get();
    auto groups = list_color_groups(project);
    if (!groups) return groups.error();
    auto found = groups->find(wanted);
    if (found == groups->end()) return false;
    if (accepted_or_none(py::call_method(project, "DeleteColorGroup", {found->second}))) return true;
    if (accepted_or_none(py::call_method(project, "RemoveColorGroup", {found->second}))) return true;
    return Error("DeleteColorGroup failed");
  });
}

Result<bool> rename_color_group(std::string_view old_name, std::string_view new_name) {
  std::string from(trim(old_name));
  std::string to(trim(new_name));
  return with_resolve_session(TimelineRefresh::No, [&from, &to](ResolveSession& session) -> Result<bool> {
    if (from.empty() || to.empty() || from == to) return false;
    PyObject* project = session.project.get();
    auto groups = list_color_groups(project);
    if (!groups) return groups.error();
    auto found = groups->find(from);
    if (found == groups->end()) return false;
    if (accepted_or_none(py::call_method(found->second.get(), "SetName", {to}))) return true;
    if (accepted_or_none(py::call_method(project, "RenameColorGroup", {found->second, to}))) return true;
    if (accepted_or_none(py::call_method(project, "RenameColorGroup", {from, to}))) return true;
    return Error("RenameColorGroup failed");
  });
}

}  // namespace corvane
