// Whole-file reading and writing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace corvane {

// The error text of the current errno, as the system words it.
std::string system_error_text(int errnum);

// Writes every byte to an open file descriptor, retrying short writes.
Result<void> write_all_fd(int fd, std::string_view bytes);

// Reads a whole file; fails with the system's text when it cannot.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Writes `bytes` to a temporary file in the same folder, flushes it to disk and renames it
// over `path`, so readers see the old file or the new one, never a torn one.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace corvane
