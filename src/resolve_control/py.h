// A small layer over the embedded CPython: owning references, the interpreter lock, the
// text of a Python exception, and calls by name with typed arguments. Every function here
// except GilGuard's constructor expects the interpreter lock to be held, and none lets a
// Python exception escape: a failed call comes back as an Error holding the exception text.
#pragma once

#include <Python.h>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace corvane::py {

// An owned reference to a Python object (or none). Release it only with the lock held.
class Ref {
 public:
  Ref() = default;
  static Ref steal(PyObject* object) noexcept { return Ref(object); }
  static Ref borrow(PyObject* object) noexcept {
    Py_XINCREF(object);
    return Ref(object);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(object_);
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const noexcept { return object_; }
  PyObject* release() noexcept { return std::exchange(object_, nullptr); }
  Ref copy() const noexcept { return borrow(object_); }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  bool is_none() const noexcept { return object_ == Py_None; }

 private:
  explicit Ref(PyObject* object) noexcept : object_(object) {}
  PyObject* object_ = nullptr;
};

// Holds the interpreter lock for its lifetime; usable from any thread once Python runs.
class GilGuard {
 public:
  GilGuard() : state_(PyGILState_Ensure()) {}
  ~GilGuard() { PyGILState_Release(state_); }
  GilGuard(const GilGuard&) = delete;
  GilGuard& operator=(const GilGuard&) = delete;

 private:
  PyGILState_STATE state_;
};

// Takes the pending exception and returns its text: qualified type name, ": ", str().
// A failure that left no exception set gets a fixed SystemError text.
std::string take_error_text();
inline Error take_error() { return Error(take_error_text()); }

// A value handed to Python as an argument: None, bool, int, float, str, an existing object,
// a list or a dict with text keys (kept in the given order).
class Arg {
 public:
  Arg(std::nullptr_t) noexcept {}  // NOLINT: None
  Arg(bool value) noexcept : kind_(Kind::Bool), int_(value ? 1 : 0) {}  // NOLINT
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  Arg(T value) noexcept {  // NOLINT
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Int;
      int_ = static_cast<long long>(value);
    } else {
      kind_ = Kind::Unsigned;
      uint_ = static_cast<unsigned long long>(value);
    }
  }
  Arg(double value) noexcept : kind_(Kind::Float), float_(value) {}  // NOLINT
  Arg(const char* text) : kind_(Kind::Text), text_(text) {}            // NOLINT
  Arg(std::string_view text) : kind_(Kind::Text), text_(text) {}       // NOLINT
  Arg(const std::string& text) : kind_(Kind::Text), text_(text) {}     // NOLINT
  Arg(PyObject* object) noexcept : kind_(Kind::Object), object_(object) {}  // NOLINT: borrowed
  Arg(const Ref& object) noexcept : kind_(Kind::Object), object_(object.get()) {}  // NOLINT

  static Arg list(std::vector<Arg> items);
  static Arg dict(std::vector<std::pair<std::string, Arg>> entries);

  // A new Python object for this value; an empty Ref with the exception set on failure.
  // Text that is not valid UTF-8 reaches Python with U+FFFD in place of the bad bytes.
  Ref to_python() const;

 private:
  enum class Kind { None, Bool, Int, Unsigned, Float, Text, Object, List, Dict };
  Kind kind_ = Kind::None;
  long long int_ = 0;
  unsigned long long uint_ = 0;
  double float_ = 0.0;
  std::string text_;
  PyObject* object_ = nullptr;
  std::vector<Arg> items_;
  std::vector<std::string> keys_;
};

// obj.name(args...). The method name is made afresh for each call.
Result<Ref> call_method(PyObject* object, std::string_view name, const std::vector<Arg>& args);
inline Result<Ref> call_method(PyObject* object, std::string_view name,
                               std::initializer_list<Arg> args = {}) {
  return call_method(object, name, std::vector<Arg>(args));
}
// callable(args...).
Result<Ref> call(PyObject* callable, const std::vector<Arg>& args);
Result<Ref> get_attr(PyObject* object, std::string_view name);
Result<Ref> import_module(std::string_view name);

// The UTF-8 text of a str (or str subclass); none for other objects and for a str that has
// no UTF-8 form (lone surrogates).
std::optional<std::string> text_of(PyObject* object);
// A new str for the text, invalid UTF-8 replaced by U+FFFD.
Ref make_text(std::string_view text);

inline bool is_text(PyObject* object) noexcept { return object != nullptr && PyUnicode_Check(object); }
inline bool is_bool(PyObject* object) noexcept { return object != nullptr && PyBool_Check(object); }
inline bool is_dict(PyObject* object) noexcept { return object != nullptr && PyDict_Check(object); }
inline bool is_list(PyObject* object) noexcept { return object != nullptr && PyList_Check(object); }
// A Python int that is not a bool.
inline bool is_plain_int(PyObject* object) noexcept {
  return object != nullptr && PyLong_Check(object) && !PyBool_Check(object);
}

// A Python int (bool excluded) that fits a signed 32-bit integer.
std::optional<std::int32_t> int32_of(PyObject* object);

}  // namespace corvane::py
