// Unpacking a compressed tar archive straight from its file: the archive library decompresses
// and reads it block by block, and the entries are written through descriptors of the folders
// on their way, so memory stays bounded whatever the archive's size, and no name is ever
// looked up through a link.
//
// What is written: regular files, folders and symbolic links whose target stays inside the
// destination, each at a name that stays inside it. Skipped without a word: other names, hard
// links, devices, fifos and sockets, and every entry whose way passes a link already on disk.
// Files that exist are overwritten; other things in the way are replaced. Modification times
// are kept (folders' at the end); permissions are the entry's as the umask lets them, without
// set-id bits; ownership and extended attributes are not restored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "util/result.h"

struct archive;

namespace corvane {

// A reader of the archive library, freed when it goes; its last error as an Error.
struct ArchiveReadDeleter {
  void operator()(archive* a) const noexcept;
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadDeleter>;
Error archive_failure(archive* a);

enum class TarCompression { Zstd, Gzip };

// The error text for an archive that unpacks to more than `limit` bytes.
std::string unpack_limit_text(std::uint64_t limit);

// Fails on the first error of reading, decompressing or writing, with that error's text, or
// when more than `max_unpacked_bytes` of tar stream have been read; what was written stays.
Result<void> unpack_tar_file(const std::filesystem::path& archive, TarCompression compression,
                             const std::filesystem::path& dest, std::uint64_t max_unpacked_bytes);

}  // namespace corvane
