/*
 * Implements the CPython wrapper. take_error_text consumes the pending exception and turns it into
 * text, and every call helper falls back on it whenever CPython returns null. Arg values become
 * new Python objects only at call time, so a list or dict is built recursively from its items.
 * call_method and call build all arguments first, then make one vectorcall and take ownership of
 * its result.
 */
#include "resolve_control/py.h"

namespace corvane::py {

// PyErr_Fetch clears the error indicator and hands over owned references, so one call consumes the
// exception. Each Ref steals its reference so every return path releases it. Example: a raised
// ValueError("bad") gives "ValueError: bad".
std::string take_error_text() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return "SystemError: error return without exception set";
  // Normalizing makes value an instance of type, so str() below gives the exception's own message.
  PyErr_NormalizeException(&type, &value, &traceback);
  Ref type_ref = Ref::steal(type);
  Ref value_ref = Ref::steal(value);
  Ref traceback_ref = Ref::steal(traceback);

  std::string name;
  if (PyType_Check(type)) {
    Ref qualname = Ref::steal(PyType_GetQualName(reinterpret_cast<PyTypeObject*>(type)));
    // The qualified name can fail to build or to convert; that error is cleared and the C-level
    // tp_name is used instead.
    if (auto text = qualname ? text_of(qualname.get()) : std::nullopt) {
      name = *text;
    } else {
      PyErr_Clear();
      name = reinterpret_cast<PyTypeObject*>(type)->tp_name;
    }
  } else {
    name = "Exception";
  }

  // A null value gives an empty message, so the result is "Name: ".
  Ref str = Ref::steal(value_ref ? PyObject_Str(value_ref.get()) : PyUnicode_FromString(""));
  std::optional<std::string> message = str ? text_of(str.get()) : std::nullopt;
  if (!message) {
    PyErr_Clear();
    return name + ": <exception str() failed>";
  }
  return name + ": " + *message;
}

// Starts as a None Arg and then becomes a list, so only items_ is used.
Arg Arg::list(std::vector<Arg> items) {
  Arg arg(nullptr);
  arg.kind_ = Kind::List;
  arg.items_ = std::move(items);
  return arg;
}

// Keys and values go into parallel vectors at the same index, which keeps the given order and
// allows repeated keys; in Python a later repeat overwrites an earlier one.
Arg Arg::dict(std::vector<std::pair<std::string, Arg>> entries) {
  Arg arg(nullptr);
  arg.kind_ = Kind::Dict;
  for (auto& [key, value] : entries) {
    arg.keys_.push_back(std::move(key));
    arg.items_.push_back(std::move(value));
  }
  return arg;
}

Ref Arg::to_python() const {
  switch (kind_) {
    case Kind::None:
      // None, the bool singletons and borrowed objects are returned with their count raised, so
      // every case returns a new reference.
      return Ref::borrow(Py_None);
    case Kind::Bool:
      return Ref::borrow(int_ != 0 ? Py_True : Py_False);
    case Kind::Int:
      return Ref::steal(PyLong_FromLongLong(int_));
    case Kind::Unsigned:
      return Ref::steal(PyLong_FromUnsignedLongLong(uint_));
    case Kind::Float:
      return Ref::steal(PyFloat_FromDouble(float_));
    case Kind::Text:
      return make_text(text_);
    case Kind::Object:
      return Ref::borrow(object_ != nullptr ? object_ : Py_None);
    case Kind::List: {
      // PyList_SET_ITEM takes over the item's reference, so release hands it off. On a failed item
      // the partly filled list is dropped with the exception still set.
      Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items_.size())));
      if (!list) return {};
      for (std::size_t i = 0; i < items_.size(); ++i) {
        Ref item = items_[i].to_python();
        if (!item) return {};
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
      }
      return list;
    }
    case Kind::Dict: {
      Ref dict = Ref::steal(PyDict_New());
      if (!dict) return {};
      for (std::size_t i = 0; i < items_.size(); ++i) {
        Ref key = make_text(keys_[i]);
        Ref value = items_[i].to_python();
        // PyDict_SetItem does not take over its arguments, so the key and value Refs release their
        // own references at the end of each pass.
        if (!key || !value || PyDict_SetItem(dict.get(), key.get(), value.get()) != 0) return {};
      }
      return dict;
    }
  }
  return {};
}

namespace {

// Builds the argument objects; on failure the exception is pending and none is returned.
std::optional<std::vector<Ref>> build_args(const std::vector<Arg>& args) {
  std::vector<Ref> built;
  built.reserve(args.size());
  for (const Arg& arg : args) {
    Ref object = arg.to_python();
    if (!object) return std::nullopt;
    built.push_back(std::move(object));
  }
  return built;
}

// A null result means Python raised, so the exception becomes the Error; otherwise the new
// reference is owned.
Result<Ref> finish_call(PyObject* result) {
  if (result == nullptr) return take_error();
  return Ref::steal(result);
}

}  // namespace

Result<Ref> call_method(PyObject* object, std::string_view name, const std::vector<Arg>& args) {
  Ref method_name = make_text(name);
  if (!method_name) return take_error();
  auto built = build_args(args);
  if (!built) return take_error();
  std::vector<PyObject*> vector;
  vector.reserve(built->size() + 1);
  // The receiver sits in slot 0 and counts toward the size. A null object becomes None, so calling
  // a method None lacks raises a Python exception.
  vector.push_back(object != nullptr ? object : Py_None);
  for (const Ref& arg : *built) vector.push_back(arg.get());
  // The flag lets Python temporarily rewrite a slot of this local vector while dispatching,
  // instead of copying the arguments.
  return finish_call(PyObject_VectorcallMethod(method_name.get(), vector.data(),
                                               vector.size() | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                               nullptr));
}

Result<Ref> call(PyObject* callable, const std::vector<Arg>& args) {
  auto built = build_args(args);
  if (!built) return take_error();
  std::vector<PyObject*> vector;
  vector.reserve(built->size());
  for (const Ref& arg : *built) vector.push_back(arg.get());
  return finish_call(PyObject_Vectorcall(callable, vector.data(), vector.size(), nullptr));
}

Result<Ref> get_attr(PyObject* object, std::string_view name) {
  Ref attr_name = make_text(name);
  if (!attr_name) return take_error();
  return finish_call(PyObject_GetAttr(object != nullptr ? object : Py_None, attr_name.get()));
}

Result<Ref> import_module(std::string_view name) {
  Ref module_name = make_text(name);
  if (!module_name) return take_error();
  return finish_call(PyImport_Import(module_name.get()));
}

// The size is passed through, so embedded NUL characters survive in the result. The conversion
// failure is cleared, so no exception is left pending.
std::optional<std::string> text_of(PyObject* object) {
  if (!is_text(object)) return std::nullopt;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string(data, static_cast<std::size_t>(size));
}

Ref make_text(std::string_view text) {
  return Ref::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

// Values beyond long long set the overflow flag. The -1 check tells a real -1 apart from an error.
// Example: 2**31 passes both checks but fails the range check, and True is refused as a bool.
std::optional<std::int32_t> int32_of(PyObject* object) {
  if (!is_plain_int(object)) return std::nullopt;
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
  if (overflow != 0 || (value == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return std::nullopt;
  }
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace corvane::py
