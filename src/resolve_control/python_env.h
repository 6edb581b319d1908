// Preparation of the process environment for the embedded Python runtime, and the one start
// of the interpreter. The program prefers its own runtime folder ("resources/python" beside
// the executable) over any Python configured on the machine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Where the runtime folder is looked for: the executable's folder and the working folder,
// each absent when it cannot be determined.
struct PythonSearchPlaces {
  std::optional<std::filesystem::path> exe_dir;
  std::optional<std::filesystem::path> cwd;
};

PythonSearchPlaces current_python_search_places();

// CORVANE_PYTHON_DIR (when valid UTF-8), then the executable-relative folders.
std::vector<std::filesystem::path> first_python_search_candidates(const PythonSearchPlaces& places);
// The executable-relative folders, then the working folder's "resources/python".
std::vector<std::filesystem::path> second_python_search_candidates(const PythonSearchPlaces& places);

// The first candidate holding "lib", or else "Lib".
std::optional<std::filesystem::path> find_python_lib_dir(const std::vector<std::filesystem::path>& candidates);
std::optional<std::filesystem::path> find_python_runtime_dir(const PythonSearchPlaces& places);
std::optional<std::filesystem::path> find_python_runtime_dir();

// Sets the variable to `value`, followed by ":" and its previous raw value when that is set
// and not empty.
void prepend_env_path(std::string_view name, std::string_view value);

// The environment steps of the set-up (everything but the interpreter start), not guarded.
void prepare_python_environment(const PythonSearchPlaces& places);

// The one-time set-up: the environment steps, then the interpreter start with its lock
// released. Runs once per process; concurrent first callers wait for it.
void prepare_python_env();

// Why the interpreter could not start; none when it runs (or has not been tried yet). A failed
// start is remembered and never retried.
std::optional<std::string> python_start_error();

}  // namespace corvane
