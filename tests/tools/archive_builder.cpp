/*
 * Builds archive bytes in memory for tests. make_tar and make_zip set up a libarchive writer and
 * hand it to write_archive, which writes each item's header and content into a string through the
 * append callback and then frees the writer. make_raw_zip instead writes ZIP records by hand in
 * little-endian order, so a test can set flags, methods, sizes, names and the order of the central
 * directory freely. crc32_of and zstd_compress supply checksums and compressed data for such raw
 * entries.
 */
#include "tools/archive_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <stdexcept>

namespace corvane::test {

namespace {

// libarchive's write callback: `user` is the string passed to archive_write_open, and returning
// `size` reports every byte as accepted.
la_ssize_t append(archive*, void* user, const void* data, size_t size) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

std::string write_archive(const std::vector<ArchiveItem>& items, archive* a) {
  std::string out;
  // A last-block size of 1 stops libarchive from padding the final block, so the output ends right
  // after the last record.
  archive_write_set_bytes_in_last_block(a, 1);
  if (archive_write_open(a, &out, nullptr, &append, nullptr) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(a));
  }
  for (const ArchiveItem& item : items) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, item.path.c_str());
    archive_entry_set_mtime(e, item.mtime, 0);
    // Each kind sets its file type and a default permission; the character device gets the fixed
    // numbers 1 and 3.
    switch (item.kind) {
      case EntryKind::File:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(item.content.size()));
        break;
      case EntryKind::Folder:
        archive_entry_set_filetype(e, AE_IFDIR);
        archive_entry_set_perm(e, 0755);
        break;
      case EntryKind::Symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_perm(e, 0777);
        archive_entry_set_symlink(e, item.link.c_str());
        break;
      // A hardlink is recorded as a regular file with a link target and size 0, so no data follows
      // it.
      case EntryKind::Hardlink:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_hardlink(e, item.link.c_str());
        archive_entry_set_size(e, 0);
        break;
      case EntryKind::Fifo:
        archive_entry_set_filetype(e, AE_IFIFO);
        archive_entry_set_perm(e, 0644);
        break;
      case EntryKind::CharDevice:
        archive_entry_set_filetype(e, AE_IFCHR);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_rdevmajor(e, 1);
        archive_entry_set_rdevminor(e, 3);
        break;
    }
    // A non-negative `perm` replaces the default of the kind; a negative one keeps it.
    if (item.perm >= 0) archive_entry_set_perm(e, static_cast<mode_t>(item.perm));
    if (archive_write_header(a, e) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    // Data is written only for files with content; the other kinds and empty files get a header
    // alone.
    if (item.kind == EntryKind::File && !item.content.empty()) {
      archive_write_data(a, item.content.data(), item.content.size());
    }
    archive_entry_free(e);
  }
  // Closing writes the end-of-archive records and flushes the gzip or zstd filter, so `out` is
  // complete only after this.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// Low byte first: 0x0403 is appended as the bytes 0x03, 0x04.
void put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

}  // namespace

std::string make_tar(const std::vector<ArchiveItem>& items, TarFilter filter) {
  archive* a = archive_write_new();
  // pax_restricted writes plain ustar headers and adds pax extension headers only for entries that
  // need them.
  archive_write_set_format_pax_restricted(a);
  if (filter == TarFilter::Gzip) {
    archive_write_add_filter_gzip(a);
  } else if (filter == TarFilter::Zstd) {
    archive_write_add_filter_zstd(a);
  }
  return write_archive(items, a);
}

std::string make_zip(const std::vector<ArchiveItem>& items, bool deflate) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  // "store" writes entry data uncompressed.
  archive_write_set_options(a, deflate ? "zip:compression=deflate" : "zip:compression=store");
  return write_archive(items, a);
}

std::string make_raw_zip(const std::vector<RawZipEntry>& entries, std::vector<std::size_t> directory_order) {
  // With no order given, the central directory lists the entries in their local order; a given
  // order may reorder, repeat or leave out indices, and `at` throws on one out of range.
  if (directory_order.empty()) {
    for (std::size_t i = 0; i < entries.size(); ++i) directory_order.push_back(i);
  }
  std::string out;
  std::vector<std::uint32_t> offsets;
  for (const RawZipEntry& e : entries) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    // The size fields are 32 bits wide and no extra field is written, so larger sizes are clipped
    // to 0xFFFFFFFF.
    const auto size32 = static_cast<std::uint32_t>(std::min<std::uint64_t>(e.uncompressed_size, 0xFFFFFFFFu));
    // Local header: signature, version needed 20, flags, method, time 0, a fixed date, CRC, the
    // real data length as compressed size, the uncompressed size, then name and extra lengths,
    // followed by the name and the data.
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, e.crc32);
    put32(out, static_cast<std::uint32_t>(e.data.size()));
    put32(out, size32);
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += e.data;
  }
  std::string directory;
  for (const std::size_t i : directory_order) {
    const RawZipEntry& e = entries.at(i);
    // A non-empty `directory_name` lets the central directory name an entry differently from its
    // local header.
    const std::string& name = e.directory_name.empty() ? e.name : e.directory_name;
    const auto size32 = static_cast<std::uint32_t>(std::min<std::uint64_t>(e.uncompressed_size, 0xFFFFFFFFu));
    put32(directory, 0x02014b50);
    // The high byte 3 marks a Unix host, which makes readers take the top half of the external
    // attributes as a mode.
    put16(directory, 0x031E);
    put16(directory, 20);
    put16(directory, e.flags);
    put16(directory, e.method);
    put16(directory, 0);
    put16(directory, 0x21);
    put32(directory, e.crc32);
    // A non-zero recorded size replaces the real data length here only, so the directory can
    // disagree with the local header.
    put32(directory, e.recorded_compressed_size != 0 ? e.recorded_compressed_size
                                                      : static_cast<std::uint32_t>(e.data.size()));
    put32(directory, size32);
    put16(directory, static_cast<std::uint32_t>(name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    // Unix mode of a regular file with permissions 0644, placed in the upper 16 bits.
    put32(directory, 0100644u << 16);
    // Where entry i's local header starts, so a repeated index points at the same header.
    put32(directory, offsets[i]);
    directory += name;
  }
  // End record: disk numbers 0, both entry counts taken from directory_order (the listed records,
  // not the entries), the directory's size and offset, and comment length 0.
  const std::uint32_t dir_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(directory_order.size()));
  put16(out, static_cast<std::uint32_t>(directory_order.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, dir_offset);
  put16(out, 0);
  return out;
}

std::uint32_t crc32_of(const std::string& bytes) {
  // zlib's crc32 started from 0 over the whole string.
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string zstd_compress(const std::string& bytes) {
  // The buffer starts at ZSTD_compressBound, the worst-case size, and is cut to the real length
  // after compressing at level 3.
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  const std::size_t n = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd");
  out.resize(n);
  return out;
}

}  // namespace corvane::test
