// QuickTime / ISO base media atom walk: collects the type codes of metadata "data" atoms and
// the XMP packets of the atoms that may carry one, reading only headers and small payloads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "media_source/media_scan.h"
#include "util/result.h"

namespace corvane {

// Random-access reads of a media file (or of bytes standing in for one).
class MediaReader {
 public:
  virtual ~MediaReader() = default;
  // Reads exactly `length` bytes at `offset`; a file that ends first is an error.
  virtual Result<void> read_exact(std::uint64_t offset, char* out, std::size_t length) = 0;
};

// A media file opened read-only; reads go straight to the file, nothing is buffered.
class MediaFile final : public MediaReader {
 public:
  MediaFile() = default;
  ~MediaFile() override;
  MediaFile(const MediaFile&) = delete;
  MediaFile& operator=(const MediaFile&) = delete;

  // Opens without blocking on fifos and devices; the error is the system's text.
  Result<void> open(const std::string& path);
  // The file's length in bytes, from its metadata.
  Result<std::uint64_t> length() const;
  Result<void> read_exact(std::uint64_t offset, char* out, std::size_t length) override;

 private:
  int fd_ = -1;
};

// Bytes in memory read as a media file.
class MemoryMediaReader final : public MediaReader {
 public:
  explicit MemoryMediaReader(std::string_view bytes) : bytes_(bytes) {}
  Result<void> read_exact(std::uint64_t offset, char* out, std::size_t length) override;

 private:
  std::string_view bytes_;
};

// Bounds for hostile files: distinct XMP packets are kept up to this many bytes in total, and
// the walk stops after this many atoms (camera files hold a few thousand).
inline constexpr std::size_t kXmpPacketBudget = 16u << 20;
inline constexpr std::uint64_t kAtomBudget = 1'000'000;

// Working state of one walk.
struct AtomWalkState {
  std::vector<std::string> xmp_packets;  // distinct, in the order found
  std::vector<std::uint32_t> qt_data_flags;
  std::vector<std::string> warnings;

  // Bookkeeping for keeping `xmp_packets` distinct and bounded.
  std::unordered_set<std::string> packet_set;
  std::size_t packet_bytes = 0;
  bool packet_budget_warned = false;
  std::uint64_t atoms_seen = 0;
  bool atom_budget_hit = false;
};

// Reads exactly min(length, cap) bytes at `offset`; a zero length touches nothing.
Result<std::string> read_atom_payload(MediaReader& file, std::uint64_t offset, std::uint64_t length,
                                      std::uint64_t cap);

// True for the atom types whose payload is a list of atoms.
bool is_container_atom(std::array<char, 4> type) noexcept;

// Walks the atoms in [start, end) down to depth 16. Only a read failure at this level is
// returned; nested levels that fail just end early.
Result<void> walk_quicktime_atoms(MediaReader& file, std::uint64_t start, std::uint64_t end,
                                  std::uint32_t depth, AtomWalkState& state);

// The metadata of the media file at `path`; problems become warnings in the result.
MediaScan scan_media_metadata(std::string_view path);

// The scan of an already opened file of the given length, named `path` in warnings.
MediaScan scan_media_reader(MediaReader& file, std::uint64_t length, std::string_view path);

}  // namespace corvane
