/*
 * Byte-level helpers over UTF-8 text: white-space detection decodes one code point at a time
 * through decode_utf8_at, and trimming and splitting build on it, while the comparisons and list
 * pushes use the header's ASCII-only folding. Each result is a view into the input or a new
 * string, and the input is never changed in place.
 */
#include "util/text.h"

#include <algorithm>
#include <limits>

#include "util/utf8.h"

namespace corvane {

bool is_unicode_white_space(char32_t cp) noexcept {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // U+2000 to U+200A is a run of eleven spaces; with the fourteen listed cases that makes the
      // 25.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

namespace {

// Length in bytes of the white-space code point starting at `pos`, or 0.
constexpr bool is_ascii_white_space(unsigned char b) noexcept { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

// Ill-formed bytes decode to the replacement character and count as not white space, so they stop
// trimming and stay inside a field.
std::size_t white_space_at(std::string_view text, std::size_t pos) noexcept {
  const unsigned char b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) return is_ascii_white_space(b) ? 1 : 0;
  std::size_t next = pos;
  const char32_t cp = decode_utf8_at(text, next);
  if (cp == kReplacementChar) return 0;
  return is_unicode_white_space(cp) ? next - pos : 0;
}

}  // namespace

std::string_view trim_start(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t len = white_space_at(text, pos);
    if (len == 0) break;
    pos += len;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last code point (at most 4 bytes back).
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t len = white_space_at(text, start);
    // The code point found must end exactly at end; when it does not, as with a stray continuation
    // byte, or is not white space, the bytes before end are kept.
    if (len == 0 || start + len != end) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) noexcept { return trim_end(trim_start(text)); }

std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string to_ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

bool ends_with_ignore_ascii_case(std::string_view text, std::string_view suffix) noexcept {
  return text.size() >= suffix.size() &&
         equals_ignore_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

std::size_t find_ignore_ascii_case(std::string_view haystack, std::string_view needle,
                                   std::size_t from) noexcept {
  // An empty needle matches at from itself, as std::string_view::find does.
  if (needle.empty()) return from <= haystack.size() ? from : std::string_view::npos;
  if (needle.size() > haystack.size()) return std::string_view::npos;
  const char lo = ascii_lower(needle[0]);
  const char up = ascii_upper(needle[0]);
  // Only positions whose byte equals the needle's first byte in either case go on to the full
  // comparison.
  for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i) {
    const char c = haystack[i];
    if ((c == lo || c == up) && equals_ignore_ascii_case(haystack.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

std::optional<std::uint64_t> parse_u64_decimal(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    // The builtins report wrap-around, so "18446744073709551616", one past the largest uint64,
    // gives none instead of a wrapped value.
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, static_cast<unsigned>(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) noexcept {
  const auto value = parse_u64_decimal(text);
  // The 64-bit parse sets the syntax rules; values above 4294967295 are then refused.
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

void push_unique_ignore_case(std::vector<std::string>& list, std::string text) {
  if (text.empty()) return;
  for (const auto& existing : list) {
    if (equals_ignore_ascii_case(existing, text)) return;
  }
  list.push_back(std::move(text));
}

void push_nonblank_unique_ignore_case(std::vector<std::string>& list, std::string text) {
  // Each push compares against every entry, trimming each, so its cost grows with the list length.
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return;
  for (const auto& existing : list) {
    if (equals_ignore_ascii_case(trim(existing), trimmed)) return;
  }
  list.push_back(std::move(text));
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> fields;
  split_white_space(text, fields);
  return fields;
}

void split_white_space(std::string_view text, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = white_space_at(text, pos);
    // Runs of white space between fields are skipped here, so no empty field is ever pushed.
    if (len > 0) {
      pos += len;
      continue;
    }
    const std::size_t start = pos;
    while (pos < text.size()) {
      const unsigned char b = static_cast<unsigned char>(text[pos]);
      if (b < 0x80) {
        if (is_ascii_white_space(b)) break;
        ++pos;
        continue;
      }
      // A non-ASCII byte ends the field only when it starts a white-space code point; otherwise
      // the whole code point, or one ill-formed subpart, joins the field.
      if (white_space_at(text, pos) != 0) break;
      std::size_t next = pos;
      decode_utf8_at(text, next);
      pos = next;
    }
    fields.push_back(text.substr(start, pos - start));
  }
}

std::string escape_control_characters(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // A C1 control U+0080 to U+009F is encoded as 0xC2 then 0x80 to 0x9F, and that second byte
    // equals the code point, so "\xC2\x85" is written as "\x85".
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80;
    if (c1) c = static_cast<unsigned char>(text[++i]);
    // Other bytes of 0x80 and above, lone continuation bytes included, are copied as they are.
    if (c < 0x20 || c == 0x7F || c1) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace corvane
