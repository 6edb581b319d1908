#include "fake_resolve.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "resolve_control/idt_variants.h"
#include "resolve_control/py.h"
#include "resolve_control/python_env.h"
#include "resolve_control/session.h"
#include "support/test_support.h"
#include "util/env.h"

namespace corvane::test {

namespace {

// The namespace is built on the first call and kept for the life of the process. If the import
// fails, the failure is recorded but the dictionary is still returned, so later runs fail on
// unknown names such as fake.
PyObject* helper_namespace() {
  static PyObject* globals = [] {
    PyObject* dict = PyDict_New();
    PyDict_SetItemString(dict, "__builtins__", PyEval_GetBuiltins());
    PyObject* result = PyRun_String(
        "import sys, time, threading\n"
        "import DaVinciResolveScript as drs\n"
        "from DaVinciResolveScript import fake\n",
        Py_file_input, dict, dict);
    if (result == nullptr) ADD_FAILURE() << "stand-in import failed: " << py::take_error_text();
    Py_XDECREF(result);
    return dict;
  }();
  return globals;
}

// Evaluates an expression that must give a Python list and turns each element into text. An
// element that is not text becomes "<not text>". If evaluation fails, a failure is recorded and
// the result is empty.
std::vector<std::string> string_list(const std::string& expression) {
  py::GilGuard gil;
  std::vector<std::string> out;
  py::Ref list = py::Ref::steal(PyRun_String(expression.c_str(), Py_eval_input, helper_namespace(), helper_namespace()));
  if (!list) {
    ADD_FAILURE() << expression << ": " << py::take_error_text();
    return out;
  }
  for (Py_ssize_t i = 0; i < PyList_Size(list.get()); ++i) {
    out.push_back(py::text_of(PyList_GetItem(list.get(), i)).value_or("<not text>"));
  }
  return out;
}

}  // namespace

std::string scenario_path(std::string_view name) {
  return (source_dir() / "tests" / "fake_resolve" / "scenarios" / (std::string(name) + ".json")).string();
}

// Makes text usable as a Python single-quoted literal by escaping backslash and quote and writing
// newlines as \n. For example, it's becomes 'it\'s'. Other control characters pass unchanged.
std::string py_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "'";
}

// The variables must be set before prepare_python_env reads them. The assertion only ends this
// helper, so the constructor checks the start error again.
void FakeResolve::start_python() {
  env_set("CORVANE_FORCE_PYTHONHOME", "1");
  env_set("PYTHONPATH", (source_dir() / "tests" / "fake_resolve").string());
  env_unset("FAKE_RESOLVE_SCENARIO");
  prepare_python_env();
  ASSERT_FALSE(python_start_error().has_value()) << *python_start_error();
}

FakeResolve::FakeResolve(std::string_view scenario) {
  start_python();
  // Nothing of the stand-in works without Python: the test ends here rather than at a call.
  if (python_start_error()) throw std::runtime_error("Python did not start: " + *python_start_error());
  {
    // The session lives as long as the process: a test would otherwise see the one that an
    // earlier test of the same process connected, and its outcome would hang on their order.
    // So do the take swaps' replaced item ids, which the stand-in gives again.
    py::GilGuard gil;
    auto lock = session_detail::lock_session();
    session_detail::holder().session.reset();
  }
  idt_variants_detail::forget_replacements();
  load(scenario);
}

FakeResolve::~FakeResolve() { release_blocks(); }

void FakeResolve::load(std::string_view scenario) {
  std::string source(scenario);
  // Text starting with '{' is passed on as inline JSON, and text containing a slash is passed as a
  // path. Any other text is a scenario name, so "colour" becomes
  // tests/fake_resolve/scenarios/colour.json under the source directory.
  if (!source.starts_with('{') && source.find('/') == std::string::npos) source = scenario_path(source);
  exec("fake.load(" + py_quote(source) + ")");
}

