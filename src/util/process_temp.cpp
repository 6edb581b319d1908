/*
 * Finds the system temporary folder and makes, once per process, a private subfolder inside it,
 * cached in static state behind a mutex.
 */
#include "util/process_temp.h"

#include <stdlib.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>

#include "util/env.h"

namespace corvane {

std::filesystem::path system_temp_dir() {
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    if (auto value = env_get_nonempty(name)) return *value;
  }
  return "/tmp";
}

Result<std::filesystem::path> process_temp_dir() {
  static std::mutex mutex;
  static std::filesystem::path made;
  std::lock_guard lock(mutex);
  // made is set only on success, so after a failure the next call tries mkdtemp again.
  if (!made.empty()) return made;
  std::filesystem::path base = system_temp_dir();
  std::error_code ec;
  // A configured folder that is not an existing directory falls back to /tmp.
  if (!std::filesystem::is_directory(base, ec)) base = "/tmp";
  std::string pattern = (base / "corvane-XXXXXX").string();
  // mkdtemp makes the folder with mode 0700 and a name nobody else holds.
  if (mkdtemp(pattern.data()) == nullptr) {
    const int error = errno;
    return Error("Could not make a private temporary folder in '" + base.string() + "': " +
                 std::generic_category().message(error));
  }
  made = pattern;
  return made;
}

}  // namespace corvane
