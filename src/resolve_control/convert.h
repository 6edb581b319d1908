// Calls by name whose results are kept only when they have the wanted shape, setting reads
// and writes over several argument forms, and the lenient conversions of Resolve's loosely
// typed answers. None of these reports an error: a Python exception or a value that does not
// convert gives absent or false, and the exception is discarded. Objects are borrowed; every
// object made here is released. All need the interpreter lock, except first_token_nonempty.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "resolve_control/py.h"

namespace corvane {

struct SettingEntry {
  std::string key;
  std::string value;

  friend bool operator==(const SettingEntry&, const SettingEntry&) = default;
};

// Source range of a timeline item; `end` is one past the last frame.
struct SourceFrameRange {
  std::int64_t start = 0;
  std::int64_t end = 0;

  friend bool operator==(const SourceFrameRange&, const SourceFrameRange&) = default;
};

struct FrameRateValue {
  double fps = 0.0;
  bool drop_frame_hint = false;
};

// A Python bool as it is; a text by the setting words; anything else (None, ints) false.
bool call_result_truthy(PyObject* value);

std::optional<std::uint32_t> py_to_u32_lenient(PyObject* value);
std::optional<std::int64_t> py_to_i64_lenient(PyObject* value);
std::optional<std::string> py_to_string_lenient(PyObject* value);
std::optional<FrameRateValue> frame_rate_from_py(PyObject* value);

// The dict (or dict subclass) that object.method() returns.
std::optional<py::Ref> call_method_dict(PyObject* object, std::string_view method);
// object.method(text) read with py_to_string_lenient.
std::optional<std::string> call_method_str_string(PyObject* object, std::string_view method,
                                                  std::string_view argument);
// The entries of object.method() with text keys, values as text, sorted by ASCII-folded key.
std::vector<SettingEntry> method_dict_pairs(PyObject* object, std::string_view method);

std::optional<std::string> get_setting_string(PyObject* object, std::string_view key);
// GetSetting(key) on `first`, on `second` only when the first call raises.
std::optional<std::uint32_t> get_setting_u32_fallback(PyObject* first, PyObject* second,
                                                      std::string_view key);
// The text keys of the dict that GetSetting() returns.
std::optional<std::set<std::string>> setting_keys(PyObject* object);

// SetSetting with the flag as bool, then as 1/0, then as "1"/"0"; true at the first accepted.
bool set_setting_bool(PyObject* object, std::string_view key, bool flag);
// SetSetting with the value as decimal text, then as int; true at the first accepted.
bool set_setting_number(PyObject* object, std::string_view key, std::uint32_t value);

std::optional<SourceFrameRange> source_frame_range(PyObject* item);

// The first word of the trimmed text; absent for an absent or blank text.
std::optional<std::string> first_token_nonempty(const std::optional<std::string>& text);

}  // namespace corvane