void FakeResolve::load_built(const BuiltTimeline& built) {
  // The extra JSON is quoted and parsed by json.loads inside Python, so its braces and quotes
  // cannot break the generated call.
  exec("import json\nfrom DaVinciResolveScript import builders\nfake.load(builders.timeline_scenario(items=" +
       std::to_string(built.items) + ", scene_size=" + std::to_string(built.scene_size) + ", fps=" +
       py_quote(built.fps) + ", duration=" + std::to_string(built.duration) +
       ", second_cut=" + (built.second_cut ? "True" : "False") + ", page=" + py_quote(built.page) +
       ", extra=json.loads(" + py_quote(built.extra) + ")))");
}

void FakeResolve::block(std::string_view method, double timeout_seconds, std::string_view target) {
  exec("fake.block(" + py_quote(method) + ", target=" + (target.empty() ? "None" : py_quote(target)) +
       ", timeout=" + std::to_string(timeout_seconds) + ")");
}

testing::AssertionResult FakeResolve::wait_blocked(std::string_view method, double timeout_seconds) {
  // The timeout is passed to each matching block in turn, and any() stops at the first block whose
  // call was entered.
  if (eval("any(b.wait_entered(" + std::to_string(timeout_seconds) +
           ") for b in fake.world.blocks if b.method == " + py_quote(method) + ")") == "True") {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "gave up after " << timeout_seconds << " s waiting for a call of " << method
                                     << " to be held";
}

bool FakeResolve::block_timed_out(std::string_view method) {
  return eval("any(b.timed_out for b in fake.world.blocks if b.method == " + py_quote(method) + ")") == "True";
}

void FakeResolve::release_blocks() { exec("fake.release_all()"); }

// eval returns an empty string after a Python error, and std::stoi throws on that.
int FakeResolve::clip_count() { return std::stoi(eval("fake.clip_count()")); }

void FakeResolve::set_running(bool running) { exec(running ? "fake.set_running(True)" : "fake.set_running(False)"); }

void FakeResolve::exec(std::string_view code) {
  py::GilGuard gil;
  std::string text(code);
  py::Ref result = py::Ref::steal(PyRun_String(text.c_str(), Py_file_input, helper_namespace(), helper_namespace()));
  if (!result) ADD_FAILURE() << text << ": " << py::take_error_text();
}

std::string FakeResolve::eval(std::string_view expression) {
  py::GilGuard gil;
  // Wrapping in str() makes every result text, so booleans compare as "True" and counts go through
  // std::stoi.
  std::string text = "str(" + std::string(expression) + ")";
  py::Ref result = py::Ref::steal(PyRun_String(text.c_str(), Py_eval_input, helper_namespace(), helper_namespace()));
  if (!result) {
    ADD_FAILURE() << text << ": " << py::take_error_text();
    return {};
  }
  return py::text_of(result.get()).value_or("");
}

// Unlike exec and eval, this takes no GilGuard, so the caller must already hold the GIL. On
// failure the returned Ref is empty.
py::Ref FakeResolve::object(std::string_view expression) {
  std::string text(expression);
  py::Ref result = py::Ref::steal(PyRun_String(text.c_str(), Py_eval_input, helper_namespace(), helper_namespace()));
  if (!result) ADD_FAILURE() << text << ": " << py::take_error_text();
  return result;
}

void FakeResolve::fault_raise(std::string_view method, std::string_view target, std::string_view message) {
  exec("fake.fault(" + py_quote(method) + ", target=" + (target.empty() ? "None" : py_quote(target)) +
       ", raises=" + py_quote(message) + ")");
}

void FakeResolve::fault_value(std::string_view method, std::string_view python_value, std::string_view target) {
  // python_value is inserted unquoted inside parentheses, so it is Python source such as None or
  // [1, 2], not a string.
  exec("fake.fault(" + py_quote(method) + ", target=" + (target.empty() ? "None" : py_quote(target)) +
       ", value=(" + std::string(python_value) + "))");
}

std::vector<std::string> FakeResolve::calls() { return string_list("fake.call_lines()"); }
std::vector<std::string> FakeResolve::methods_called() { return string_list("fake.methods_called()"); }
void FakeResolve::clear_calls() { exec("fake.clear_calls()"); }
int FakeResolve::count(std::string_view method) { return std::stoi(eval("fake.count(" + py_quote(method) + ")")); }

}  // namespace corvane::test
