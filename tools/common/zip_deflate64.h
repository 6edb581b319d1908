// Zip entries compressed with Deflate64 (method 9), which the archive library cannot read:
// a central-directory reader that finds them, and an inflater with the 64 KiB window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace corvane {

struct ZipEntryInfo {
  std::string name;  // as stored
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
};

constexpr std::uint16_t kZipMethodDeflate64 = 9;

// The entries of a zip's central directory, in index order.
struct ZipDirectory {
  std::vector<ZipEntryInfo> entries;

  // Entry indices in the order the archive library walks them: by local-header offset, lower
  // index first among entries that share one local header (the library reports those once).
  std::vector<std::size_t> walk_order() const;
};

// Whether the archive library's name for an entry is the stored one: it turns "\\" into "/"
// in some names.
bool same_stored_name(std::string_view stored, std::string_view reported);

// Reads the central directory (ZIP64 included); an unreadable one gives an empty directory,
// leaving the archive library to report the fault.
ZipDirectory read_zip_directory(const std::filesystem::path& zip);

// Decompresses one Deflate64 entry of `zip` into the open file `fd`, checking its size and
// CRC-32; refuses to write more than `budget` bytes. Returns the bytes written.
Result<std::uint64_t> inflate64_entry_to_fd(const std::filesystem::path& zip, const ZipEntryInfo& entry,
                                            int fd, std::uint64_t budget);

// Decompresses a raw Deflate64 stream held in memory (no more than `budget` bytes out).
Result<std::string> inflate64(std::string_view compressed, std::uint64_t budget);

}  // namespace corvane
