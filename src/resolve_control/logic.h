// Setting values and timeline lookups shared by the Resolve operations: the readers of
// Resolve's loosely written setting texts, and the lookup of a timeline by its name.
#pragma once

#include <Python.h>

#include <optional>
#include <string>
#include <string_view>

#include "resolve_control/py.h"
#include "util/result.h"

namespace corvane {

// True only for "1", "on", "On", "ON", "yes", "YES", "true", "True", "TRUE" after trimming.
bool parse_setting_bool(std::string_view text) noexcept;

// A frame rate from texts such as "23.976", "24000/1001", "29.97 DF", "FPS: 25".
std::optional<double> parse_frame_rate_text(std::string_view text);

struct FrameRateText {
  double fps = 0.0;
  bool drop_frame = false;
};
// The rate of `parse_frame_rate_text` with a drop-frame flag: the upper-cased text ends in
// "DF" or holds "DF" as a word of ASCII letters and digits.
std::optional<FrameRateText> frame_rate_text_is_drop_frame(std::string_view text);

// The project's timeline whose GetName() equals `name` byte for byte (the indexed timelines
// first, then the current one), or "Timeline not found: '{name}'". Needs the interpreter lock.
Result<py::Ref> find_timeline_by_name(PyObject* project, std::string_view name);

}  // namespace corvane
