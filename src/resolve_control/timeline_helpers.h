// Small writers shared by the operations that switch timelines or node-stack layers: the
// project's current timeline, and a setting index that some timelines count from 0.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "resolve_control/py.h"

namespace corvane {

// Whether a setting index goes to Resolve as given or one less; settled by the first write
// that Resolve accepts.
enum class IndexMode { Undecided, Exact, MinusOne };

// GetCurrentTimeline; absent on an exception or None. Needs the interpreter lock.
std::optional<py::Ref> get_current_timeline(PyObject* project);
// SetCurrentTimeline when a timeline is given; its answer and any exception are dropped.
void set_current_timeline(PyObject* project, const std::optional<py::Ref>& timeline);

// Writes index n (as an integer, then as text) under the mode, trying n - 1 as well while the
// mode is undecided; true at the first accepted write, which settles the mode.
bool set_setting_with_fallback(PyObject* object, std::string_view key, std::uint32_t n, IndexMode& mode);

}  // namespace corvane
