#include "common/staging.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/tar_unpack.h"
#include "common/tool_support.h"
#include "common/zip_deflate64.h"
#include "util/file_io.h"
#include "util/path_text.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// ---- small helpers -------------------------------------------------------------------------

Error fs_error(const std::error_code& ec) { return Error(ec.message()); }

// The archive's file name, lowered, or empty when it has none or it is not UTF-8.
std::string lowered_archive_name(const fs::path& archive) {
  const std::string name = archive.filename().string();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return {};
  return to_ascii_lower(name);
}

// ---- zip ------------------------------------------------------------------------------------

struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

Result<void> unpack_zip(const fs::path& path, const fs::path& dest, const ExtractLimits& limits) {
  // Our own read of the central directory gives the names exactly as stored, and the Deflate64
  // entries, which our own inflater decodes: the archive library lacks that method.
  const ZipDirectory directory = read_zip_directory(path);

  ArchiveReader reader(archive_read_new());
  if (!reader) return Error("archive: out of memory");
  archive_read_support_format_zip_seekable(reader.get());
  if (archive_read_open_filename(reader.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) {
    return archive_failure(reader.get());
  }
  std::uint64_t total = 0;
  std::vector<char> buffer(1 << 16);
  std::size_t ordinal = 0;
  archive_entry* entry = nullptr;
  for (;; ++ordinal) {
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return archive_failure(reader.get());
    const char* reported = archive_entry_pathname(entry);
    const std::string stored = directory.stored_name(ordinal, reported != nullptr ? reported : "");
    const auto rel = enclosed_relative_path(stored);
    if (!rel) return Error("zip path traversal detected: " + stored);
    const fs::path out = dest / *rel;
    std::error_code ec;
    if (!stored.empty() && (stored.back() == '/' || stored.back() == '\\')) {
      fs::create_directories(out, ec);
      if (ec) return fs_error(ec);
      continue;
    }
    if (archive_entry_size_is_set(entry) != 0 &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > limits.max_unpacked_bytes - total) {
      return Error(unpack_limit_text(limits.max_unpacked_bytes));
    }
    if (out.has_parent_path()) {
      fs::create_directories(out.parent_path(), ec);
      if (ec) return fs_error(ec);
    }
    FdCloser fd{::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644)};
    if (fd.fd < 0) return Error(system_error_text(errno));

    if (archive_entry_filetype(entry) == AE_IFLNK) {
      // A link stored in a zip becomes a plain file holding the link's text.
      const char* target = archive_entry_symlink(entry);
      const std::string text = target != nullptr ? target : "";
      total += text.size();
      if (total > limits.max_unpacked_bytes) return Error(unpack_limit_text(limits.max_unpacked_bytes));
      if (auto w = write_all_fd(fd.fd, text.data(), text.size()); !w) return w;
      continue;
    }
    if (const ZipEntryInfo* info = directory.deflate64_entry(ordinal, stored)) {
      auto written = inflate64_entry_to_fd(path, *info, fd.fd, limits.max_unpacked_bytes - total);
      if (!written) return std::move(written).error();
      total += *written;
      continue;
    }
    for (;;) {
      const la_ssize_t n = archive_read_data(reader.get(), buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) return archive_failure(reader.get());
      total += static_cast<std::uint64_t>(n);
      if (total > limits.max_unpacked_bytes) return Error(unpack_limit_text(limits.max_unpacked_bytes));
      if (auto w = write_all_fd(fd.fd, buffer.data(), static_cast<std::size_t>(n)); !w) return w;
    }
  }
  return {};
}

// ---- copy -----------------------------------------------------------------------------------

