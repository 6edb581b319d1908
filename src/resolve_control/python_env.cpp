/*
 * Prepares the process environment for an embedded CPython, then starts it once.
 * prepare_python_environment clears inherited Python variables unless CORVANE_FORCE_PYTHONHOME is
 * set. It then looks for a bundled Python home: from CORVANE_PYTHON_DIR, then from folders
 * relative to the executable. If one is found it sets PYTHONHOME, PYTHONPATH and PATH from it;
 * otherwise it only puts a runtime folder on PATH. prepare_python_env runs this and the
 * interpreter start under call_once and stores any start error behind a mutex, where
 * python_start_error reads it.
 */
#include "resolve_control/python_env.h"

#include <Python.h>

#include <cstdio>
#include <mutex>
#include <system_error>

#include "util/env.h"
#include "util/utf8.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// The separator for PATH-style variable lists.
constexpr char kPathListSeparator = ':';

// An error while checking, such as a permission failure, counts as absent.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

// An unset variable and a value that is not valid UTF-8 both give none.
std::optional<std::string> env_get_utf8(std::string_view name) {
  auto value = env_get(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// Without a known executable folder this adds nothing. The dir-relative entries are added whether
// or not they exist; existence is checked by the callers.
void append_exe_relative(const PythonSearchPlaces& places, std::vector<fs::path>& out) {
  if (!places.exe_dir) return;
  const fs::path& dir = *places.exe_dir;
  if (dir.has_parent_path()) out.push_back(dir.parent_path() / "Resources" / "python");
  out.push_back(dir / "../Resources/python");
  out.push_back(dir / "../resources/python");
  out.push_back(dir / "../../resources/python");
  out.push_back(dir / "resources/python");
}

std::mutex& start_error_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::string>& start_error_slot() {
  static std::optional<std::string> error;
  return error;
}

std::optional<fs::path> executable_path() {
  std::error_code ec;
  // The executable is found through the Linux /proc link; without it, no folder or program name is
  // derived from it.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

std::string status_text(const PyStatus& status) {
  // An exit status carries only a code; other failures give the failing function's name, when set,
  // and its message.
  if (PyStatus_IsExit(status)) return "Python start failed: exit code " + std::to_string(status.exitcode);
  std::string text = "Python start failed: ";
  if (status.func != nullptr) {
    text += status.func;
    text += ": ";
  }
  text += status.err_msg != nullptr ? status.err_msg : "unknown error";
  return text;
}

// Starts the interpreter without its signal handlers and releases its lock. The program name
// is the executable's own path, so that Python derives its prefix from the environment
// prepared above and not from whatever "python3" comes first on PATH.
std::optional<std::string> start_interpreter() {
  // A running interpreter is left alone and counts as no error.
  if (Py_IsInitialized()) return std::nullopt;
  PyConfig config;
  PyConfig_InitPythonConfig(&config);
  // Keeping install_signal_handlers at 0 leaves the host process's signal handling in place.
  config.install_signal_handlers = 0;
  if (auto exe = executable_path()) {
    PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, exe->c_str());
    if (PyStatus_Exception(status)) {
      PyConfig_Clear(&config);
      return status_text(status);
    }
  }
  // The start reads PYTHONHOME and its siblings straight from the environment: keep other
  // threads from rewriting it meanwhile.
  PyStatus status;
  with_env_locked([&] { status = Py_InitializeFromConfig(&config); });
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) return status_text(status);
  // This releases the lock the start left held, so other threads can take it later through
  // GilGuard.
  PyEval_SaveThread();
  return std::nullopt;
}

}  // namespace

PythonSearchPlaces current_python_search_places() {
  PythonSearchPlaces places;
  if (auto exe = executable_path(); exe && exe->has_parent_path()) places.exe_dir = exe->parent_path();
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec && !cwd.empty()) places.cwd = cwd;
  return places;
}

