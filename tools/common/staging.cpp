#include "common/staging.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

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

std::string limit_text(std::uint64_t limit) {
  return "archive unpacks to more than " + std::to_string(limit) + " bytes";
}

struct FileCloser {
  void operator()(std::FILE* f) const noexcept {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

Result<FilePtr> open_for_reading(const fs::path& path) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return Error(system_error_text(errno));
  return file;
}

struct ArchiveReadDeleter {
  void operator()(archive* a) const noexcept { archive_read_free(a); }
};
struct ArchiveWriteDeleter {
  void operator()(archive* a) const noexcept { archive_write_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadDeleter>;
using ArchiveWriter = std::unique_ptr<archive, ArchiveWriteDeleter>;

Error archive_failure(archive* a) {
  const char* text = archive_error_string(a);
  return Error(text != nullptr ? text : "archive error");
}

// The archive's file name, lowered, or empty when it has none or it is not UTF-8.
std::string lowered_archive_name(const fs::path& archive) {
  const std::string name = archive.filename().string();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return {};
  return to_ascii_lower(name);
}

// ---- decompression into memory -------------------------------------------------------------

constexpr std::size_t kGzipReadBuffer = 32768;

// A byte buffer that grows without zero-filling, for whole decompressed tar streams.
class GrowBuffer {
 public:
  GrowBuffer() = default;
  GrowBuffer(const GrowBuffer&) = delete;
  GrowBuffer& operator=(const GrowBuffer&) = delete;
  GrowBuffer(GrowBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(other.size_), capacity_(other.capacity_) {}
  ~GrowBuffer() { std::free(data_); }

  const char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }

  // Room for at least `extra` more bytes after the used part; false when memory runs out.
  bool reserve_more(std::size_t extra) {
    if (capacity_ - size_ >= extra) return true;
    std::size_t wanted = std::max(capacity_ * 2, size_ + extra);
    void* grown = std::realloc(data_, wanted);
    if (grown == nullptr) return false;
    data_ = static_cast<char*>(grown);
    capacity_ = wanted;
    return true;
  }
  char* free_space() noexcept { return data_ + size_; }
  std::size_t free_size() const noexcept { return capacity_ - size_; }
  void commit(std::size_t n) noexcept { size_ += n; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

const Error& out_of_memory() {
  static const Error error("not enough memory for the decompressed archive");
  return error;
}

Result<GrowBuffer> zstd_to_memory(const fs::path& path, const ExtractLimits& limits) {
  auto file = open_for_reading(path);
  if (!file) return std::move(file).error();
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> dctx(ZSTD_createDCtx(), &ZSTD_freeDCtx);
  if (!dctx) return Error("zstd: cannot create decompression context");

  std::vector<char> in(ZSTD_DStreamInSize());
  const std::size_t out_step = ZSTD_DStreamOutSize();
  GrowBuffer out;
  bool first_chunk = true;
  std::size_t pending = 1;  // non-zero while a frame is unfinished
  bool any_input = false;
  const auto step = [&](ZSTD_inBuffer& input) -> Result<std::size_t> {
    if (!out.reserve_more(out_step)) return out_of_memory();
    ZSTD_outBuffer output{out.free_space(), out.free_size(), 0};
    pending = ZSTD_decompressStream(dctx.get(), &output, &input);
    if (ZSTD_isError(pending)) return Error(std::string("zstd: ") + ZSTD_getErrorName(pending));
    out.commit(output.pos);
    if (out.size() > limits.max_unpacked_bytes) return Error(limit_text(limits.max_unpacked_bytes));
    return output.pos;
  };
  for (;;) {
    const std::size_t got = std::fread(in.data(), 1, in.size(), file->get());
    if (got == 0) {
      if (std::ferror(file->get())) return Error(system_error_text(errno));
      break;
    }
    any_input = true;
    if (first_chunk) {
      first_chunk = false;
      // A frame that announces its size lets the buffer be sized once, and a bomb be refused
      // before any of it is decompressed.
      const unsigned long long announced = ZSTD_getFrameContentSize(in.data(), got);
      if (announced != ZSTD_CONTENTSIZE_ERROR && announced != ZSTD_CONTENTSIZE_UNKNOWN) {
        if (announced > limits.max_unpacked_bytes) return Error(limit_text(limits.max_unpacked_bytes));
        if (!out.reserve_more(static_cast<std::size_t>(announced) + out_step)) return out_of_memory();
      }
    }
    ZSTD_inBuffer input{in.data(), got, 0};
    while (input.pos < input.size) {
      if (auto r = step(input); !r) return std::move(r).error();
    }
  }
  // Flush what the decoder still holds once the input has ended.
  while (pending != 0 && any_input) {
    ZSTD_inBuffer input{nullptr, 0, 0};
    auto r = step(input);
    if (!r) return std::move(r).error();
    if (*r == 0) break;
  }
  if (!any_input || pending != 0) return Error("zstd: unexpected end of compressed stream");
  return out;
}

Result<GrowBuffer> gzip_to_memory(const fs::path& path, const ExtractLimits& limits) {
  auto file = open_for_reading(path);
  if (!file) return std::move(file).error();
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return Error("gzip: cannot start decompression");
  struct Ender {
    z_stream* s;
    ~Ender() { inflateEnd(s); }
  } ender{&zs};

  constexpr std::size_t kOutStep = 1 << 18;
  std::vector<unsigned char> in(kGzipReadBuffer);
  GrowBuffer out;
  int status = Z_OK;
  bool any_input = false;
  for (;;) {
    if (zs.avail_in == 0) {
      const std::size_t got = std::fread(in.data(), 1, in.size(), file->get());
      if (got == 0) {
        if (std::ferror(file->get())) return Error(system_error_text(errno));
        break;
      }
      any_input = true;
      zs.next_in = in.data();
      zs.avail_in = static_cast<uInt>(got);
    }
    if (status == Z_STREAM_END) {
      // Another gzip member follows the one that ended.
      if (inflateReset(&zs) != Z_OK) return Error("gzip: cannot restart decompression");
    }
    do {
      if (!out.reserve_more(kOutStep)) return out_of_memory();
      const std::size_t room = std::min<std::size_t>(out.free_size(), 1u << 30);
      zs.next_out = reinterpret_cast<Bytef*>(out.free_space());
      zs.avail_out = static_cast<uInt>(room);
      status = inflate(&zs, Z_NO_FLUSH);
      out.commit(room - zs.avail_out);
      if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR || status == Z_STREAM_ERROR) {
        return Error(std::string("gzip: ") + (zs.msg != nullptr ? zs.msg : "invalid compressed data"));
      }
      if (out.size() > limits.max_unpacked_bytes) return Error(limit_text(limits.max_unpacked_bytes));
    } while (status != Z_STREAM_END && (zs.avail_in > 0 || zs.avail_out == 0));
  }
  if (!any_input || status != Z_STREAM_END) return Error("gzip: unexpected end of compressed stream");
  return out;
}

// ---- tar ------------------------------------------------------------------------------------

// True when `target`, read relative to the folder `link_parent` (relative to the destination),
// stays inside the destination.
bool link_target_enclosed(const fs::path& link_parent, std::string_view target) {
  if (target.empty() || is_path_separator(target.front())) return false;
  std::string joined = link_parent.generic_string();
  if (!joined.empty()) joined += '/';
  joined += target;
  return enclosed_relative_path(joined).has_value();
}

// Folders under the destination already known to be real folders, so that the check for
// links on the way is one lstat per new folder rather than per entry.
class ParentGuard {
 public:
  explicit ParentGuard(fs::path dest) : dest_(std::move(dest)) {}

  // True when no existing component of the entry's parent folder is a symbolic link.
  bool parents_are_real(const fs::path& rel) {
    fs::path sofar;
    for (auto it = rel.begin(); it != rel.end(); ++it) {
      if (std::next(it) == rel.end()) break;
      sofar /= *it;
      const std::string key = sofar.native();
      if (known_.count(key) != 0) continue;
      struct stat st {};
      if (::lstat((dest_ / sofar).c_str(), &st) != 0) return true;  // rest is made fresh
      if (S_ISLNK(st.st_mode)) return false;
      known_.insert(key);
    }
    return true;
  }

  // A link just written may have replaced a folder that was known; links are rare.
  void forget_all() { known_.clear(); }

 private:
  fs::path dest_;
  std::unordered_set<std::string> known_;
};

Result<void> unpack_tar_from_memory(const GrowBuffer& tar, const fs::path& dest) {
  ArchiveReader reader(archive_read_new());
  ArchiveWriter writer(archive_write_disk_new());
  if (!reader || !writer) return Error("archive: out of memory");
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  // Entry names are checked before they reach the writer, which is handed absolute paths under
  // the destination; its own guards stay on as a second line.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_memory(reader.get(), tar.data(), tar.size()) != ARCHIVE_OK) {
    return archive_failure(reader.get());
  }
  ParentGuard guard(dest);
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return archive_failure(reader.get());
    const char* stored = archive_entry_pathname(entry);
    const auto rel = enclosed_relative_path(stored != nullptr ? stored : "");
    const mode_t type = archive_entry_filetype(entry);
    bool take = rel.has_value() && !rel->empty() && archive_entry_hardlink(entry) == nullptr &&
                (type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK);
    if (take && type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      take = target != nullptr && link_target_enclosed(rel->parent_path(), target);
    }
    if (take) take = guard.parents_are_real(*rel);
    if (!take) continue;  // the reader skips the unread data by itself
    if (type == AE_IFLNK) guard.forget_all();

    const fs::path out = dest / *rel;
    archive_entry_set_pathname(entry, out.c_str());
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) return archive_failure(writer.get());
    if (type == AE_IFREG && archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int d = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (d == ARCHIVE_EOF) break;
        if (d < ARCHIVE_WARN) return archive_failure(reader.get());
        if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
          return archive_failure(writer.get());
        }
      }
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) return archive_failure(writer.get());
  }
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) return archive_failure(writer.get());
  return {};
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
      return Error(limit_text(limits.max_unpacked_bytes));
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
      if (total > limits.max_unpacked_bytes) return Error(limit_text(limits.max_unpacked_bytes));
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
      if (total > limits.max_unpacked_bytes) return Error(limit_text(limits.max_unpacked_bytes));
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
    auto tar = zstd_to_memory(archive, limits);
    if (!tar) return std::move(tar).error();
    return unpack_tar_from_memory(*tar, dest);
  }
  if (name.ends_with(".zip")) return unpack_zip(archive, dest, limits);
  if (name.ends_with(".tar.gz") || name.ends_with(".tgz")) {
    auto tar = gzip_to_memory(archive, limits);
    if (!tar) return std::move(tar).error();
    return unpack_tar_from_memory(*tar, dest);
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
