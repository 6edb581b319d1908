// Builds small tar and zip archives in memory for the tools' tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test {

enum class EntryKind { File, Folder, Symlink, Hardlink, Fifo, CharDevice };

struct ArchiveItem {
  ArchiveItem(std::string path_, std::string content_ = {}, EntryKind kind_ = EntryKind::File, std::string link_ = {})
      : path(std::move(path_)), content(std::move(content_)), kind(kind_), link(std::move(link_)) {}
  std::string path;
  std::string content;  // files only
  EntryKind kind = EntryKind::File;
  std::string link;  // target of a symbolic or hard link
  std::int64_t mtime = 1700000000;
  int perm = -1;  // the kind's usual permissions when negative
};

enum class TarFilter { Gzip, Zstd, None };

std::string make_tar(const std::vector<ArchiveItem>& items, TarFilter filter);
std::string make_zip(const std::vector<ArchiveItem>& items, bool deflate = true);

// A zip written byte by byte, for entries the archive library does not write: a method of our
// choosing over already-compressed data, or sizes that lie.
struct RawZipEntry {
  std::string name;
  std::uint16_t method = 0;
  std::string data;  // as stored in the archive
  std::uint32_t crc32 = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint32_t recorded_compressed_size = 0;  // when not 0, written in place of the real size
  std::string directory_name = {};             // when not empty, the central directory's name
  std::uint16_t flags = 0;                     // general purpose flags (0x800: the name is UTF-8)
};
// The local headers follow `entries`; the central directory lists them in `directory_order`
// (indices into `entries`, an index twice for two records of one local header), by default
// in the same order.
std::string make_raw_zip(const std::vector<RawZipEntry>& entries, std::vector<std::size_t> directory_order = {});

std::uint32_t crc32_of(const std::string& bytes);
std::string zstd_compress(const std::string& bytes);

}  // namespace corvane::test
