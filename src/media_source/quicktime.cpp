/*
 * Walks the atom tree of a QuickTime or ISO media file, collecting every place an XMP packet may
 * sit and the type code of each "data" atom, then hands the packets to the XMP parser to build a
 * MediaScan. MediaReader abstracts the byte source: MediaFile reads a descriptor through pread and
 * MemoryMediaReader reads a buffer, so the walker only asks for exact ranges at offsets. One
 * AtomWalkState is shared across all levels; it gathers packets, data codes and warnings, and
 * counts atoms against kAtomBudget. Nesting depth, atom sizes and the size of generic carriers are
 * bounded, and a malformed size ends the current level rather than the scan.
 */
#include "media_source/quicktime.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "media_source/xmp.h"
#include "util/file_io.h"
#include "util/text.h"

namespace corvane {

namespace {

// Levels 0 through 16 are walked; a call at depth 17 returns at once.
constexpr std::uint32_t kMaxDepth = 17;
// 2 << 20 is 2,097,152 bytes, the largest payload of an unlisted atom that is offered to the XMP
// extractor.
constexpr std::uint64_t kGenericCarrierMax = 2u << 20;

constexpr std::array<unsigned char, 16> kXmpUuid = {0xbe, 0x7a, 0xcf, 0xcb, 0x97, 0xa9, 0x42, 0xe8,
                                                    0x9c, 0x71, 0x99, 0x94, 0x91, 0xe3, 0xaf, 0xac};

// Big-endian read. The cast to unsigned char keeps bytes above 0x7f from sign-extending into the
// higher bits.
std::uint32_t be32(const char* p) noexcept {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) |
         std::uint32_t{u[3]};
}

std::uint64_t be64(const char* p) noexcept {
  return (std::uint64_t{be32(p)} << 32) | be32(p + 4);
}

// Compares only the four type bytes, ignoring the literal's terminating zero.
bool type_is(const std::array<char, 4>& type, const char (&name)[5]) noexcept {
  return std::memcmp(type.data(), name, 4) == 0;
}

Result<void> walk_level(MediaReader& file, std::uint64_t start, std::uint64_t end,
                        std::uint32_t depth, bool items, AtomWalkState& state);

// A "data" atom: its type code, then a nested walk for metadata-atom values, then its value
// offered as a possible XMP carrier. A failed read only skips the atom.
void handle_data_atom(MediaReader& file, std::uint64_t payload, std::uint64_t payload_len,
                      std::uint64_t atom_end, std::uint32_t depth, AtomWalkState& state) {
  if (payload_len < 8) return;
  char head[8];
  if (!file.read_exact(payload, head, sizeof head)) return;
  // The mask keeps the low 24 bits of the first payload word as the type code. The following four
  // bytes are skipped along with it.
  const std::uint32_t code = be32(head) & 0x00FFFFFFu;
  state.qt_data_flags.push_back(code);
  // Only code 28 gets the nested walk, bounded by atom_end. A failed nested walk returns before
  // the value is offered as XMP.
  if (code == 28) {
    if (!walk_level(file, payload + 8, atom_end, depth + 1, false, state)) return;
  }
  // The bytes after the eight-byte head are offered as an XMP carrier even after a nested walk
  // over the same bytes.
  if (payload_len > 8) (void)extract_xmp_packet(file, payload + 8, payload_len - 8, state);
}

// "meta" is an ISO full box (version and flags before its children) except in the QuickTime
// form, which starts straight with its children, the first being "hdlr": then the four bytes
// after the header are that child's size and "hdlr" follows them. A failed read counts as the
// full box.
bool is_quicktime_meta(MediaReader& file, std::uint64_t payload, std::uint64_t payload_len) {
  // A payload under eight bytes cannot hold a child header, so it is taken as the full box.
  if (payload_len < 8) return false;
  char head[8];
  if (!file.read_exact(payload, head, sizeof head)) return false;
  return std::memcmp(head + 4, "hdlr", 4) == 0;
}

}  // namespace

MediaFile::~MediaFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> MediaFile::open(const std::string& path) {
  // Reopening closes any descriptor already held, so one MediaFile can be reused.
  if (fd_ >= 0) ::close(fd_);
  // Non-blocking so that a fifo or device path cannot stall the caller in open().
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return Error(system_error_text(errno));
  return {};
}

Result<std::uint64_t> MediaFile::length() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Error(system_error_text(errno));
  // A negative st_size is reported as zero length.
  return static_cast<std::uint64_t>(st.st_size < 0 ? 0 : st.st_size);
}

