// The process environment, read and written only through these calls: they share one
// mutex, so a thread never reads a variable while another rewrites the environment.
//
// Writes never change or free an environment array that was ever visible: each write
// publishes a fresh array, and old arrays and texts are kept for the life of the process.
// Library code that reads the environment on its own, outside the mutex (the system's name
// resolver on a transfer thread, a spawned child looking up PATH), therefore always sees one
// whole, valid environment.
//
// Everything that hands the environment on goes through here too: a child's environment
// (`ChildEnvironment`), the HTTP clients' proxy settings (`proxy_settings`) and the
// temporary folder (util/process_temp.h).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

std::optional<std::string> env_get(std::string_view name);
// The value when the variable is set and not empty.
std::optional<std::string> env_get_nonempty(std::string_view name);
void env_set(std::string_view name, std::string_view value);
void env_unset(std::string_view name);
// Sets the variable only when its current value differs; returns true when it wrote.
bool env_set_if_different(std::string_view name, std::string_view value);
// Runs `fn` while holding the environment's mutex, for library calls that read the
// environment themselves (an interpreter start, the HTTP library's start). `fn` must not
// call the functions above.
void with_env_locked(const std::function<void()>& fn);

// Where a child's environment starts from: the environment as it is now, or as it was when
// the program started, before any of its own writes (the embedded interpreter's start sets
// PYTHONHOME, PYTHONPATH, PYTHONNOUSERSITE and PATH for itself, not for other programs).
enum class EnvironmentBase : unsigned char { Current, AtStart };

// The environment for a child process: a copy taken under the mutex, with `overrides` set on
// top (a name given there replaces the inherited value or is added).
class ChildEnvironment {
 public:
  explicit ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides = {});
  explicit ChildEnvironment(EnvironmentBase base,
                            const std::vector<std::pair<std::string, std::string>>& overrides = {});
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

  // The "NAME=value" array for posix_spawn, ended by a null pointer; valid while this lives.
  char** envp() noexcept { return pointers_.data(); }
  std::optional<std::string_view> get(std::string_view name) const;
  // The program as execvp would find it: `program` itself when it holds a "/", otherwise the
  // first executable file of that name in this environment's PATH.
  std::optional<std::filesystem::path> find_program(std::string_view program) const;

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// The proxy an HTTP client should use for `url`, read as curl reads it from the environment:
// "{scheme}_proxy" (also in upper case, except for http), else "all_proxy"/"ALL_PROXY"; the
// first of these that is set decides. "no_proxy"/"NO_PROXY" likewise. Empty texts mean none.
struct ProxySettings {
  std::string proxy;
  std::string no_proxy;
};
ProxySettings proxy_settings(std::string_view url);

}  // namespace corvane
