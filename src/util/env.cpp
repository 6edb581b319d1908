#include "util/env.h"

#include <cstdlib>
#include <mutex>

namespace corvane {

namespace {

std::mutex& env_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::optional<std::string> env_get(std::string_view name) {
  const std::string key(name);
  std::lock_guard lock(env_mutex());
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_get_nonempty(std::string_view name) {
  auto value = env_get(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

void env_set(std::string_view name, std::string_view value) {
  const std::string key(name);
  const std::string text(value);
  std::lock_guard lock(env_mutex());
  ::setenv(key.c_str(), text.c_str(), 1);
}

void env_unset(std::string_view name) {
  const std::string key(name);
  std::lock_guard lock(env_mutex());
  ::unsetenv(key.c_str());
}

bool env_set_if_different(std::string_view name, std::string_view value) {
  const std::string key(name);
  const std::string text(value);
  std::lock_guard lock(env_mutex());
  const char* current = std::getenv(key.c_str());
  if (current != nullptr && text == current) return false;
  ::setenv(key.c_str(), text.c_str(), 1);
  return true;
}

void with_env_locked(const std::function<void()>& fn) {
  std::lock_guard lock(env_mutex());
  fn();
}

}  // namespace corvane
