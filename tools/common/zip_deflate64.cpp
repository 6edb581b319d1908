/*
 * Reads a zip's central directory by hand and inflates Deflate64 entries. parse_directory finds
 * the end record near the file's end, follows the ZIP64 locator when a field is saturated, and
 * fills ZipEntryInfo records; walk_order sorts them by local-header offset. Inflater decodes the
 * bit stream into a 1 MiB buffer, hands output to a sink while keeping the last 64 KiB window for
 * back references, and counts every byte against a budget. inflate64 collects the output in
 * memory, while inflate64_entry_to_fd streams it to a descriptor and checks size and CRC-32.
 */
#include "common/zip_deflate64.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "common/tool_support.h"
#include "util/file_io.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// ---- central directory ----------------------------------------------------------------------

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before shifting, so the top byte never lands in a signed int.
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

struct FileCloser {
  void operator()(std::FILE* f) const noexcept {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads exactly size bytes at offset; a failed seek and a short read both give false.
bool read_at(std::FILE* f, std::uint64_t offset, void* out, std::size_t size) {
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, size, f) == size;
}

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64End = 0x06064b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;

// Returns false at the first malformed record; out may already hold some entries then, which
// read_zip_directory discards.
bool parse_directory(std::FILE* f, ZipDirectory& out) {
  if (fseeko(f, 0, SEEK_END) != 0) return false;
  const off_t file_size = ftello(f);
  if (file_size < 22) return false;
  // The end record is 22 bytes and may be followed by a comment of up to 65535 bytes, so it must
  // start within the last 22 + 65535 bytes; a shorter file is read whole.
  const std::uint64_t tail_size = std::min<std::uint64_t>(static_cast<std::uint64_t>(file_size), 22 + 65535);
  const std::uint64_t tail_start = static_cast<std::uint64_t>(file_size) - tail_size;
  std::vector<unsigned char> tail(tail_size);
  if (!read_at(f, tail_start, tail.data(), tail.size())) return false;
  // The scan starts at the last position where a 22-byte record fits and moves backwards, so the
  // record nearest the end wins; the extra 1 is undone by the first decrement.
  std::size_t eocd = tail.size() - 22 + 1;
  do {
    --eocd;
    if (le32(&tail[eocd]) == kEndOfDirectory) break;
  } while (eocd > 0);
  // The loop also stops at position 0 without a match, hence this second check.
  if (le32(&tail[eocd]) != kEndOfDirectory) return false;

  // Offsets 10, 12 and 16 of the end record hold the total entry count, the directory size and the
  // directory offset.
  std::uint64_t count = le16(&tail[eocd + 10]);
  std::uint64_t dir_size = le32(&tail[eocd + 12]);
  std::uint64_t dir_offset = le32(&tail[eocd + 16]);
  const std::uint64_t eocd_pos = tail_start + eocd;
  // All-ones values mean the real ones sit in the ZIP64 end record, found through a 20-byte
  // locator just before the end record; with no locator there, the 32-bit values are kept.
  if ((count == 0xFFFF || dir_size == 0xFFFFFFFF || dir_offset == 0xFFFFFFFF) && eocd_pos >= 20) {
    unsigned char locator[20];
    if (read_at(f, eocd_pos - 20, locator, sizeof locator) && le32(locator) == kZip64Locator) {
      unsigned char end64[56];
      // The locator holds the ZIP64 end record's offset at byte 8; that record's bytes 32, 40 and
      // 48 hold the 64-bit count, size and offset.
      if (!read_at(f, le64(locator + 8), end64, sizeof end64) || le32(end64) != kZip64End) return false;
      count = le64(end64 + 32);
      dir_size = le64(end64 + 40);
      dir_offset = le64(end64 + 48);
    }
  }
  // Every directory entry takes at least 46 bytes, so a larger count cannot fit; with the size
  // bounded by the file size, this caps both allocations. Example: dir_size 460 allows at most 10
  // entries.
  if (dir_size > static_cast<std::uint64_t>(file_size) || count > dir_size / 46) return false;
  std::vector<unsigned char> dir(dir_size);
  if (!read_at(f, dir_offset, dir.data(), dir.size())) return false;

  std::size_t pos = 0;
  out.entries.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    // The fixed 46-byte header must fit before any of its fields are read.
    if (pos + 46 > dir.size() || le32(&dir[pos]) != kDirectoryEntry) return false;
    const unsigned char* h = &dir[pos];
    ZipEntryInfo e;
    e.flags = le16(h + 8);
    e.method = le16(h + 10);
    e.crc32 = le32(h + 16);
    e.compressed_size = le32(h + 20);
    e.uncompressed_size = le32(h + 24);
    const std::size_t name_len = le16(h + 28);
    const std::size_t extra_len = le16(h + 30);
    const std::size_t comment_len = le16(h + 32);
    e.local_header_offset = le32(h + 42);
    // Name, extra field and comment together must lie inside the directory bytes that were read.
    if (pos + 46 + name_len + extra_len + comment_len > dir.size()) return false;
    e.name.assign(reinterpret_cast<const char*>(h + 46), name_len);
    // ZIP64 extra field: the 64-bit values of the fields that hold all ones, in this order.
    const unsigned char* extra = h + 46 + name_len;
    // Walks the extra field's id/length records; a record whose length runs past the field ends
    // the walk and leaves the 32-bit values as they are.
    for (std::size_t x = 0; x + 4 <= extra_len;) {
      const std::uint16_t id = le16(extra + x);
      const std::size_t len = le16(extra + x + 2);
      if (x + 4 + len > extra_len) break;
      if (id == 0x0001) {
        const unsigned char* v = extra + x + 4;
        std::size_t left = len;
        // Takes the next 8 bytes only while the record still has them, so a short ZIP64 record
        // leaves later saturated fields at all ones.
        const auto take = [&](std::uint64_t& field) {
          if (left >= 8) {
            field = le64(v);
            v += 8;
            left -= 8;
          }
        };
        // Only saturated fields have a slot, in this fixed order; e.g., if only the header offset
        // is all ones, the record's first 8 bytes are that offset.
        if (e.uncompressed_size == 0xFFFFFFFF) take(e.uncompressed_size);
        if (e.compressed_size == 0xFFFFFFFF) take(e.compressed_size);
        if (e.local_header_offset == 0xFFFFFFFF) take(e.local_header_offset);
      }
      x += 4 + len;
    }
    out.entries.push_back(std::move(e));
    pos += 46 + name_len + extra_len + comment_len;
  }
  return true;
}

