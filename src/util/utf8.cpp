/*
 * Strict UTF-8 decoding, validation, encoding and lossy repair. decode_utf8_at is the core: it
 * reads one code point and advances a position. is_valid_utf8, utf8_lossy and utf8_length loop
 * over it, each ill-formed subpart yielding one replacement character.
 */
#include "util/utf8.h"

#include <cstring>

namespace corvane {

namespace {

// Length of the sequence that `lead` starts, and the valid range of its second byte; 0 when
// the byte cannot start a sequence.
struct LeadInfo {
  int length;
  unsigned char second_lo;
  unsigned char second_hi;
};

LeadInfo lead_info(unsigned char b) noexcept {
  if (b < 0x80) return {1, 0, 0};
  // These ranges follow the Unicode table of well-formed sequences: C0, C1 and F5 and above never
  // lead, and the narrowed second-byte ranges refuse overlong forms, surrogates and code points
  // above U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b >= 0xE1 && b <= 0xEC) return {3, 0x80, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xEE && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

char32_t decode_utf8_at(std::string_view bytes, std::size_t& pos) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // Precondition: pos < bytes.size().
  const unsigned char b0 = s[pos];
  const LeadInfo info = lead_info(b0);
  if (info.length == 1) {
    ++pos;
    return b0;
  }
  if (info.length == 0) {
    ++pos;
    return kReplacementChar;
  }
  // The lead keeps its low 7 - length bits: for "é", bytes C3 A9, the lead gives 0x03 and (0x03 <<
  // 6) | 0x29 is 0xE9.
  char32_t cp = b0 & (0xFF >> (info.length + 1));
  std::size_t i = pos + 1;
  for (int k = 1; k < info.length; ++k, ++i) {
    const unsigned char lo = k == 1 ? info.second_lo : 0x80;
    const unsigned char hi = k == 1 ? info.second_hi : 0xBF;
    // A missing or out-of-range byte is left unconsumed, so the next call reads it afresh.
    if (i >= n || s[i] < lo || s[i] > hi) {
      pos = i;  // the maximal subpart ends before the offending byte
      return kReplacementChar;
    }
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  pos = i;
  return cp;
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Fast path over ASCII, eight bytes at a time.
    while (pos + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + pos, 8);
      // Any high bit in the word means a non-ASCII byte, which ends the fast path.
      if (word & 0x8080808080808080ull) break;
      pos += 8;
    }
    if (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (pos >= bytes.size()) break;
    const std::size_t start = pos;
    if (decode_utf8_at(bytes, pos) == kReplacementChar) {
      // A literal U+FFFD is three bytes EF BF BD; anything else that gave it was ill-formed.
      if (pos - start != 3 || bytes.substr(start, 3) != "\xEF\xBF\xBD") return false;
    }
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // Each replacement character takes three bytes where as little as one was read, so the output
  // can grow past the input.
  out.reserve(bytes.size() + 8);
  std::size_t pos = 0;
  while (pos < bytes.size()) append_utf8(out, decode_utf8_at(bytes, pos));
  return out;
}

std::size_t utf8_length(std::string_view bytes) noexcept {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Each well-formed code point and each ill-formed subpart counts once.
    decode_utf8_at(bytes, pos);
    ++count;
  }
  return count;
}

}  // namespace corvane
