/*
 * Keeps the project's current timeline and writes setting indices to Resolve. An index may be
 * counted as given or one less, and the first accepted write settles which convention the caller's
 * IndexMode holds from then on.
 */
#include "resolve_control/timeline_helpers.h"

#include <string>
#include <utility>
#include <vector>

#include "resolve_control/convert.h"

namespace corvane {

std::optional<py::Ref> get_current_timeline(PyObject* project) {
  auto timeline = py::call_method(project, "GetCurrentTimeline");
  // A raised exception and a None answer both give no timeline.
  if (!timeline || timeline->is_none()) return std::nullopt;
  return std::move(timeline).value();
}

void set_current_timeline(PyObject* project, const std::optional<py::Ref>& timeline) {
  if (!timeline) return;
  (void)py::call_method(project, "SetCurrentTimeline", {timeline->get()});
}

bool set_setting_with_fallback(PyObject* object, std::string_view key, std::uint32_t n, IndexMode& mode) {
  // Clamped so that n = 0 never wraps below zero; in MinusOne mode, 0 is written as 0.
  const std::uint32_t less = n > 0 ? n - 1 : 0;
  std::vector<std::pair<std::uint32_t, IndexMode>> candidates;
  // For example, Undecided with n = 3 tries 3, then "3", then 2, then "2". If the third write is
  // the first one accepted, the mode becomes MinusOne. Undecided with n = 0 tries only 0 and "0".
  if (mode == IndexMode::Undecided) {
    candidates.emplace_back(n, IndexMode::Exact);
    if (n > 0) candidates.emplace_back(less, IndexMode::MinusOne);
  } else if (mode == IndexMode::Exact) {
    candidates.emplace_back(n, IndexMode::Exact);
  } else {
    candidates.emplace_back(less, IndexMode::MinusOne);
  }
  const std::string key_text(key);
  for (const auto& [value, candidate_mode] : candidates) {
    for (const py::Arg& arg : {py::Arg(value), py::Arg(std::to_string(value))}) {
      auto written = py::call_method(object, "SetSetting", {key_text, arg});
      if (written && call_result_truthy(written->get())) {
        mode = candidate_mode;
        return true;
      }
    }
  }
  // When nothing is accepted, mode is left as it was.
  return false;
}

}  // namespace corvane