// ---- Deflate64 inflater -------------------------------------------------------------------
// The classic inflate algorithm with the Deflate64 changes: a 64 KiB window, length code 285
// carrying 16 extra bits over a base of 3, and distance codes 30 and 31.

constexpr std::size_t kWindow = 65536;
constexpr int kMaxBits = 15;

// Thrown anywhere inside Inflater to unwind to run(), carrying a static text.
struct InflateFault {
  const char* text;
};

struct Huffman {
  // count[len] is how many symbols have code length len; symbol lists the used symbols sorted by
  // length, then by value, which is the order decode walks.
  std::uint16_t count[kMaxBits + 1];
  std::uint16_t symbol[320];
};

// Builds the decoding tables; 0 for a complete code, >0 incomplete, <0 over-subscribed.
int construct(Huffman& h, const std::uint16_t* lengths, int n) {
  std::fill(std::begin(h.count), std::end(h.count), 0);
  for (int s = 0; s < n; ++s) h.count[lengths[s]]++;
  // With no used symbols the code counts as complete, and any decode with it throws.
  if (h.count[0] == n) return 0;
  // left counts the codes still unused: one code of length zero, doubling per length. Example:
  // lengths {1,1} leave 2-2 = 0 (complete); {1,1,1} leave -1 (over-subscribed).
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return left;
  }
  std::uint16_t offs[kMaxBits + 1];
  offs[1] = 0;
  // offs[len] is where symbols of length len start in symbol; e.g., one symbol of length 1 and two
  // of length 2 give offs[1] = 0 and offs[2] = 1.
  for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = static_cast<std::uint16_t>(offs[len] + h.count[len]);
  for (int s = 0; s < n; ++s) {
    if (lengths[s] != 0) h.symbol[offs[lengths[s]]++] = static_cast<std::uint16_t>(s);
  }
  return left;
}

class Inflater {
 public:
  using Sink = std::function<Result<void>(const unsigned char*, std::size_t)>;

  // Only pointers into in are kept, so its bytes must outlive the Inflater; budget caps the total
  // output.
  Inflater(std::string_view in, std::uint64_t budget, Sink sink)
      : in_(reinterpret_cast<const unsigned char*>(in.data())), end_(in_ + in.size()), budget_(budget),
        sink_(std::move(sink)), buffer_(kBuffer) {}