Result<void> MediaFile::read_exact(std::uint64_t offset, char* out, std::size_t length) {
  while (length > 0) {
    // pread takes a signed off_t, so offsets past INT64_MAX are refused rather than wrapped.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return Error("offset out of range");
    // pread may return fewer bytes than asked. The loop continues from where it stopped and
    // retries after a signal interrupt.
    const ssize_t got = ::pread(fd_, out, length, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error(system_error_text(errno));
    }
    // A zero return means the file ended before all requested bytes were read.
    if (got == 0) return Error("unexpected end of file");
    out += got;
    length -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return {};
}

Result<void> MemoryMediaReader::read_exact(std::uint64_t offset, char* out, std::size_t length) {
  // Testing offset against the size first keeps size - offset from wrapping. A read ending exactly
  // at the end succeeds.
  if (offset > bytes_.size() || bytes_.size() - offset < length) {
    return Error("unexpected end of file");
  }
  std::memcpy(out, bytes_.data() + offset, length);
  return {};
}

Result<std::string> read_atom_payload(MediaReader& file, std::uint64_t offset, std::uint64_t length,
                                      std::uint64_t cap) {
  // At most cap bytes are read even when the atom is longer. A zero count returns an empty string
  // without touching the reader.
  const std::uint64_t count = std::min(length, cap);
  std::string bytes;
  if (count == 0) return bytes;
  bytes.resize(static_cast<std::size_t>(count));
  auto read = file.read_exact(offset, bytes.data(), bytes.size());
  if (!read) return std::move(read).error();
  return bytes;
}

// Types whose payload is walked as child atoms rather than offered as an XMP carrier.
bool is_container_atom(std::array<char, 4> type) noexcept {
  static constexpr const char* kContainers[] = {
      "dinf", "edts", "iinf", "ilst", "ipco", "iprp", "keys", "mdia", "meta", "mfra", "minf",
      "moof", "moov", "schi", "sinf", "skip", "stbl", "traf", "trak", "tref", "udta", "wave"};
  for (const char* name : kContainers) {
    if (std::memcmp(type.data(), name, 4) == 0) return true;
  }
  return false;
}

Result<void> walk_quicktime_atoms(MediaReader& file, std::uint64_t start, std::uint64_t end,
                                  std::uint32_t depth, AtomWalkState& state) {
  // The top level never holds metadata items, so the walk starts with items false.
  return walk_level(file, start, end, depth, false, state);
}

namespace {

// One level of the walk. The children of "ilst" are metadata items named after their key
// ("\xa9nam", or a key index); each holds its "data" atoms, so items are entered like
// containers.
Result<void> walk_level(MediaReader& file, std::uint64_t start, std::uint64_t end,
                        std::uint32_t depth, bool items, AtomWalkState& state) {
  // Excess depth or an empty range ends the level quietly with success.
  if (depth >= kMaxDepth || start >= end) return {};
  std::uint64_t a = start;
  while (end - a >= 8) {
    // The budget is shared through state, so once it is reached every enclosing level also stops
    // at its next atom.
    if (state.atoms_seen >= kAtomBudget) {
      state.atom_budget_hit = true;
      break;
    }
    ++state.atoms_seen;
    char header[8];
    // Failed reads of a header, large size or uuid id are returned, but nested levels' results are
    // discarded, so only failures at the starting level reach the caller.
    if (auto read = file.read_exact(a, header, sizeof header); !read) return read;
    const std::uint32_t size32 = be32(header);
    std::array<char, 4> type;
    std::memcpy(type.data(), header + 4, 4);

    std::uint64_t size;
    std::uint64_t header_len = 8;
    // Size 0 means the atom runs to the end of the enclosing range. Size 1 means a 64-bit size
    // follows the type, making the header 16 bytes.
    if (size32 == 0) {
      size = end - a;
    } else if (size32 == 1) {
      // A truncated large size, or a size smaller than its header or past the range, ends this
      // level without an error.
      if (end - a < 16) break;
      char large[8];
      if (auto read = file.read_exact(a + 8, large, sizeof large); !read) return read;
      size = be64(large);
      header_len = 16;
    } else {
      size = size32;
    }
    // Comparing against the room left keeps a + size from overflowing.
    if (size < header_len || size > end - a) break;

    const std::uint64_t atom_end = a + size;
    const std::uint64_t payload = a + header_len;
    const std::uint64_t payload_len = size - header_len;

    // XMP is sought in named XMP atoms, in data values, in uuid atoms, and in any other
    // non-container atom up to kGenericCarrierMax. The results of extract_xmp_packet are ignored.
    if (type_is(type, "xml ") || type_is(type, "xmp ") || type_is(type, "XMP_")) {
      (void)extract_xmp_packet(file, payload, payload_len, state);
    } else if (type_is(type, "data")) {
      handle_data_atom(file, payload, payload_len, atom_end, depth, state);
    } else if (type_is(type, "uuid")) {
      // For a uuid atom only the 16-byte id is read. With kXmpUuid the packet starts after the id;
      // otherwise the whole payload, id included, is offered.
      auto id = read_atom_payload(file, payload, payload_len, 16);
      if (!id) return std::move(id).error();
      if (id->size() == 16 && std::memcmp(id->data(), kXmpUuid.data(), 16) == 0) {
        (void)extract_xmp_packet(file, payload + 16, payload_len - 16, state);
      } else {
        (void)extract_xmp_packet(file, payload, payload_len, state);
      }
    } else if (items) {
      // Inside "ilst" every child is an item, entered one level deeper with items false, so its
      // "data" atoms reach the data branch above.
      if (payload < atom_end) (void)walk_level(file, payload, atom_end, depth + 1, false, state);
    } else if (!type_is(type, "mdat") && !is_container_atom(type) && payload_len >= 1 &&
               payload_len <= kGenericCarrierMax) {
      (void)extract_xmp_packet(file, payload, payload_len, state);
    }

    // The items check keeps an item whose type is also a container name from being entered a
    // second time.
    if (!items && is_container_atom(type)) {
      std::uint64_t children = payload;
      bool enter = true;
      if (type_is(type, "meta")) {
        // A "meta" payload under four bytes cannot hold the full-box version and flags, so it is
        // recorded as a warning and not entered.
        if (payload_len < 4) {
          state.warnings.push_back("QuickTime atom 'meta' too small for fullbox metadata");
          enter = false;
        } else if (!is_quicktime_meta(file, payload, payload_len)) {
          children += 4;
        }
      }
      // Only "ilst" marks its children as items.
      if (enter && children < atom_end) {
        (void)walk_level(file, children, atom_end, depth + 1, type_is(type, "ilst"), state);
      }
    }
    // Advances by the atom's full size; for size 0 this equals end and ends the loop.
    a = atom_end;
  }
  return {};
}

}  // namespace

MediaScan scan_media_reader(MediaReader& file, std::uint64_t length, std::string_view path) {
  AtomWalkState state;
  const std::string name(path);
  // Under eight bytes there is no complete atom header, so no walk is tried.
  if (length < 8) {
    state.warnings.push_back("Media '" + name + "' too small for QuickTime atom scan");
  } else if (auto walked = walk_quicktime_atoms(file, 0, length, 0, state); !walked) {
    state.warnings.push_back("QuickTime atom parse warning for '" + name + "': " +
                             walked.error().full());
  }
  // A budget stop is reported separately because the walk returns success in that case.
  if (state.atom_budget_hit) {
    state.warnings.push_back("QuickTime atom scan of '" + name + "' stopped after " +
                             std::to_string(kAtomBudget) + " atoms");
  }
  // Walker warnings are inserted ahead of those from XMP parsing, so they come first in the scan.
  MediaScan scan = parse_xmp_references(state.xmp_packets);
  scan.qt_data_flags = std::move(state.qt_data_flags);
  scan.warnings.insert(scan.warnings.begin(), std::make_move_iterator(state.warnings.begin()),
                       std::make_move_iterator(state.warnings.end()));
  return scan;
}

MediaScan scan_media_metadata(std::string_view path) {
  MediaScan scan;
  const std::string trimmed(trim(path));
  if (trimmed.empty()) {
    scan.warnings.push_back("Empty file path for source scan");
    return scan;
  }
  struct stat st {};
  // A path containing a zero byte would be cut short by c_str, so it is reported as not found
  // instead of being passed to stat.
  if (trimmed.find('\0') != std::string::npos || ::stat(trimmed.c_str(), &st) != 0) {
    scan.warnings.push_back("Source path not found while scanning metadata: " + trimmed);
    return scan;
  }
  MediaFile file;
  if (auto opened = file.open(trimmed); !opened) {
    scan.warnings.push_back("Could not open media for QuickTime scan '" + trimmed +
                            "': " + opened.error().full());
    return scan;
  }
  // The length comes from fstat on the opened descriptor, so it describes the file actually read.
  auto length = file.length();
  if (!length) {
    scan.warnings.push_back("Could not read media metadata for '" + trimmed +
                            "': " + length.error().full());
    return scan;
  }
  return scan_media_reader(file, *length, trimmed);
}

}  // namespace corvane
