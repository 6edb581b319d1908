/*
 * Implements the shared tool helpers: environment values accepted only as UTF-8, quoted paths,
 * plain-name checks, a self-removing temporary folder made with mkdtemp, full writes to
 * descriptors, streaming SHA-256 through libsodium with digest checks, link-aware status lookups
 * and the one-line error report. Each function stands alone, except that verify_digest builds on
 * sha256_file_hex.
 */
#include "common/tool_support.h"

#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "util/env.h"
#include "util/file_io.h"
#include "util/path_text.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvane {

namespace fs = std::filesystem;

std::optional<std::string> tool_env(std::string_view name) {
  auto value = env_get(name);
  // A set but malformed value is treated exactly like an unset one, so callers fall back to their
  // defaults.
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::string quoted_path(const fs::path& path) {
  std::string out = "\"";
  for (char c : path.string()) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

bool is_single_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // A letter followed by a colon, such as "C:x", is refused as a drive prefix on every system.
  if (name.size() >= 2 && is_ascii_alpha(name[0]) && name[1] == ':') return false;
  for (char c : name) {
    if (is_path_separator(c) || c == '\0') return false;
  }
  return true;
}

Result<TempFolder> TempFolder::create(std::string_view prefix) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return Error(ec.message());
  // mkdtemp replaces the six trailing X's in place, so pattern holds the real folder name
  // afterwards; the folder is created with owner-only permissions.
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return Error(system_error_text(errno));
  return TempFolder(fs::path(pattern));
}

// Clearing the source path makes its destructor skip removal, so only the moved-to object deletes
// the folder.
TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  // Removal errors are dropped, since a destructor has no way to report them.
  fs::remove_all(path_, ec);
}

Result<void> write_all_fd(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      // A write interrupted by a signal is retried; a partial write advances data and shrinks size
      // until everything is out.
      if (errno == EINTR) continue;
      return Error(system_error_text(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::string> sha256_file_hex(const fs::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return Error(system_error_text(errno));
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> buffer(1 << 16);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    // fread returns zero both at end of file and on a read error, so ferror tells the two apart.
    if (got == 0) {
      if (std::ferror(file.get())) return Error(system_error_text(errno));
      break;
    }
    crypto_hash_sha256_update(&state, buffer.data(), got);
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex);
}

Result<void> verify_digest(const fs::path& file, std::string_view digest, std::string_view what) {
  constexpr std::string_view kSha256 = "sha256:";
  if (!starts_with_ignore_ascii_case(digest, kSha256)) {
    return Error("unsupported digest for " + std::string(what) + ": " + std::string(digest));
  }
  auto actual = sha256_file_hex(file);
  if (!actual) return std::move(actual).error();
  // The hex part is compared ignoring case, so "SHA256:ABC..." matches the lower-case hex that
  // sha256_file_hex produces.
  if (!equals_ignore_ascii_case(digest.substr(kSha256.size()), *actual)) {
    return Error("digest mismatch for " + std::string(what) + ": expected " + std::string(digest) +
                 ", got sha256:" + *actual);
  }
  return {};
}

Result<fs::file_status> entry_status(const fs::path& path, bool follow) {
  std::error_code ec;
  const fs::file_status status = follow ? fs::status(path, ec) : fs::symlink_status(path, ec);
  // A missing entry sets ec but still yields a not_found status, which is returned as success for
  // callers to test with fs::exists.
  if (ec && status.type() != fs::file_type::not_found) return Error(ec.message());
  return status;
}

int report_error(std::ostream& err, std::string_view tool, const Error& error) {
  err << '[' << tool << "] ERROR: " << error.full() << '\n';
  err.flush();
  return 1;
}

}  // namespace corvane