  // Runs to the end of the stream; the sink's own error, if any, is returned as it is.
  Result<std::uint64_t> run() {
    try {
      int last = 0;
      do {
        last = static_cast<int>(bits(1));
        switch (bits(2)) {
          case 0: stored(); break;
          case 1: fixed(); break;
          case 2: dynamic(); break;
          default: throw InflateFault{"invalid block type"};
        }
      } while (last == 0);
      // After the last block, whatever output the buffer still holds past flushed_upto_ goes to
      // the sink.
      flush(pos_);
    } catch (const InflateFault& fault) {
      // A sink failure or an excess over the budget is stored before the throw, so the caller gets
      // that error instead of the generic deflate64 text.
      if (sink_error_) return std::move(*sink_error_);
      return Error(std::string("deflate64: ") + fault.text);
    }
    return total_;
  }

 private:
  static constexpr std::size_t kBuffer = 1 << 20;

  // Bits are taken least significant first, with new bytes added above those held; need never
  // exceeds 16, so the 64-bit buffer never fills.
  std::uint32_t bits(int need) {
    while (bitcnt_ < need) {
      if (in_ == end_) throw InflateFault{"unexpected end of compressed data"};
      bitbuf_ |= static_cast<std::uint64_t>(*in_++) << bitcnt_;
      bitcnt_ += 8;
    }
    const std::uint32_t value = static_cast<std::uint32_t>(bitbuf_ & ((std::uint64_t{1} << need) - 1));
    bitbuf_ >>= need;
    bitcnt_ -= need;
    return value;
  }

  // Huffman codes arrive most significant bit first. first is the first code of the current length
  // and index is where its symbols start, so a code below first + count belongs to this length.
  int decode(const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>(bits(1));
      const int count = h.count[len];
      if (code - count < first) return h.symbol[index + (code - first)];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    throw InflateFault{"invalid Huffman code"};
  }

  // Writes all but the last window of output, keeping it for back references.
  void make_room(std::size_t need) {
    if (buffer_.size() - pos_ >= need) return;
    // The kept tail is at most one 64 KiB window, the farthest a distance reaches (49153 plus 14
    // extra bits). Example: with pos_ near 1 MiB, the last 64 KiB move to the front.
    const std::size_t keep = std::min(pos_, kWindow);
    flush(pos_ - keep);
    std::memmove(buffer_.data(), buffer_.data() + pos_ - keep, keep);
    pos_ = keep;
    flushed_upto_ = keep;
  }

  void flush(std::size_t upto) {
    // A call with nothing new is skipped, so the sink never gets an empty chunk.
    if (upto <= flushed_upto_) return;
    if (auto r = sink_(buffer_.data() + flushed_upto_, upto - flushed_upto_); !r) {
      sink_error_ = std::move(r).error();
      throw InflateFault{"write failed"};
    }
    flushed_upto_ = upto;
  }

  void put(unsigned char byte) {
    make_room(1);
    // The budget is checked before the byte is stored, so the byte that would exceed it is never
    // written.
    count_output(1);
    buffer_[pos_++] = byte;
  }

  void count_output(std::uint64_t n) {
    total_ += n;
    if (total_ > budget_) {
      sink_error_ = Error("archive unpacks to more than the allowed size");
      throw InflateFault{"too large"};
    }
  }

  void stored() {
    // A stored block starts on a byte boundary; fewer than 8 bits are ever held here, so only the
    // rest of the current byte is dropped.
    bitbuf_ = 0;
    bitcnt_ = 0;
    if (end_ - in_ < 4) throw InflateFault{"unexpected end of compressed data"};
    const unsigned len = in_[0] | (in_[1] << 8);
    const unsigned nlen = in_[2] | (in_[3] << 8);
    in_ += 4;
    // nlen must be the ones' complement of len; e.g., len 5 requires nlen 0xFFFA.
    if (len != (~nlen & 0xFFFFu)) throw InflateFault{"stored block length mismatch"};
    if (static_cast<std::size_t>(end_ - in_) < len) throw InflateFault{"unexpected end of compressed data"};
    make_room(len);
    count_output(len);
    std::memcpy(buffer_.data() + pos_, in_, len);
    pos_ += len;
    in_ += len;
  }

