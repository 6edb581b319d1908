#include "util/process_temp.h"

#include <stdlib.h>

#include <mutex>
#include <string>
#include <system_error>

namespace corvane {

std::filesystem::path process_temp_dir() {
  static std::mutex mutex;
  static std::filesystem::path made;
  std::lock_guard lock(mutex);
  if (!made.empty()) return made;
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "corvane-XXXXXX").string();
  // mkdtemp makes the folder with mode 0700 and a name nobody else holds.
  if (mkdtemp(pattern.data()) == nullptr) return base;
  made = pattern;
  return made;
}

}  // namespace corvane
