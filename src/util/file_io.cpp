/*
 * Whole-file reads and writes over POSIX descriptors, with each system failure turned into an
 * Error carrying the strerror text. The read and write loops retry calls interrupted by a signal.
 * write_file_atomic builds on write_all_fd to replace a file by filling a fresh temporary beside
 * it and renaming it into place.
 */
#include "util/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace corvane {

std::string system_error_text(int errnum) { return std::strerror(errnum); }

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error(system_error_text(errno));
  std::string bytes;
  // Reads in 64 KiB chunks appended to one string until read returns 0.
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      const int err = errno;
      ::close(fd);
      return Error(system_error_text(err));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

Result<void> write_all_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(system_error_text(errno));
    }
    // A partial write drops only the bytes taken, so the next call resumes after them.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  std::random_device random;
  std::string temp_name = ".";
  temp_name += path.filename().string();
  temp_name += ".tmp";
  temp_name += std::to_string(random());
  const std::filesystem::path temp = path.parent_path() / temp_name;
  // O_EXCL makes the open fail rather than reuse a file already at that name; the temporary sits
  // in the target's folder so the rename stays within one folder.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Error(system_error_text(errno));
  Result<void> written = write_all_fd(fd, bytes);
  if (written && ::fsync(fd) != 0) written = Error(system_error_text(errno));
  // close runs whatever happened before, but its error only replaces a success, so the first
  // failure is the one reported.
  if (::close(fd) != 0 && written) written = Error(system_error_text(errno));
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = Error(system_error_text(errno));
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  // Make the rename itself durable.
  const std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened or synced does not fail the write.
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

}  // namespace corvane
