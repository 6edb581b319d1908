/*
 * Keeps the process environment behind one mutex and changes it only by publishing whole new
 * arrays. Reads scan environ under the lock. Each write builds a vector of entry pointers, copies
 * it into a fresh null-terminated array and stores that into environ atomically, then records the
 * array and any new entry text in Published, which is never freed. ChildEnvironment holds its own
 * string copies, so a spawn is unaffected by later writes.
 */
#include "util/env.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "util/text.h"

// The POSIX environment array; the writers below replace it rather than edit it.
extern char** environ;

namespace corvane {

namespace {

// Every environment array and text the facade ever published. Never destroyed: a detached
// thread may still read the environment while the process exits.
struct Published {
  std::mutex mutex;
  std::vector<std::unique_ptr<char*[]>> arrays;
  std::vector<std::unique_ptr<char[]>> texts;
};

Published& published() {
  static Published* p = new Published;
  return *p;
}

std::mutex& env_mutex() { return published().mutex; }

// The entries as the program started with them: copied before main (and before any write
// through the facade, should one come from another static initialiser first).
const std::vector<std::string>& start_entries() {
  // The strings are copied, so later writes, which only replace environ, leave this snapshot
  // unchanged.
  static const std::vector<std::string>* entries = [] {
    auto* copy = new std::vector<std::string>;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) copy->emplace_back(*e);
    return copy;
  }();
  return *entries;
}
[[maybe_unused]] const std::vector<std::string>& start_entries_at_load = start_entries();

bool valid_name(std::string_view name) {
  // A '=' would split the entry in the wrong place and a NUL would cut the C string short.
  return !name.empty() && name.find('=') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// True when the "NAME=value" entry is for `name`.
bool entry_is(const char* entry, std::string_view name) {
  // The '=' check keeps "PATH" from matching "PATHEXT=..."; a shorter entry fails strncmp at its
  // NUL, so entry[name.size()] is read only within it.
  return std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
}

// Publishes a fresh array holding `entries`; the one it replaces stays valid. Lock held.
void publish(const std::vector<char*>& entries) {
  auto array = std::make_unique<char*[]>(entries.size() + 1);
  std::copy(entries.begin(), entries.end(), array.get());
  array[entries.size()] = nullptr;
  // Atomic, so a reader outside the mutex sees either the old or the new array pointer, never a
  // torn one.
  __atomic_store_n(&environ, array.get(), __ATOMIC_SEQ_CST);
  published().arrays.push_back(std::move(array));
}

// The current entries without those of `name`, and whether any was there. Lock held.
std::vector<char*> entries_without(std::string_view name, bool& found) {
  std::vector<char*> out;
  found = false;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (entry_is(*e, name)) {
      found = true;
      continue;
    }
    out.push_back(*e);
  }
  return out;
}

// Sets `name`, keeping the order of the other entries. Lock held.
void set_locked(std::string_view name, std::string_view value) {
  if (!valid_name(name)) return;
  const std::string entry = std::string(name) + "=" + std::string(value);
  auto text = std::make_unique<char[]>(entry.size() + 1);
  std::memcpy(text.get(), entry.c_str(), entry.size() + 1);
  std::vector<char*> entries;
  bool placed = false;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (entry_is(*e, name)) {
      // Duplicate entries for the name collapse into one, at the place of the first; a new name
      // goes to the end.
      if (!placed) entries.push_back(text.get());
      placed = true;
      continue;
    }
    entries.push_back(*e);
  }
  if (!placed) entries.push_back(text.get());
  // Recorded before publishing, so the text lives as long as any array pointing at it.
  published().texts.push_back(std::move(text));
  publish(entries);
}

