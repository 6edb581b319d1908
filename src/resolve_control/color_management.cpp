/*
 * Copies colour-management settings from one Resolve object to another.
 * apply_color_management_settings reads every source setting with one argument-less GetSetting()
 * call and keeps the non-blank, trimmed values whose names are DRT or inherited colour keys. It
 * then looks each known key up in that snapshot, else in the fallback map, through
 * find_setting_value. It writes each value with set_setting_matched_key, which swaps in the
 * target's own spelling of the key, and counts the writes the target accepts.
 */
#include "resolve_control/color_management.h"

#include <algorithm>

#include "resolve_control/color_science.h"
#include "resolve_control/convert.h"
#include "resolve_control/py.h"
#include "util/text.h"

namespace corvane {

bool is_color_management_key(std::string_view name) {
  // Keys are compared ignoring ASCII case, so a source that reports "InputDRT" still counts as
  // holding "inputDRT".
  auto same = [&](const std::string& key) { return equals_ignore_ascii_case(name, key); };
  const auto& drt = drt_setting_keys();
  const auto& inherited = inherited_color_setting_keys();
  return std::any_of(drt.begin(), drt.end(), same) || std::any_of(inherited.begin(), inherited.end(), same);
}

bool set_setting_matched_key(PyObject* target, const std::set<std::string>& keys, std::string_view key,
                             std::string_view value) {
  std::string chosen(key);
  // With an empty key set the key is written as given, and an exact match needs no search;
  // otherwise the first case-insensitive match in set order replaces it.
  if (!keys.empty() && !keys.contains(chosen)) {
    auto found = std::find_if(keys.begin(), keys.end(),
                              [&](const std::string& k) { return equals_ignore_ascii_case(k, key); });
    if (found == keys.end()) return false;
    chosen = *found;
  }
  auto result = py::call_method(target, "SetSetting", {chosen, value});
  return result && call_result_truthy(result->get());
}

std::optional<std::string> find_setting_value(std::string_view key, const std::map<std::string, std::string>& first,
                                              const std::map<std::string, std::string>& second) {
  // The first map is searched completely before the second, so the snapshot always wins over the
  // fallback. Within a map the first match in byte order wins: with both "InputDRT" and "inputDRT"
  // present, "InputDRT" is returned, since 'I' sorts before 'i'.
  for (const auto* map : {&first, &second}) {
    for (const auto& [name, value] : *map) {
      if (equals_ignore_ascii_case(name, key)) return value;
    }
  }
  return std::nullopt;
}

Result<ColorManagementApplyResult> apply_color_management_settings(PyObject* source, PyObject* target,
                                                                   const std::set<std::string>& target_keys,
                                                                   const std::map<std::string, std::string>& fallback) {
  auto all = py::call_method(source, "GetSetting");
  if (!all) return Error("GetSetting failed: " + all.error().full());
  if (!py::is_dict(all->get())) return Error("GetSetting did not return dict");

  std::map<std::string, std::string> snapshot;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t pos = 0;
  while (PyDict_Next(all->get(), &pos, &key, &value)) {
    auto name = py::text_of(key);
    if (!name || !is_color_management_key(*name)) continue;
    auto text = py_to_string_lenient(value);
    // Blank source values are dropped here, so the fallback map can supply those keys instead.
    if (!text || is_blank(*text)) continue;
    snapshot[*name] = std::string(trim(*text));
  }

  ColorManagementApplyResult result;
  for (const std::string& name : drt_setting_keys()) {
    auto found = find_setting_value(name, snapshot, fallback);
    if (!found) continue;
    std::string_view t = trim(*found);
    if (t.empty() || equals_ignore_ascii_case(t, "none")) continue;
    // This is set before the write, so a DRT value the target rejects still counts as attempted.
    result.drt_attempted = true;
    if (set_setting_matched_key(target, target_keys, name, *found)) {
      ++result.drt_applied_count;
      ++result.applied_count;
    }
  }
  for (const std::string& name : inherited_color_setting_keys()) {
    auto found = find_setting_value(name, snapshot, fallback);
    // Unlike the DRT keys, an inherited key is written whatever its value, "none" included,
    // provided it is not blank.
    if (!found || is_blank(*found)) continue;
    if (set_setting_matched_key(target, target_keys, name, *found)) ++result.applied_count;
  }
  return result;
}

}  // namespace corvane