  void codes(const Huffman& lencode, const Huffman& distcode) {
    // Indexed by length code minus 257: base length and extra-bit count; the last entry, code 285,
    // is the Deflate64 form. dbase and dext cover all 32 distance codes.
    static constexpr std::uint16_t lbase[29] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27,
                                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
    static constexpr std::uint8_t lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
    static constexpr std::uint32_t dbase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,   25,   33,
                                                49,   65,   97,   129,  193,  257,   385,   513,   769,  1025, 1537,
                                                2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
    static constexpr std::uint8_t dext[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                              7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
    for (;;) {
      int symbol = decode(lencode);
      if (symbol < 256) {
        put(static_cast<unsigned char>(symbol));
      } else if (symbol == 256) {
        return;
      } else {
        symbol -= 257;
        if (symbol >= 29) throw InflateFault{"invalid length code"};
        // Example: symbol 265 becomes index 8, base 11 plus one extra bit, giving length 11 or 12.
        const std::size_t len = lbase[symbol] + bits(lext[symbol]);
        const int dsym = decode(distcode);
        if (dsym >= 32) throw InflateFault{"invalid distance code"};
        const std::size_t dist = dbase[dsym] + bits(dext[dsym]);
        // A distance may not reach back before the first byte of output.
        if (dist > total_) throw InflateFault{"distance too far back"};
        make_room(len);
        count_output(len);
        unsigned char* out = buffer_.data() + pos_;
        const unsigned char* from = out - dist;
        // Example: distance 1 with length 4 writes the previous byte four more times.
        for (std::size_t i = 0; i < len; ++i) out[i] = from[i];  // may overlap forwards
        pos_ += len;
      }
    }
  }

  void fixed() {
    // The fixed codes are built once per Inflater and reused by later fixed blocks.
    if (!fixed_built_) {
      std::uint16_t lengths[320];
      int s = 0;
      for (; s < 144; ++s) lengths[s] = 8;
      for (; s < 256; ++s) lengths[s] = 9;
      for (; s < 280; ++s) lengths[s] = 7;
      for (; s < 288; ++s) lengths[s] = 8;
      // Symbols 286 and 287 complete the code but are refused as length codes when decoded.
      construct(fixed_len_, lengths, 288);
      for (s = 0; s < 32; ++s) lengths[s] = 5;
      construct(fixed_dist_, lengths, 32);
      fixed_built_ = true;
    }
    codes(fixed_len_, fixed_dist_);
  }

  void dynamic() {
    // Code-length code lengths arrive in this order; those not sent are set to zero below.
    static constexpr std::uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::uint16_t lengths[320] = {};
    // The header gives 257 to 288 literal/length codes, 1 to 32 distance codes and 4 to 19
    // code-length codes.
    const int nlen = static_cast<int>(bits(5)) + 257;
    const int ndist = static_cast<int>(bits(5)) + 1;
    const int ncode = static_cast<int>(bits(4)) + 4;
    if (nlen > 286) throw InflateFault{"too many length codes"};
    int index = 0;
    for (; index < ncode; ++index) lengths[order[index]] = static_cast<std::uint16_t>(bits(3));
    for (; index < 19; ++index) lengths[order[index]] = 0;
    Huffman lencode{}, distcode{};
    // The code-length code must be complete, while the other two codes may be incomplete only when
    // they use a single symbol.
    if (construct(lencode, lengths, 19) != 0) throw InflateFault{"incomplete code-length code"};
    index = 0;
    // Literal/length and distance lengths form one sequence, so a repeat may run from one into the
    // other.
    while (index < nlen + ndist) {
      int symbol = decode(lencode);
      if (symbol < 16) {
        lengths[index++] = static_cast<std::uint16_t>(symbol);
        continue;
      }
      std::uint16_t len = 0;
      // 16 repeats the previous length 3 to 6 times; 17 and 18 write zeros 3 to 10 and 11 to 138
      // times; e.g., 18 with extra bits 5 writes 16 zeros.
      if (symbol == 16) {
        if (index == 0) throw InflateFault{"repeat with no first length"};
        len = lengths[index - 1];
        symbol = 3 + static_cast<int>(bits(2));
      } else if (symbol == 17) {
        symbol = 3 + static_cast<int>(bits(3));
      } else {
        symbol = 11 + static_cast<int>(bits(7));
      }
      // A repeat may not run past the declared total of lengths.
      if (index + symbol > nlen + ndist) throw InflateFault{"too many lengths"};
      while (symbol--) lengths[index++] = len;
    }
    // Without a code for symbol 256 the block could never end.
    if (lengths[256] == 0) throw InflateFault{"no end-of-block code"};
    int err = construct(lencode, lengths, nlen);
    // An incomplete code passes only when exactly one symbol is used.
    if (err < 0 || (err > 0 && nlen - lencode.count[0] != 1)) throw InflateFault{"invalid literal/length code"};
    err = construct(distcode, lengths + nlen, ndist);
    if (err < 0 || (err > 0 && ndist - distcode.count[0] != 1)) throw InflateFault{"invalid distance code set"};
    codes(lencode, distcode);
  }

  const unsigned char* in_;
  const unsigned char* end_;
  std::uint64_t bitbuf_ = 0;
  int bitcnt_ = 0;
  std::uint64_t budget_;
  Sink sink_;
  std::optional<Error> sink_error_;
  std::vector<unsigned char> buffer_;
  std::size_t pos_ = 0;
  std::size_t flushed_upto_ = 0;
  std::uint64_t total_ = 0;
  bool fixed_built_ = false;
  Huffman fixed_len_{};
  Huffman fixed_dist_{};
};

}  // namespace

