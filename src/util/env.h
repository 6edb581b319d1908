// The process environment, read and written only through these calls: they share one
// mutex, so a thread never reads a variable while another rewrites the environment.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

std::optional<std::string> env_get(std::string_view name);
// The value when the variable is set and not empty.
std::optional<std::string> env_get_nonempty(std::string_view name);
void env_set(std::string_view name, std::string_view value);
void env_unset(std::string_view name);
// Sets the variable only when its current value differs; returns true when it wrote.
bool env_set_if_different(std::string_view name, std::string_view value);
// Runs `fn` while holding the environment's mutex, for library calls that read the
// environment themselves (an interpreter start). `fn` must not call the functions above.
void with_env_locked(const std::function<void()>& fn);

}  // namespace corvane
