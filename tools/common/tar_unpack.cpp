#include "common/tar_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/staging.h"
#include "util/file_io.h"
#include "util/path_text.h"

namespace corvane {

namespace fs = std::filesystem;

void ArchiveReadDeleter::operator()(archive* a) const noexcept { archive_read_free(a); }

Error archive_failure(archive* a) {
  const char* text = archive_error_string(a);
  return Error(text != nullptr ? text : "archive error");
}

std::string unpack_limit_text(std::uint64_t limit) {
  return "archive unpacks to more than " + std::to_string(limit) + " bytes";
}

namespace {

Error errno_error() { return Error(system_error_text(errno)); }

class Fd {
 public:
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const noexcept { return fd_; }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Removes whatever is at `name` without following it: a file, a link or an empty folder.
bool remove_entry(int parent, const char* name) {
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return ::unlinkat(parent, name, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT;
}

// The folders from the destination down to the folder of the current entry, each held open.
// Entries of one folder follow each other in an archive, so most entries open nothing; each
// folder is opened relative to its parent without following links, so none is ever passed.
class FolderChain {
 public:
  explicit FolderChain(Fd root) { levels_.push_back({std::string(), std::move(root)}); }

  int fd() const { return levels_.back().fd.get(); }

  enum class Missing { Make, Stop };

  // Holds the folders `names` below the destination open, making the missing ones (or, with
  // Missing::Stop, neither making nor replacing anything); false when one of them is a link on
  // disk, or missing when told to stop.
  Result<bool> descend(const std::vector<std::string_view>& names, Missing missing = Missing::Make) {
    std::size_t same = 0;
    while (same < names.size() && same + 1 < levels_.size() && levels_[same + 1].name == names[same]) ++same;
    levels_.resize(same + 1);
    for (std::size_t i = same; i < names.size(); ++i) {
      const std::string name(names[i]);
      auto opened = open_folder(fd(), name.c_str(), missing);
      if (!opened) return std::move(opened).error();
      if (opened->get() < 0) return false;
      levels_.push_back({name, std::move(*opened)});
    }
    return true;
  }

 private:
  struct Level {
    std::string name;
    Fd fd;
  };

  // The folder `name` in `parent`, made when missing; a descriptor of -1 when it is a link.
  // Anything else in the way of a folder is replaced.
  static Result<Fd> open_folder(int parent, const char* name, Missing missing) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      Fd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (fd.get() >= 0 || missing == Missing::Stop) return fd;
      if (errno == ENOENT) {
        if (::mkdirat(parent, name, 0755) != 0 && errno != EEXIST) return errno_error();
        continue;
      }
      if (errno != ELOOP && errno != ENOTDIR) return errno_error();
      struct stat st {};
      if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno_error();
      if (S_ISLNK(st.st_mode)) return Fd(-1);
      if (!remove_entry(parent, name)) return errno_error();
    }
    return Error(std::string("cannot make folder ") + name);
  }

  std::vector<Level> levels_;  // [0] is the destination
};

struct EntryTimes {
  timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};  // access, modification

  explicit EntryTimes(archive_entry* entry) {
    if (archive_entry_atime_is_set(entry) != 0) {
      times[0] = {archive_entry_atime(entry), archive_entry_atime_nsec(entry)};
    }
    if (archive_entry_mtime_is_set(entry) != 0) {
      times[1] = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    }
  }
};

mode_t permissions(archive_entry* entry) { return archive_entry_perm(entry) & 0777; }

// True when `target`, read relative to the folder `link_parent` (relative to the destination),
// stays inside the destination.
bool link_target_enclosed(const fs::path& link_parent, std::string_view target) {
  if (target.empty() || is_path_separator(target.front())) return false;
  std::string joined = link_parent.generic_string();
  if (!joined.empty()) joined += '/';
  joined += target;
  return enclosed_relative_path(joined).has_value();
}

// A zstd frame that announces more than the limit is refused before any of it is
// decompressed.
Result<void> check_announced_size(const fs::path& archive, std::uint64_t limit) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(archive.c_str(), "rb"), &std::fclose);
  if (!file) return errno_error();
  char header[18];  // the longest frame header
  const std::size_t got = std::fread(header, 1, sizeof header, file.get());
  const unsigned long long announced = ZSTD_getFrameContentSize(header, got);
  if (announced != ZSTD_CONTENTSIZE_ERROR && announced != ZSTD_CONTENTSIZE_UNKNOWN && announced > limit) {
    return Error(unpack_limit_text(limit));
  }
  return {};
}

class TarUnpacker {
 public:
  TarUnpacker(archive* reader, FolderChain chain, std::uint64_t limit)
      : reader_(reader), chain_(std::move(chain)), limit_(limit) {}

