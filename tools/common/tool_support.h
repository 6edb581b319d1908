// Pieces both command-line tools share: environment reading, path texts, temporary folders,
// digests and the final error line.
#pragma once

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

// Prints "[tool] ERROR: <chain>" and returns the failure exit code.
int report_error(std::ostream& err, std::string_view tool, const Error& error);

}  // namespace corvane