// The stable sort keeps index order among entries that share one local-header offset.
std::vector<std::size_t> ZipDirectory::walk_order() const {
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    return entries[a].local_header_offset < entries[b].local_header_offset;
  });
  return order;
}

bool same_stored_name(std::string_view stored, std::string_view reported) {
  if (stored.size() != reported.size()) return false;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // Lengths must match first; then a backslash and a slash count as equal at each position.
    const char a = stored[i] == '\\' ? '/' : stored[i];
    const char b = reported[i] == '\\' ? '/' : reported[i];
    if (a != b) return false;
  }
  return true;
}

ZipDirectory read_zip_directory(const fs::path& zip) {
  ZipDirectory directory;
  FilePtr file(std::fopen(zip.c_str(), "rb"));
  // A file that fails to open and a malformed directory both give an empty directory.
  if (!file || !parse_directory(file.get(), directory)) return {};
  return directory;
}

// All output is held in memory, bounded only by budget.
Result<std::string> inflate64(std::string_view compressed, std::uint64_t budget) {
  std::string out;
  Inflater inflater(compressed, budget, [&out](const unsigned char* data, std::size_t size) -> Result<void> {
    out.append(reinterpret_cast<const char*>(data), size);
    return {};
  });
  auto total = inflater.run();
  if (!total) return std::move(total).error();
  return out;
}

Result<std::uint64_t> inflate64_entry_to_fd(const fs::path& zip, const ZipEntryInfo& entry, int fd,
                                            std::uint64_t budget) {
  // Bit 0 of the general-purpose flags marks an encrypted entry.
  if ((entry.flags & 1) != 0) return Error("zip: encrypted entries are not supported: " + entry.name);
  // The recorded size is tested before anything is read; the inflater checks the budget again on
  // the bytes it actually produces.
  if (entry.uncompressed_size > budget) return Error("archive unpacks to more than the allowed size");
  FilePtr file(std::fopen(zip.c_str(), "rb"));
  if (!file) return Error(system_error_text(errno));
  unsigned char header[30];
  if (!read_at(file.get(), entry.local_header_offset, header, sizeof header) || le32(header) != kLocalHeader) {
    return Error("zip: bad local header for " + entry.name);
  }
  // Data follows the 30-byte local header plus its own name and extra lengths, at offsets 26 and
  // 28, which may differ from the directory's.
  const std::uint64_t data_start = entry.local_header_offset + 30 + le16(header + 26) + le16(header + 28);
  // The recorded size is outside input: never allocate more than the file can hold.
  if (fseeko(file.get(), 0, SEEK_END) != 0) return Error(system_error_text(errno));
  const std::uint64_t file_size = static_cast<std::uint64_t>(ftello(file.get()));
  if (data_start > file_size || entry.compressed_size > file_size - data_start) {
    return Error("zip: truncated data for " + entry.name);
  }
  std::string compressed(entry.compressed_size, '\0');
  if (!read_at(file.get(), data_start, compressed.data(), compressed.size())) {
    return Error("zip: truncated data for " + entry.name);
  }
  // crc32 with a null buffer gives the starting value; the sink folds in each chunk before writing
  // it.
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  Inflater inflater(compressed, budget, [&](const unsigned char* data, std::size_t size) -> Result<void> {
    crc = static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
    return write_all_fd(fd, reinterpret_cast<const char*>(data), size);
  });
  auto total = inflater.run();
  if (!total) return std::move(total).error();
  // Both the byte count and the CRC must equal the directory's values; on a mismatch the bytes
  // already written stay in fd.
  if (*total != entry.uncompressed_size || crc != entry.crc32) {
    return Error("zip: " + entry.name + " does not match its recorded size and CRC-32");
  }
  return total;
}

}  // namespace corvane