const char* get_locked(std::string_view name) {
  if (!valid_name(name)) return nullptr;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (entry_is(*e, name)) return *e + name.size() + 1;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> env_get(std::string_view name) {
  std::lock_guard lock(env_mutex());
  const char* value = get_locked(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_get_nonempty(std::string_view name) {
  auto value = env_get(name);
  // A variable set to the empty text counts as unset here.
  if (value && value->empty()) return std::nullopt;
  return value;
}

void env_set(std::string_view name, std::string_view value) {
  // Makes sure the start snapshot exists before this write changes environ.
  start_entries();
  std::lock_guard lock(env_mutex());
  set_locked(name, value);
}

void env_unset(std::string_view name) {
  start_entries();
  std::lock_guard lock(env_mutex());
  if (!valid_name(name)) return;
  bool found = false;
  auto entries = entries_without(name, found);
  // When the name is absent, environ keeps its current array.
  if (found) publish(entries);
}

bool env_set_if_different(std::string_view name, std::string_view value) {
  start_entries();
  std::lock_guard lock(env_mutex());
  const char* current = get_locked(name);
  // An unset variable always counts as different, even against an empty value.
  if (current != nullptr && value == current) return false;
  set_locked(name, value);
  return true;
}

void with_env_locked(const std::function<void()>& fn) {
  std::lock_guard lock(env_mutex());
  fn();
}

ChildEnvironment::ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides)
    : ChildEnvironment(EnvironmentBase::Current, overrides) {}

ChildEnvironment::ChildEnvironment(EnvironmentBase base,
                                   const std::vector<std::pair<std::string, std::string>>& overrides) {
  auto keep = [&](const char* entry) {
    bool replaced = false;
    // Any override with this name drops the inherited entry.
    for (const auto& [name, value] : overrides) replaced = replaced || entry_is(entry, name);
    if (!replaced) entries_.emplace_back(entry);
  };
  if (base == EnvironmentBase::AtStart) {
    // The snapshot never changes, so it is read without the lock.
    for (const std::string& entry : start_entries()) keep(entry.c_str());
  } else {
    std::lock_guard lock(env_mutex());
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) keep(*e);
  }
  for (const auto& [name, value] : overrides) {
    if (valid_name(name)) entries_.push_back(name + "=" + value);
  }
  // Pointers are taken only after entries_ is complete, because growing it could move the strings.
  // For the same reason a copy would leave its pointers aimed into the original, so copying is
  // deleted.
  for (std::string& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
}

std::optional<std::string_view> ChildEnvironment::get(std::string_view name) const {
  for (const std::string& entry : entries_) {
    // The length check keeps entry[name.size()] in range; the first match wins.
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
      return std::string_view(entry).substr(name.size() + 1);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> ChildEnvironment::find_program(std::string_view program) const {
  if (program.empty()) return std::nullopt;
  // Returned without checking that the file exists.
  if (program.find('/') != std::string_view::npos) return std::filesystem::path(program);
  // execvp's search list when PATH is unset.
  std::string_view path = get("PATH").value_or("/bin:/usr/bin");
  for (;;) {
    const auto colon = path.find(':');
    const std::string_view dir = path.substr(0, colon);
    // An empty PATH element means the current directory, so "/bin::/usr/bin" searches "." second.
    const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / program;
    std::error_code ec;
    // The error_code overload does not throw, so a missing candidate just moves the search on.
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

ProxySettings proxy_settings(std::string_view url) {
  const auto sep = url.find("://");
  const std::string scheme = to_ascii_lower(sep == std::string_view::npos ? std::string_view() : url.substr(0, sep));
  std::vector<std::string> proxy_names;
  if (!scheme.empty()) {
    proxy_names.push_back(scheme + "_proxy");
    // Like curl, HTTP_PROXY is never read: a CGI program gets it from a request header.
    if (scheme != "http") proxy_names.push_back(to_ascii_upper(scheme) + "_PROXY");
  }
  proxy_names.insert(proxy_names.end(), {"all_proxy", "ALL_PROXY"});
  ProxySettings settings;
  std::lock_guard lock(env_mutex());
  for (const std::string& name : proxy_names) {
    // A variable that is set but empty still ends the search, so an empty https_proxy hides
    // all_proxy and gives no proxy.
    if (const char* value = get_locked(name)) {
      settings.proxy = value;
      break;
    }
  }
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* value = get_locked(name)) {
      settings.no_proxy = value;
      break;
    }
  }
  return settings;
}

}  // namespace corvane
