/*
 * Converts Resolve's loosely typed Python answers into C++ values and wraps setting reads and
 * writes. Numbers may arrive as ints, bools, floats or text, so each converter tries those forms
 * in a fixed order: exact integer parsing before float parsing, and rounding with saturation at
 * the target range. Setting writers retry the same SetSetting call with other argument types until
 * one answers truthy. Every failure path clears the Python error indicator, so no exception is
 * left pending for later calls.
 */
#include "resolve_control/convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "resolve_control/logic.h"
#include "util/number_text.h"
#include "util/text.h"

namespace corvane {

namespace {

// The float value of a non-text object (its __float__ or __index__), as float() would give it.
std::optional<double> float_of(PyObject* value) {
  // Texts are refused here, so callers parse them with their own text rules rather than through
  // float().
  if (value == nullptr || py::is_text(value)) return std::nullopt;
  double number = PyFloat_AsDouble(value);
  // A result of -1.0 is also a valid number, so only PyErr_Occurred tells an error apart from it.
  if (number == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return number;
}

std::int64_t round_to_i64(double value) {
  if (std::isnan(value)) return 0;
  // std::round rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN gives 0, and
  // values at or beyond ±2^63 saturate, so 1e300 gives the int64 maximum.
  double rounded = std::round(value);
  if (rounded >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

// Optional "+" or "-" and ASCII digits only, fitting in 64 signed bits.
std::optional<std::int64_t> parse_i64_decimal(std::string_view text) {
  bool plus = !text.empty() && text.front() == '+';
  // The '+' is stripped because from_chars does not accept it, while a '-' is left for from_chars
  // to read. After a '+', a following '-' fails the digit test, so "+-5" gives none.
  if (plus) text.remove_prefix(1);
  std::string_view digits = !plus && !text.empty() && text.front() == '-' ? text.substr(1) : text;
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_ascii_digit)) return std::nullopt;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digit strings too large for int64 make from_chars report out of range, giving none rather than
  // a clamped value.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

bool call_accepted(PyObject* object, std::string_view method, const std::vector<py::Arg>& args) {
  auto result = py::call_method(object, method, args);
  return result && call_result_truthy(result->get());
}

bool ascii_folded_less(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Bytes are compared as unsigned, so non-ASCII bytes sort after all ASCII ones.
    return static_cast<unsigned char>(ascii_lower(x)) < static_cast<unsigned char>(ascii_lower(y));
  });
}

}  // namespace

bool call_result_truthy(PyObject* value) {
  if (py::is_bool(value)) return value == Py_True;
  if (auto text = py::text_of(value)) return parse_setting_bool(*text);
  return false;
}

std::optional<std::uint32_t> py_to_u32_lenient(PyObject* value) {
  if (value == nullptr) return std::nullopt;
  if (PyLong_Check(value)) {
    // A bool counts as the integer it is; integers outside 0..4294967295 do not convert.
    int overflow = 0;
    long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow != 0 || (number == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      return std::nullopt;
    }
    if (number < 0 || number > 4294967295LL) return std::nullopt;
    return static_cast<std::uint32_t>(number);
  }
  auto text = py::text_of(value);
  if (!text) return std::nullopt;
  // A text tries exact decimal first, then a float parse rounded half away from zero. For example,
  // "12.6" gives 13 and "0.4" gives 0. Zero, negative and NaN floats give none, and "5e9"
  // saturates to 4294967295.
  if (auto exact = parse_u32_decimal(*text)) return exact;
  auto number = parse_f64_text(*text);
  if (!number || !(*number > 0)) return std::nullopt;
  double rounded = std::round(*number);
  if (rounded >= 4294967295.0) return 4294967295U;
  return static_cast<std::uint32_t>(rounded);
}

std::optional<std::int64_t> py_to_i64_lenient(PyObject* value) {
  if (value == nullptr) return std::nullopt;
  if (PyLong_Check(value)) {
    // Integers beyond the signed 64-bit range saturate, as rounded floats do.
    int overflow = 0;
    long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    // Positive overflow saturates to the int64 maximum and negative overflow to the minimum.
    if (overflow > 0) return std::numeric_limits<std::int64_t>::max();
    if (overflow < 0) return std::numeric_limits<std::int64_t>::min();
    if (number == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
  }
  // Floats and other non-int numbers are rounded by round_to_i64; texts skip this step because
  // float_of refuses them.
  if (auto number = float_of(value)) return round_to_i64(*number);
  auto text = py::text_of(value);
  if (!text) return std::nullopt;
  // The exact parse comes first so that integers above 2^53, such as "9007199254740993", keep the
  // precision a double would lose.
  if (auto exact = parse_i64_decimal(*text)) return exact;
  if (auto number = parse_f64_text(*text)) return round_to_i64(*number);
  return std::nullopt;
}

std::optional<std::string> py_to_string_lenient(PyObject* value) {
  if (value == nullptr) return std::nullopt;
  if (py::is_text(value)) return py::text_of(value);
  if (py::is_bool(value)) return std::string(value == Py_True ? "1" : "0");
  if (PyLong_Check(value)) {
    int overflow = 0;
    long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow == 0 && !(number == -1 && PyErr_Occurred())) return std::to_string(number);
    // An int too large for 64 bits clears its error and falls through to float_of, so it is
    // written as a float's text.
    PyErr_Clear();
  }
  if (auto number = float_of(value)) return format_f64_shortest(*number);
  return std::nullopt;
}

std::optional<FrameRateValue> frame_rate_from_py(PyObject* value) {
  if (auto text = py::text_of(value)) {
    if (auto rate = frame_rate_text_is_drop_frame(*text)) return FrameRateValue{rate->fps, rate->drop_frame};
  }
  if (auto number = float_of(value)) return FrameRateValue{*number, false};
  return std::nullopt;
}

std::optional<py::Ref> call_method_dict(PyObject* object, std::string_view method) {
  auto result = py::call_method(object, method);
  if (!result || !py::is_dict(result->get())) return std::nullopt;
  return std::move(result).value();
}

std::optional<std::string> call_method_str_string(PyObject* object, std::string_view method,
                                                  std::string_view argument) {
  auto result = py::call_method(object, method, {argument});
  if (!result) return std::nullopt;
  return py_to_string_lenient(result->get());
}

std::vector<SettingEntry> method_dict_pairs(PyObject* object, std::string_view method) {
  std::vector<SettingEntry> entries;
  auto dict = call_method_dict(object, method);
  if (!dict) return entries;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t pos = 0;
  while (PyDict_Next(dict->get(), &pos, &key, &value)) {
    auto key_text = py::text_of(key);
    if (!key_text) continue;
    auto value_text = py_to_string_lenient(value);
    if (!value_text) {
      py::Ref repr = py::Ref::steal(PyObject_Repr(value));
      // A value with no text form falls back to its repr(); if that fails too, the value is stored
      // as an empty string. Entries with non-text keys are skipped.
      value_text = repr ? py::text_of(repr.get()) : std::nullopt;
      if (!value_text) PyErr_Clear();
    }
    entries.push_back({std::move(*key_text), value_text.value_or("")});
  }
  // The stable sort keeps the dict's own order among keys that differ only in case.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SettingEntry& a, const SettingEntry& b) { return ascii_folded_less(a.key, b.key); });
  return entries;
}

std::optional<std::string> get_setting_string(PyObject* object, std::string_view key) {
  auto result = py::call_method(object, "GetSetting", {key});
  if (!result) return std::nullopt;
  return py_to_string_lenient(result->get());
}

std::optional<std::uint32_t> get_setting_u32_fallback(PyObject* first, PyObject* second,
                                                      std::string_view key) {
  auto result = py::call_method(first, "GetSetting", {key});
  // The second object is asked only when the first call fails. A first answer that does not
  // convert is not retried.
  if (!result) result = py::call_method(second, "GetSetting", {key});
  if (!result) return std::nullopt;
  return py_to_u32_lenient(result->get());
}

std::optional<std::set<std::string>> setting_keys(PyObject* object) {
  auto dict = call_method_dict(object, "GetSetting");
  if (!dict) return std::nullopt;
  std::set<std::string> keys;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t pos = 0;
  while (PyDict_Next(dict->get(), &pos, &key, &value)) {
    if (auto text = py::text_of(key)) keys.insert(std::move(*text));
  }
  return keys;
}

bool set_setting_bool(PyObject* object, std::string_view key, bool flag) {
  // The bool form is tried first, then 1/0, then "1"/"0", stopping at the first truthy answer;
  // each failed attempt's exception is cleared inside call_accepted.
  return call_accepted(object, "SetSetting", {key, flag}) ||
         call_accepted(object, "SetSetting", {key, flag ? 1 : 0}) ||
         call_accepted(object, "SetSetting", {key, flag ? "1" : "0"});
}

bool set_setting_number(PyObject* object, std::string_view key, std::uint32_t value) {
  return call_accepted(object, "SetSetting", {key, std::to_string(value)}) ||
         call_accepted(object, "SetSetting", {key, value});
}

std::optional<SourceFrameRange> source_frame_range(PyObject* item) {
  auto start_result = py::call_method(item, "GetSourceStartFrame");
  if (!start_result) return std::nullopt;
  auto end_result = py::call_method(item, "GetSourceEndFrame");
  if (!end_result) return std::nullopt;
  auto start = py_to_i64_lenient(start_result->get());
  auto end = py_to_i64_lenient(end_result->get());
  if (!start || !end) return std::nullopt;
  std::int64_t low = std::min(*start, *end);
  std::int64_t high = std::max(*start, *end);
  // The end is made exclusive by adding one, and reversed frames are swapped first, so start 100
  // and end 90 give {90, 101}. At the int64 maximum the end cannot move past, so the range stops
  // there.
  std::int64_t past = high == std::numeric_limits<std::int64_t>::max() ? high : high + 1;
  return SourceFrameRange{low, past};
}

std::optional<std::string> first_token_nonempty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = trim(*text);
  if (t.empty()) return std::nullopt;
  // The trimmed text is not blank, so the split yields at least one word.
  return std::string(split_white_space(t).front());
}

}  // namespace corvane
