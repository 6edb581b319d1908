/*
 * Keeps the process's single Resolve session in a holder that is never destroyed, guarded by a
 * mutex that is awaited without holding the interpreter lock. Connecting adds Resolve's
 * scripting-module folders to sys.path, imports the scripting module and walks from Resolve to the
 * project manager, the current project and the current timeline. It then reads the frame rate and
 * drop frame from settings. Pipeline log lines go to standard error while a debug variable is on,
 * and to a per-thread sender.
 */
#include "resolve_control/session.h"

#include <cmath>
#include <cstdio>

#include "edl/edl.h"
#include "resolve_control/logic.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvane {

namespace session_detail {

SessionHolder& holder() {
  static SessionHolder* const instance = new SessionHolder;
  return *instance;
}

// The caller must hold the interpreter lock, since PyEval_SaveThread needs it. An uncontended
// mutex is taken at once without touching the interpreter lock. Otherwise the interpreter lock is
// released while blocking, so the thread holding the session can run Python, and it is taken back
// once the mutex is owned.
std::unique_lock<std::mutex> lock_session() {
  std::unique_lock lock(holder().mutex, std::try_to_lock);
  if (lock.owns_lock()) return lock;
  PyThreadState* state = PyEval_SaveThread();
  lock.lock();
  PyEval_RestoreThread(state);
  return lock;
}

bool& in_session_body() {
  thread_local bool inside = false;
  return inside;
}

}  // namespace session_detail

namespace {

// Each thread's own: a run's lines reach only the channel of the run that wrote them, so a
// run that is no longer current (cancelled, or replaced by a later grab) writes into a
// channel nobody reads any more, never into the current run's.
std::optional<Sender<std::string>>& pipeline_log_sender() {
  thread_local std::optional<Sender<std::string>> sender;
  return sender;
}

}  // namespace

const std::vector<std::string>& resolve_scripting_module_dirs() {
  static const std::vector<std::string> dirs = {
      "/Library/Application Support/Blackmagic Design/DaVinci Resolve/Developer/Scripting/Modules",
      "/Library/Application Support/Blackmagic Design/DaVinci Resolve/Fusion/Modules",
      "C:\\ProgramData\\Blackmagic Design\\DaVinci Resolve\\Support\\Developer\\Scripting\\Modules",
      "C:\\ProgramData\\Blackmagic Design\\DaVinci Resolve\\Support\\Fusion\\Modules",
      "C:\\ProgramData\\Blackmagic Design\\DaVinci Resolve\\Support\\Fusion\\Scripts\\Modules",
      "/opt/resolve/Developer/Scripting/Modules",
      "/opt/resolve/Fusion/Modules",
      "/opt/resolve/Fusion/Scripts/Modules",
  };
  return dirs;
}

std::vector<std::string> usable_scripting_module_dirs() {
  std::vector<std::string> dirs;
  for (const std::string& dir : resolve_scripting_module_dirs()) {
    // Only entries starting with '/' pass, so of this list just the macOS and Linux forms; the
    // drive-letter forms are dropped on every platform.
    if (dir.starts_with('/')) dirs.push_back(dir);
  }
  return dirs;
}

Result<void> add_module_dirs_to_sys_path(const std::vector<std::string>& dirs) {
  auto sys = py::import_module("sys");
  if (!sys) return sys.error();
  auto os = py::import_module("os");
  if (!os) return os.error();
  auto path = py::get_attr(sys->get(), "path");
  if (!path) return path.error();
  // The loop below reads the list with unchecked PyList macros, so its type must be confirmed
  // first.
  if (!py::is_list(path->get())) return Error("TypeError: sys.path is not a list");
  auto os_path = py::get_attr(os->get(), "path");
  if (!os_path) return os_path.error();

  for (const std::string& dir : dirs) {
    auto exists = py::call_method(os_path->get(), "exists", {dir});
    if (!exists) return exists.error();
    if (!py::is_bool(exists->get())) return Error("TypeError: os.path.exists did not return bool");
    // A folder that does not exist is skipped, not reported.
    if (exists->get() != Py_True) continue;
    bool present = false;
    // Entries that are not text count as different; the size is read again on each pass.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(path->get()) && !present; ++i) {
      auto entry = py::text_of(PyList_GET_ITEM(path->get(), i));
      present = entry && *entry == dir;
    }
    if (present) continue;
    // Inserting at index 0 reverses the order: with existing folders A then B, sys.path starts B,
    // A.
    auto inserted = py::call_method(path->get(), "insert", {0, dir});
    if (!inserted) return inserted.error();
  }
  return {};
}

