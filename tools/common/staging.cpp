#include "common/staging.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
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

bool is_folder_name(std::string_view stored) { return !stored.empty() && is_path_separator(stored.back()); }

// The entries are unpacked as if taken in index order, the first to the last, yet read in the
// order the archive library walks them. So what gets written is decided beforehand from the
// central directory: nothing from the first entry that cannot be unpacked on, and of two
// entries that write one file only the later one, whose bytes would stay.
struct ZipPlan {
  std::vector<fs::path> paths;  // the enclosed path of each entry before the stop
  std::vector<bool> writes;     // false for a file that a later entry overwrites
  std::size_t remaining = 0;    // entries still to write
  std::optional<Error> stop;    // why the entries from paths.size() on are not written
};

ZipPlan plan_zip(const ZipDirectory& directory, std::uint64_t limit) {
  ZipPlan plan;
  std::uint64_t declared = 0;
  for (const ZipEntryInfo& e : directory.entries) {
    auto rel = enclosed_relative_path(e.name);
    if (!rel) {
      plan.stop = Error("zip path traversal detected: " + e.name);
      break;
    }
    if (!is_folder_name(e.name)) {
      if (e.uncompressed_size > limit - declared) {
        plan.stop = Error(unpack_limit_text(limit));
        break;
      }
      declared += e.uncompressed_size;
    }
    plan.paths.push_back(std::move(*rel));
  }
  plan.writes.assign(plan.paths.size(), true);
  std::unordered_map<std::string, std::size_t> last_writer;
  for (std::size_t i = 0; i < plan.paths.size(); ++i) {
    if (is_folder_name(directory.entries[i].name)) continue;
    const auto [it, fresh] = last_writer.try_emplace(plan.paths[i].native(), i);
    if (!fresh) {
      plan.writes[it->second] = false;
      it->second = i;
    }
  }
  plan.remaining = static_cast<std::size_t>(std::count(plan.writes.begin(), plan.writes.end(), true));
  return plan;
}

// Writes the entries the archive library reads, counting their bytes against the limit:
// declared sizes can lie.
struct ZipWriter {
  archive* reader;
  const fs::path& zip;
  const fs::path& dest;
  std::uint64_t limit;
  std::uint64_t total = 0;
  std::vector<char> buffer = std::vector<char>(1 << 16);

  // The entry whose header was just read, stored as `stored`, to `dest`/`rel`; `deflate64`
  // when our own inflater decodes it.
  Result<void> write(archive_entry* entry, const std::string& stored, const fs::path& rel,
                     const ZipEntryInfo* deflate64);
};

Result<void> ZipWriter::write(archive_entry* entry, const std::string& stored, const fs::path& rel,
                              const ZipEntryInfo* deflate64) {
  const fs::path out = dest / rel;
  std::error_code ec;
  if (is_folder_name(stored)) {
    fs::create_directories(out, ec);
    if (ec) return fs_error(ec);
    return {};
  }
  if (archive_entry_size_is_set(entry) != 0 && static_cast<std::uint64_t>(archive_entry_size(entry)) > limit - total) {
    return Error(unpack_limit_text(limit));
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
    if (total > limit) return Error(unpack_limit_text(limit));
    return write_all_fd(fd.fd, text.data(), text.size());
  }
  if (deflate64 != nullptr) {
    auto written = inflate64_entry_to_fd(zip, *deflate64, fd.fd, limit - total);
    if (!written) return std::move(written).error();
    total += *written;
    return {};
  }
  for (;;) {
    const la_ssize_t n = archive_read_data(reader, buffer.data(), buffer.size());
    if (n == 0) return {};
    if (n < 0) return archive_failure(reader);
    total += static_cast<std::uint64_t>(n);
    if (total > limit) return Error(unpack_limit_text(limit));
    if (auto w = write_all_fd(fd.fd, buffer.data(), static_cast<std::size_t>(n)); !w) return w;
  }
}

Result<void> unpack_zip(const fs::path& path, const fs::path& dest, const ExtractLimits& limits) {
  // Our own read of the central directory gives the index order, the names exactly as stored,
  // and the Deflate64 entries, which our own inflater decodes: the archive library lacks that
  // method. When we cannot read it, the library's own walk decides and reports the fault.
  const ZipDirectory directory = read_zip_directory(path);
  const bool planned = !directory.entries.empty();
  ZipPlan plan = plan_zip(directory, limits.max_unpacked_bytes);
  const std::vector<std::size_t> order = directory.walk_order();

  ArchiveReader reader(archive_read_new());
  if (!reader) return Error("archive: out of memory");
  archive_read_support_format_zip_seekable(reader.get());
  if (archive_read_open_filename(reader.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) {
    return archive_failure(reader.get());
  }
  ZipWriter writer{reader.get(), path, dest, limits.max_unpacked_bytes};
  std::size_t next = 0;  // where in `order` the entry the library reports next begins
  archive_entry* entry = nullptr;
  while (!planned || plan.remaining > 0) {
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return archive_failure(reader.get());
    const char* reported = archive_entry_pathname(entry);
    if (!planned) {
      const std::string stored = reported != nullptr ? reported : "";
      const auto rel = enclosed_relative_path(stored);
      if (!rel) return Error("zip path traversal detected: " + stored);
      if (auto w = writer.write(entry, stored, *rel, nullptr); !w) return w;
      continue;
    }
    if (next == order.size()) return Error("zip: the archive holds entries its central directory does not list");
    // The entries that share this local header; the library names them once.
    const std::uint64_t offset = directory.entries[order[next]].local_header_offset;
    for (; next < order.size() && directory.entries[order[next]].local_header_offset == offset; ++next) {
      const std::size_t i = order[next];
      if (i >= plan.paths.size() || !plan.writes[i]) continue;
      const ZipEntryInfo& info = directory.entries[i];
      // The check of every name ran on the central directory's: the bytes written must be
      // those of that entry. (No name at all: the library could not convert it.)
      if (reported != nullptr && !same_stored_name(info.name, reported)) {
        return Error("zip: entry " + info.name + " is named " + reported + " in its local header");
      }
      --plan.remaining;
      const ZipEntryInfo* deflate64 = info.method == kZipMethodDeflate64 ? &info : nullptr;
      if (auto w = writer.write(entry, info.name, plan.paths[i], deflate64); !w) return w;
    }
  }
  if (planned && plan.remaining > 0) return Error("zip: the archive lacks entries its central directory lists");
  if (plan.stop) return *std::move(plan.stop);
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