  Result<void> run() {
    archive_entry* entry = nullptr;
    for (;;) {
      const int r = archive_read_next_header(reader_, &entry);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) return archive_failure(reader_);
      if (auto within = within_limit(); !within) return within;
      if (auto written = write_entry(entry); !written) return written;
    }
    return set_folder_times();
  }

 private:
  Result<void> within_limit() const {
    if (static_cast<std::uint64_t>(archive_filter_bytes(reader_, 0)) > limit_) {
      return Error(unpack_limit_text(limit_));
    }
    return {};
  }

  // Writes one entry, or skips it (the reader passes over unread data by itself).
  Result<void> write_entry(archive_entry* entry) {
    const char* stored = archive_entry_pathname(entry);
    const auto rel = enclosed_relative_path(stored != nullptr ? stored : "");
    const mode_t type = archive_entry_filetype(entry);
    if (!rel || rel->empty() || archive_entry_hardlink(entry) != nullptr ||
        (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)) {
      return {};
    }
    const char* target = type == AE_IFLNK ? archive_entry_symlink(entry) : nullptr;
    if (type == AE_IFLNK && (target == nullptr || !link_target_enclosed(rel->parent_path(), target))) {
      return {};
    }

    const std::string path = rel->generic_string();
    std::vector<std::string_view> names = split(path);
    const std::string name(names.back());
    names.pop_back();
    auto reached = chain_.descend(names);
    if (!reached) return std::move(reached).error();
    if (!*reached) return {};  // a link on the way

    const EntryTimes times(entry);
    switch (type) {
      case AE_IFDIR:
        if (auto made = make_folder(name.c_str(), permissions(entry)); !made) return made;
        folder_times_.push_back({path, times});
        return {};
      case AE_IFLNK:
        return make_link(name.c_str(), target, times);
      default:
        return write_file(name.c_str(), entry, times);
    }
  }

  static std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
      const std::size_t slash = path.find('/', start);
      out.push_back(path.substr(start, slash - start));
      if (slash == std::string_view::npos) return out;
      start = slash + 1;
    }
  }

  Result<void> make_folder(const char* name, mode_t mode) {
    const int parent = chain_.fd();
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (::mkdirat(parent, name, mode | 0700) == 0) return {};  // writable by us while we fill it
      if (errno != EEXIST) return errno_error();
      struct stat st {};
      if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno_error();
      if (S_ISDIR(st.st_mode)) return {};
      if (!remove_entry(parent, name)) return errno_error();
    }
    return errno_error();
  }

  Result<void> make_link(const char* name, const char* target, const EntryTimes& times) {
    const int parent = chain_.fd();
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (::symlinkat(target, parent, name) == 0) {
        ::utimensat(parent, name, times.times, AT_SYMLINK_NOFOLLOW);  // a link's times are a courtesy
        return {};
      }
      if (errno != EEXIST || !remove_entry(parent, name)) return errno_error();
    }
    return errno_error();
  }

  Result<void> write_file(const char* name, archive_entry* entry, const EntryTimes& times) {
    const int parent = chain_.fd();
    Fd fd;
    for (int attempt = 0; attempt < 2 && fd.get() < 0; ++attempt) {
      constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
      fd = Fd(::openat(parent, name, kFlags, permissions(entry)));
      // A link or an empty folder at the name is replaced, never followed.
      if (fd.get() < 0 && ((errno != ELOOP && errno != EISDIR) || !remove_entry(parent, name))) {
        return errno_error();
      }
    }
    if (fd.get() < 0) return errno_error();
    std::uint64_t end = 0;
    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      const int r = archive_read_data_block(reader_, &block, &size, &offset);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) return archive_failure(reader_);
      if (auto within = within_limit(); !within) return within;
      if (auto w = write_at(fd.get(), static_cast<const char*>(block), size, offset); !w) return w;
      end = static_cast<std::uint64_t>(offset) + size;
    }
    // A file that ends in a hole.
    const la_int64_t length = archive_entry_size(entry);
    if (length > 0 && static_cast<std::uint64_t>(length) > end && ::ftruncate(fd.get(), length) != 0) {
      return errno_error();
    }
    if (::futimens(fd.get(), times.times) != 0) return errno_error();
    if (::close(fd.release()) != 0) return errno_error();
    return {};
  }

  static Result<void> write_at(int fd, const char* data, std::size_t size, la_int64_t offset) {
    while (size > 0) {
      const ssize_t n = ::pwrite(fd, data, size, offset);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno_error();
      }
      data += n;
      size -= static_cast<std::size_t>(n);
      offset += n;
    }
    return {};
  }

  // Folders get their times last: writing into a folder changes its own.
  Result<void> set_folder_times() {
    for (const auto& [path, times] : folder_times_) {
      // A folder that a later entry replaced keeps what replaced it.
      auto reached = chain_.descend(split(path), FolderChain::Missing::Stop);
      if (!reached) return std::move(reached).error();
      if (*reached && ::futimens(chain_.fd(), times.times) != 0) return errno_error();
    }
    return {};
  }

  archive* reader_;
  FolderChain chain_;
  std::uint64_t limit_;
  std::vector<std::pair<std::string, EntryTimes>> folder_times_;
};

}  // namespace

Result<void> unpack_tar_file(const fs::path& archive_path, TarCompression compression, const fs::path& dest,
                             std::uint64_t max_unpacked_bytes) {
  if (compression == TarCompression::Zstd) {
    if (auto announced = check_announced_size(archive_path, max_unpacked_bytes); !announced) return announced;
  }
  Fd root(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return errno_error();

  ArchiveReader reader(archive_read_new());
  if (!reader) return Error("archive: out of memory");
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  // The suffix decides the compression: the filter is set, not guessed from the contents.
  const bool zstd = compression == TarCompression::Zstd;
  if (archive_read_append_filter(reader.get(), zstd ? ARCHIVE_FILTER_ZSTD : ARCHIVE_FILTER_GZIP) !=
      ARCHIVE_OK) {
    return archive_failure(reader.get());
  }
  constexpr std::size_t kZstdReadBlock = std::size_t{128} << 10;
  constexpr std::size_t kGzipReadBlock = 32768;
  if (archive_read_open_filename(reader.get(), archive_path.c_str(),
                                 zstd ? kZstdReadBlock : kGzipReadBlock) != ARCHIVE_OK) {
    return archive_failure(reader.get());
  }
  TarUnpacker unpacker(reader.get(), FolderChain(std::move(root)), max_unpacked_bytes);
  return unpacker.run();
}

}  // namespace corvane