Result<void> connect_resolve_session() {
  auto lock = session_detail::lock_session();
  auto& holder = session_detail::holder();
  // The session lock is held for the whole connection, so two first callers cannot both connect.
  // Once a session exists it is kept and never rebuilt.
  if (holder.session) return {};

  // Any failed step returns its Python error and leaves no session, so the next operation tries to
  // connect again.
  if (auto added = add_module_dirs_to_sys_path(usable_scripting_module_dirs()); !added) return added;
  auto module = py::import_module("DaVinciResolveScript");
  if (!module) return module.error();
  auto scriptapp = py::get_attr(module->get(), "scriptapp");
  if (!scriptapp) return scriptapp.error();
  auto resolve = py::call(scriptapp->get(), {"Resolve"});
  if (!resolve) return resolve.error();
  auto manager = py::call_method(resolve->get(), "GetProjectManager");
  if (!manager) return manager.error();
  auto project = py::call_method(manager->get(), "GetCurrentProject");
  if (!project) return project.error();
  auto timeline = py::call_method(project->get(), "GetCurrentTimeline");
  if (!timeline) return timeline.error();

  SessionFrameRate rate = read_session_frame_rate(timeline->get(), project->get());
  holder.session = ResolveSession{std::move(resolve).value(), std::move(project).value(),
                                  std::move(timeline).value(), rate.num, rate.den, rate.drop_frame};
  return {};
}

std::optional<FrameRateValue> read_timeline_frame_rate(PyObject* timeline, PyObject* project) {
  // Only an exception on the timeline leads to the project's setting.
  auto setting = py::call_method(timeline, "GetSetting", {"timelineFrameRate"});
  if (!setting) setting = py::call_method(project, "GetSetting", {"timelineFrameRate"});
  if (!setting) return std::nullopt;
  return parse_frame_rate(std::move(setting).value());
}

SessionFrameRate read_session_frame_rate(PyObject* timeline, PyObject* project) {
  // When neither setting can be read, or the value does not parse to a finite rate, the session
  // runs at 24 fps without drop frame.
  const FrameRateValue rate = read_timeline_frame_rate(timeline, project).value_or(FrameRateValue{24.0, false});
  auto [num, den] = fps_to_rational(rate.fps);
  return {num, den, detect_drop_frame(timeline, project, num, den, rate.drop_frame_hint)};
}

Result<void> refresh_project(ResolveSession& session) {
  auto manager = py::call_method(session.resolve.get(), "GetProjectManager");
  // A raising call is cleared and treated as success, so the project read before stays in use.
  if (!manager) {
    PyErr_Clear();
    return {};
  }
  // Resolve always has a project manager: None is a Resolve that no longer answers, and the
  // objects read before would answer nothing either, so no operation runs on them.
  if (manager->get() == Py_None) {
    return BridgeError(
        "Resolve is not answering: close any dialog open in Resolve, or, if Resolve was quit, start it again and "
        "restart this program");
  }
  if (auto project = py::call_method(manager->get(), "GetCurrentProject")) session.project = std::move(project).value();
  return {};
}

void refresh_timeline(ResolveSession& session) {
  if (auto timeline = py::call_method(session.project.get(), "GetCurrentTimeline")) {
    session.timeline = std::move(timeline).value();
  }
}

