// The routines that turn a downloaded Python runtime archive into a trimmed runtime folder:
// unpack, find the runtime root, copy the tree into place, strip unused standard-library parts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "util/result.h"

namespace corvane {

// Upper bounds for unpacking outside input; an archive that goes past one is refused.
struct ExtractLimits {
  // Bytes of a decompressed tar stream and of all zip entries together.
  std::uint64_t max_unpacked_bytes = std::uint64_t{2} << 30;
};

// Unpacks a ".tar.zst", ".zip", ".tar.gz" or ".tgz" archive (suffix compared ignoring ASCII
// case) into the existing folder `dest`. Entries that would land outside `dest`, links that
// point outside it, hard links and special files are not written.
Result<void> extract_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                             const ExtractLimits& limits = {});

// Makes the new folder `dest` and unpacks the archive into it.
Result<void> extract_archive_into_new_folder(const std::filesystem::path& archive,
                                             const std::filesystem::path& dest);

// The folder that holds "lib" or "Lib": `dir` itself, else the first such sub-folder, else the
// first sub-folder; none when `dir` has no sub-folder or cannot be listed.
std::optional<std::filesystem::path> find_install_root(const std::filesystem::path& dir);

// Copies the tree under `src` into `dst` (made when missing), overwriting files already there.
// Symbolic links become real copies of their targets; a link whose target lies outside `src`
// or encloses the link itself is refused.
Result<void> copy_dir_recursive(const std::filesystem::path& src, const std::filesystem::path& dst);

// Deletes Lib/test and lib/python*/{test,tkinter,idlelib,ensurepip,distutils}; never fails.
void strip_stdlib(const std::filesystem::path& root);

// A stored archive name as a relative path that stays inside the destination, or none when
// it starts at a root or a drive, climbs above the destination or holds a NUL. Both "/" and
// "\" separate components; "." and empty components are dropped.
std::optional<std::filesystem::path> enclosed_relative_path(std::string_view stored_name);

}  // namespace corvane