bool path_within(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

struct CopyWalk {
  fs::path source_root;                // canonical
  std::vector<fs::path> open_folders;  // canonical folders being copied, outermost first

  Result<void> copy_folder(const fs::path& src, const fs::path& canonical_src, const fs::path& dst);
};

Result<void> CopyWalk::copy_folder(const fs::path& src, const fs::path& canonical_src, const fs::path& dst) {
  std::error_code ec;
  fs::create_directories(dst, ec);
  if (ec) return fs_error(ec);
  fs::directory_iterator it(src, ec);
  if (ec) return fs_error(ec);
  open_folders.push_back(canonical_src);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fs_error(ec);
    const fs::path from = it->path();
    const fs::path target = dst / from.filename();
    const fs::file_status own = it->symlink_status(ec);
    if (ec) return fs_error(ec);
    if (fs::is_symlink(own)) {
      const fs::path resolved = fs::canonical(from, ec);
      if (ec) return fs_error(ec);
      if (!path_within(resolved, source_root)) return Error("link leaves source tree: " + from.string());
      if (fs::is_directory(resolved, ec)) {
        for (const fs::path& open : open_folders) {
          if (open == resolved) return Error("link loops back into its own folder: " + from.string());
        }
        if (auto r = copy_folder(resolved, resolved, target); !r) return r;
      } else {
        if (target.has_parent_path()) {
          fs::create_directories(target.parent_path(), ec);
          if (ec) return fs_error(ec);
        }
        fs::copy_file(resolved, target, fs::copy_options::overwrite_existing, ec);
        if (ec) return fs_error(ec);
      }
    } else if (fs::is_directory(own)) {
      if (auto r = copy_folder(from, canonical_src / from.filename(), target); !r) return r;
    } else {
      fs::create_directories(target.parent_path(), ec);
      if (ec) return fs_error(ec);
      fs::copy_file(from, target, fs::copy_options::overwrite_existing, ec);
      if (ec) return Error("copy " + from.string() + " -> " + target.string(), fs_error(ec));
    }
  }
  open_folders.pop_back();
  return {};
}

void remove_if_exists(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) fs::remove_all(path, ec);
}

}  // namespace

std::optional<fs::path> enclosed_relative_path(std::string_view stored_name) {
  if (stored_name.find('\0') != std::string_view::npos) return std::nullopt;
  if (!stored_name.empty() && is_path_separator(stored_name.front())) return std::nullopt;
  if (stored_name.size() >= 2 && is_ascii_alpha(stored_name[0]) && stored_name[1] == ':') return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= stored_name.size()) {
    std::size_t end = start;
    while (end < stored_name.size() && !is_path_separator(stored_name[end])) ++end;
    const std::string_view part = stored_name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  fs::path out;
  for (std::string_view part : parts) out /= fs::path(std::string(part));
  return out;
}

Result<void> extract_archive(const fs::path& archive, const fs::path& dest, const ExtractLimits& limits) {
  const std::string name = lowered_archive_name(archive);
  if (name.ends_with(".tar.zst")) {
    return unpack_tar_file(archive, TarCompression::Zstd, dest, limits.max_unpacked_bytes);
  }
  if (name.ends_with(".zip")) return unpack_zip(archive, dest, limits);
  if (name.ends_with(".tar.gz") || name.ends_with(".tgz")) {
    return unpack_tar_file(archive, TarCompression::Gzip, dest, limits.max_unpacked_bytes);
  }
  return Error("Unknown archive format: " + name);
}

Result<void> extract_archive_into_new_folder(const fs::path& archive, const fs::path& dest) {
  std::error_code ec;
  fs::create_directory(dest, ec);
  if (ec) return Error(ec.message());
  return extract_archive(archive, dest);
}

std::optional<fs::path> find_install_root(const fs::path& dir) {
  const auto holds_lib = [](const fs::path& folder) {
    std::error_code ec;
    return fs::exists(folder / "lib", ec) || fs::exists(folder / "Lib", ec);
  };
  if (holds_lib(dir)) return dir;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::optional<fs::path> first_folder;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code status_ec;
    if (!it->is_directory(status_ec) || status_ec) continue;
    if (holds_lib(it->path())) return it->path();
    if (!first_folder) first_folder = it->path();
  }
  return first_folder;
}

Result<void> copy_dir_recursive(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  CopyWalk walk;
  walk.source_root = fs::canonical(src, ec);
  if (ec) return fs_error(ec);
  // A destination inside the source would be listed while it grows, without end.
  const fs::path canonical_dst = fs::weakly_canonical(fs::absolute(dst, ec), ec);
  if (!ec && path_within(canonical_dst, walk.source_root)) {
    return Error("cannot copy " + src.string() + " into " + dst.string() + ", which lies inside it");
  }
  return walk.copy_folder(src, walk.source_root, dst);
}

void strip_stdlib(const fs::path& root) {
  remove_if_exists(root / "Lib" / "test");
  const fs::path lib = root / "lib";
  for (const char* leaf : {"test", "tkinter", "idlelib", "ensurepip", "distutils"}) {
    std::error_code ec;
    if (!fs::exists(lib, ec)) continue;
    fs::directory_iterator it(lib, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = utf8_lossy(it->path().filename().string());
      if (name.starts_with("python")) remove_if_exists(lib / it->path().filename() / leaf);
    }
  }
}

}  // namespace corvane