std::optional<FrameRateValue> parse_frame_rate(py::Ref value) {
  auto rate = frame_rate_from_py(value.get());
  // A rate that is not finite ("nan", "inf") reads as no rate at all.
  if (rate && !std::isfinite(rate->fps)) return std::nullopt;
  return rate;
}

std::pair<std::uint32_t, std::uint32_t> fps_to_rational(double fps) {
  FrameRate rate = frame_rate_from_decimal(fps);
  return {rate.num, rate.den};
}

std::optional<bool> read_setting_bool(PyObject* object, std::string_view key) {
  auto value = py::call_method(object, "GetSetting", {key});
  if (!value) return std::nullopt;
  // Text is parsed first, then a Python bool is taken as is. Any other type gives none, so the
  // caller moves on to its next setting.
  if (auto text = py::text_of(value->get())) return parse_setting_bool(*text);
  if (py::is_bool(value->get())) return value->get() == Py_True;
  return std::nullopt;
}

bool detect_drop_frame(PyObject* timeline, PyObject* project, std::uint32_t num, std::uint32_t den,
                       bool hint) {
  // Timeline before project, and the specific key before the general one. The first setting that
  // reads as a boolean decides.
  const std::pair<PyObject*, const char*> reads[] = {
      {timeline, "timelineDropFrameTimecode"},
      {project, "timelineDropFrameTimecode"},
      {timeline, "useDropFrameTimecode"},
      {project, "useDropFrameTimecode"},
  };
  for (const auto& [object, key] : reads) {
    if (auto flag = read_setting_bool(object, key)) return *flag;
  }
  // Only 30000/1001 and its multiples, such as 60000/1001, count; 24000/1001 fails because 24000 %
  // 30000 is not 0.
  bool ntsc30 = den == 1001 && num % 30000 == 0;
  // With a hint, the result is whether the rate is NTSC-30. Without a hint, a rate that is not
  // NTSC-30 gives false. Only an NTSC-30 rate without a hint goes on to the timecode check.
  if (hint || !ntsc30) return hint && ntsc30;
  auto timecode = py::call_method(timeline, "GetCurrentTimecode");
  // An unreadable timecode defaults to drop frame. Otherwise a ';' separator, as in "01:00:00;00",
  // means drop frame.
  if (!timecode) return true;
  auto text = py::text_of(timecode->get());
  return !text || text->find(';') != std::string::npos;
}

void set_pipeline_log_sender(Sender<std::string> sender) { pipeline_log_sender() = std::move(sender); }

// The sender already installed is saved here and put back by the destructor, so nested scopes
// unwind in order.
PipelineLogScope::PipelineLogScope(Sender<std::string> sender) : previous_(std::move(pipeline_log_sender())) {
  pipeline_log_sender() = std::move(sender);
}

PipelineLogScope::~PipelineLogScope() { pipeline_log_sender() = std::move(previous_); }

bool pipeline_debug_enabled() {
  auto debug = env_get("CORVANE_DEBUG_PIPELINE");
  // The variable is read on every call, so a change takes effect on the next line logged.
  return debug && is_valid_utf8(*debug) && (*debug == "1" || equals_ignore_ascii_case(*debug, "true"));
}

void pipeline_log_line(std::string_view prefix, std::string_view message) {
  // The copy is kept apart from the standard-error line so it can be moved, without its prefix,
  // into the sender.
  std::string text(message);
  if (pipeline_debug_enabled()) {
    // One write per line: stdio locks the stream for the call, so threads do not interleave.
    // A failed write (no console) is ignored.
    std::string line = std::string(prefix) + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  // Without an installed sender, the line goes only to standard error, and only while debugging is
  // on.
  if (auto& sender = pipeline_log_sender()) sender->send(std::move(text));
}

void resolve_pipeline_log(std::string_view message) { pipeline_log_line("[resolve-pipeline] ", message); }

}  // namespace corvane
