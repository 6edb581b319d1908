// The one Resolve session of the process, the connection to Resolve, the session wrapper
// that every Resolve operation runs in, the frame-rate readers used at connection time, and
// the process-wide sender of the pipeline's log lines.
//
// Lock order: interpreter lock, session lock, pipeline-log lock. A thread never waits for the
// session lock while it holds the interpreter lock: it releases the interpreter lock while it
// waits and takes it back afterwards, so a thread whose Python code has handed the interpreter
// lock to another thread can always go on.
#pragma once

#include <Python.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resolve_control/convert.h"
#include "resolve_control/py.h"
#include "resolve_control/python_env.h"
#include "util/channel.h"
#include "util/env.h"
#include "util/result.h"

namespace corvane {

// The error of a Resolve operation: a message with an optional cause.
using BridgeError = Error;

struct ResolveSession {
  py::Ref resolve;
  py::Ref project;   // may hold None
  py::Ref timeline;  // may hold None
  std::uint32_t fps_num = 24;
  std::uint32_t fps_den = 1;
  bool drop_frame = false;
};

// Resolve's scripting-module folders (macOS, Windows and Linux forms in one list).
const std::vector<std::string>& resolve_scripting_module_dirs();
// The folders of the list that this platform can use: the absolute ones, so a relative
// Windows form never resolves against the working folder.
std::vector<std::string> usable_scripting_module_dirs();

// Puts each existing folder at the front of sys.path unless sys.path already holds its exact
// text; the later folders thus end up first. Fails with a Python error text.
Result<void> add_module_dirs_to_sys_path(const std::vector<std::string>& dirs);

// Creates the session when there is none. Needs the interpreter lock.
Result<void> connect_resolve_session();
// Re-reads the current project; a call that raises keeps the one read before. Fails only when
// Resolve gives no project manager at all: it has quit since the session was made (the session
// is never made again) or a dialog open in it blocks every call.
Result<void> refresh_project(ResolveSession& session);
void refresh_timeline(ResolveSession& session);

std::optional<FrameRateValue> parse_frame_rate(py::Ref value);

// The timeline's "timelineFrameRate" (the project's only when the timeline's call raises);
// none when unreadable.
std::optional<FrameRateValue> read_timeline_frame_rate(PyObject* timeline, PyObject* project);

struct SessionFrameRate {
  std::uint32_t num = 24;
  std::uint32_t den = 1;
  bool drop_frame = false;
};
// The frame rate a new session takes: the timeline's "timelineFrameRate" (the project's only
// when the timeline's call raises; 24 when unreadable), as a rational, with its drop frame.
SessionFrameRate read_session_frame_rate(PyObject* timeline, PyObject* project);
std::pair<std::uint32_t, std::uint32_t> fps_to_rational(double fps);
std::optional<bool> read_setting_bool(PyObject* object, std::string_view key);
bool detect_drop_frame(PyObject* timeline, PyObject* project, std::uint32_t num, std::uint32_t den,
                       bool hint);

// Installs the pipeline log sender of the calling thread, dropping its earlier one. Lines
// logged on other threads never reach it.
void set_pipeline_log_sender(Sender<std::string> sender);
// The calling thread's sender for the life of one run; the one before comes back after it.
class PipelineLogScope {
 public:
  explicit PipelineLogScope(Sender<std::string> sender);
  ~PipelineLogScope();
  PipelineLogScope(const PipelineLogScope&) = delete;
  PipelineLogScope& operator=(const PipelineLogScope&) = delete;

 private:
  std::optional<Sender<std::string>> previous_;
};
// A pipeline log line: on standard error with its prefix while CORVANE_DEBUG_PIPELINE is "1"
// or "true" (any case), and, bare, into the installed sender.
void resolve_pipeline_log(std::string_view message);
// The same with another standard-error prefix (which must end in a blank).
void pipeline_log_line(std::string_view prefix, std::string_view message);
// Whether CORVANE_DEBUG_PIPELINE is on now: exactly "1", or "true" in any ASCII case, as UTF-8.
bool pipeline_debug_enabled();

enum class TimelineRefresh { No, Yes };

namespace session_detail {

struct SessionHolder {
  std::mutex mutex;
  std::optional<ResolveSession> session;
};

// Never destroyed: its Python references must not be released after the interpreter is gone.
SessionHolder& holder();

// Locks the session without holding the interpreter lock while waiting.
std::unique_lock<std::mutex> lock_session();

// Set while this thread runs a session body; a nested operation would wait for itself.
bool& in_session_body();

class BodyScope {
 public:
  BodyScope() { in_session_body() = true; }
  ~BodyScope() {
    in_session_body() = false;
    // A body must not leave an exception pending for the next one.
    PyErr_Clear();
  }
  BodyScope(const BodyScope&) = delete;
  BodyScope& operator=(const BodyScope&) = delete;
};

template <class T>
struct ResultValue;
template <class T>
struct ResultValue<Result<T>> {
  using type = T;
};

}  // namespace session_detail

// Runs `body(ResolveSession&)` (which returns a Result) inside the session: environment,
// one-time Python set-up, interpreter lock, connection, session lock, refreshes.
template <class Body>
auto with_resolve_session(TimelineRefresh refresh, Body&& body) -> decltype(body(std::declval<ResolveSession&>())) {
  using R = decltype(body(std::declval<ResolveSession&>()));
  if (session_detail::in_session_body()) return R(BridgeError("Resolve operation started inside another one"));
  env_set_if_different("RESOLVE_SCRIPT_API", "TCP");
  prepare_python_env();
  if (auto failed = python_start_error()) return R(BridgeError("resolve init: " + *failed));

  py::GilGuard gil;
  if (auto connected = connect_resolve_session(); !connected) {
    return R(BridgeError("resolve init: " + connected.error().message()));
  }
  auto lock = session_detail::lock_session();
  ResolveSession& session = *session_detail::holder().session;
  if (auto answered = refresh_project(session); !answered) return R(std::move(answered).error());
  if (refresh == TimelineRefresh::Yes) refresh_timeline(session);
  session_detail::BodyScope scope;
  return body(session);
}

}  // namespace corvane