// The environment override comes first, then the executable-relative folders.
std::vector<fs::path> first_python_search_candidates(const PythonSearchPlaces& places) {
  std::vector<fs::path> candidates;
  if (auto dir = env_get_utf8("CORVANE_PYTHON_DIR")) candidates.emplace_back(*dir);
  append_exe_relative(places, candidates);
  return candidates;
}

std::vector<fs::path> second_python_search_candidates(const PythonSearchPlaces& places) {
  std::vector<fs::path> candidates;
  append_exe_relative(places, candidates);
  if (places.cwd) candidates.push_back(*places.cwd / "resources/python");
  return candidates;
}

std::optional<fs::path> find_python_lib_dir(const std::vector<fs::path>& candidates) {
  for (const fs::path& candidate : candidates) {
    // Either spelling of the library folder qualifies.
    if (path_exists(candidate / "lib") || path_exists(candidate / "Lib")) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> find_python_runtime_dir(const PythonSearchPlaces& places) {
  return find_python_lib_dir(second_python_search_candidates(places));
}

std::optional<fs::path> find_python_runtime_dir() {
  return find_python_runtime_dir(current_python_search_places());
}

void prepend_env_path(std::string_view name, std::string_view value) {
  std::string text(value);
  // An unset or empty previous value adds no separator, so no empty entry is created. Example:
  // PATH=/usr/bin with value /opt/py gives /opt/py:/usr/bin.
  if (auto previous = env_get_nonempty(name)) {
    text += kPathListSeparator;
    text += *previous;
  }
  env_set(name, text);
}

void prepare_python_environment(const PythonSearchPlaces& places) {
  if (!env_get("CORVANE_FORCE_PYTHONHOME")) {
    // The notice is printed only when something is actually cleared.
    if (env_get("PYTHONHOME") || env_get("PYTHONPATH")) {
      std::fputs("[python] Clearing pre-existing PYTHONHOME/PYTHONPATH to avoid mismatched stdlib\n", stderr);
    }
    env_unset("PYTHONHOME");
    env_unset("PYTHONPATH");
  }
  env_set("PYTHONNOUSERSITE", "1");

  std::optional<fs::path> chosen;
  for (const fs::path& candidate : first_python_search_candidates(places)) {
    // A bundled home needs both lib and stdlib, which is stricter than the runtime-folder check.
    if (path_exists(candidate / "lib") && path_exists(candidate / "stdlib")) {
      chosen = candidate;
      break;
    }
  }

  if (chosen) {
    std::string python_path;
    // Only the parts that exist are joined, in this order, separated by ':'.
    for (const char* part : {"stdlib.zip", "stdlib", "lib", "lib-dynload"}) {
      fs::path entry = *chosen / part;
      if (!path_exists(entry)) continue;
      if (!python_path.empty()) python_path += kPathListSeparator;
      python_path += entry.native();
    }
    // Values already set, for example kept by CORVANE_FORCE_PYTHONHOME, are not overwritten.
    if (!env_get("PYTHONHOME")) env_set("PYTHONHOME", chosen->native());
    if (!env_get("PYTHONPATH")) env_set("PYTHONPATH", python_path);
    prepend_env_path("PATH", chosen->native());
    return;
  }

  // Only reached when no bundled home was found; an explicit runtime path stops the search even
  // when it does not exist.
  if (auto runtime = env_get_utf8("PYTHON_RUNTIME_PATH")) {
    if (path_exists(*runtime)) prepend_env_path("PATH", *runtime);
    return;
  }
  if (auto runtime = find_python_runtime_dir(places)) prepend_env_path("PATH", runtime->native());
}

void prepare_python_env() {
  static std::once_flag once;
  // A later call neither repeats the preparation nor retries a failed start, and
  // python_start_error keeps reporting the first result.
  std::call_once(once, [] {
    prepare_python_environment(current_python_search_places());
    auto error = start_interpreter();
    std::lock_guard lock(start_error_mutex());
    start_error_slot() = std::move(error);
  });
}

// Returns a copy taken under the mutex; it is empty before the start and after a successful one.
std::optional<std::string> python_start_error() {
  std::lock_guard lock(start_error_mutex());
  return start_error_slot();
}

}  // namespace corvane
