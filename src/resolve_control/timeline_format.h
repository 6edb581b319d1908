// Conforming a timeline's format: its own-settings switch, frame rate with drop frame,
// resolution, and the SDI link mode of the video monitor. Each writer tries the timeline
// first and the project when the timeline refuses. All need the interpreter lock.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "resolve_control/py.h"
#include "util/core_types.h"
#include "util/result.h"

namespace corvane {

const std::vector<std::string>& sdi_link_setting_keys();

// Switches the timeline off the project's settings; results are ignored.
void use_custom_timeline_settings(PyObject* timeline);

// Errors: "Invalid frame rate: {}/{}", "SetSetting returned false".
Result<void> set_timeline_frame_rate(PyObject* timeline, PyObject* project, std::uint32_t num,
                                     std::uint32_t den, bool drop_frame);
// Writes and reads back the resolution. Errors: "Invalid resolution: {}x{}",
// "SetSetting returned false".
Result<void> set_timeline_resolution(PyObject* timeline, PyObject* project, std::uint32_t width,
                                     std::uint32_t height);
// True when some SDI link setting accepted the mode.
bool apply_sdi_link_mode(PyObject* timeline, PyObject* project, SdiLinkMode mode);
bool write_sdi_link_values(PyObject* object, std::string_view name, SdiLinkMode mode);

// SetSetting(name, value) accepted (a failed call is not).
bool setting_accepted(PyObject* object, std::string_view name, const py::Arg& value);
// SetSetting(name, value) for each value in order until one is accepted.
bool write_setting_texts(PyObject* object, std::string_view name, const std::vector<std::string>& values);

}  // namespace corvane
