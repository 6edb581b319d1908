// Pieces both command-line tools share: environment reading, path texts, temporary folders,
// digests and the final error line.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "util/result.h"

namespace corvane {

// The variable's value, or none when it is unset or not valid UTF-8. Empty values are kept.
std::optional<std::string> tool_env(std::string_view name);

// The path inside double quotes, with backslashes and double quotes escaped by a backslash.
std::string quoted_path(const std::filesystem::path& path);

// True when `name` can be used as one entry name inside a folder: not empty, no "/" or "\",
// no drive prefix, not "." or "..", no NUL.
bool is_single_plain_name(std::string_view name);

// A fresh private folder under the system temporary folder, removed with everything inside
// when the object goes away.
class TempFolder {
 public:
  static Result<TempFolder> create(std::string_view prefix);
  TempFolder(TempFolder&& other) noexcept;
  TempFolder& operator=(TempFolder&&) = delete;
  TempFolder(const TempFolder&) = delete;
  ~TempFolder();
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Writes all bytes to the open file, retrying short writes; fails with the system's text.
Result<void> write_all_fd(int fd, const char* data, std::size_t size);

// The file's SHA-256 as lower-case hex.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

// Checks a file against a digest text of the form "sha256:<hex>"; other algorithms are refused
// because they cannot be checked.
Result<void> verify_digest(const std::filesystem::path& file, std::string_view digest, std::string_view what);

// What is at `path` (a link itself, unless `follow`); nothing there is a status of its own
// (not_found), any other failure to look (a link loop, no permission, a name too long) is
// an error with the system's text.
Result<std::filesystem::file_status> entry_status(const std::filesystem::path& path, bool follow);

// Prints "[tool] ERROR: <chain>" and returns the failure exit code.
int report_error(std::ostream& err, std::string_view tool, const Error& error);

// Runs a tool's body; whatever escapes it (a filesystem or allocation failure) ends the same
// way as its errors, with the ERROR line and exit code 1.
template <class Body>
int run_tool(std::ostream& out, std::ostream& err, std::string_view tool, Body&& body) {
  Result<void> result = [&]() -> Result<void> {
    try {
      return body();
    } catch (const std::exception& e) {
      return Error(e.what());
    } catch (...) {
      return Error("unknown failure");
    }
  }();
  if (result) return 0;
  out.flush();
  return report_error(err, tool, result.error());
}

}  // namespace corvane
