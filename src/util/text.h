// Text helpers: Unicode white-space trimming, ASCII-only case folding (byte positions are
// kept, so an index found in a folded copy is valid in the original), decimal parsing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// True for the 25 code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t cp) noexcept;

// The text without Unicode white space at either end.
std::string_view trim(std::string_view text) noexcept;
std::string_view trim_start(std::string_view text) noexcept;
std::string_view trim_end(std::string_view text) noexcept;

// True when the text is empty or only white space.
inline bool is_blank(std::string_view text) noexcept { return trim(text).empty(); }

constexpr char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr char ascii_upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_alnum(char c) noexcept { return is_ascii_digit(c) || is_ascii_alpha(c); }

std::string to_ascii_lower(std::string_view text);
std::string to_ascii_upper(std::string_view text);

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) noexcept;
bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix) noexcept;
bool ends_with_ignore_ascii_case(std::string_view text, std::string_view suffix) noexcept;
// Byte index of the first occurrence of `needle` ignoring ASCII case, or npos.
std::size_t find_ignore_ascii_case(std::string_view haystack, std::string_view needle,
                                   std::size_t from = 0) noexcept;
inline bool contains_ignore_ascii_case(std::string_view haystack, std::string_view needle) noexcept {
  return find_ignore_ascii_case(haystack, needle) != std::string_view::npos;
}

// Unsigned decimal: ASCII digits only with one optional leading "+", at least one digit,
// no overflow. Anything else (blanks, "-", a sign alone) gives none.
std::optional<std::uint64_t> parse_u64_decimal(std::string_view text) noexcept;
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) noexcept;

// Appends `text` unless it is empty or already present ignoring ASCII case.
void push_unique_ignore_case(std::vector<std::string>& list, std::string text);
// Appends `text` (untrimmed) unless it is blank or its trimmed form is already present,
// trimmed, ignoring ASCII case.
void push_nonblank_unique_ignore_case(std::vector<std::string>& list, std::string text);

// The text with every control character (C0, DEL, and C1 as UTF-8) written as "\xNN", NN the
// code point in hex: safe to print on a terminal whatever the text holds.
std::string escape_control_characters(std::string_view text);

// Splits at runs of Unicode white space; no empty fields.
std::vector<std::string_view> split_white_space(std::string_view text);
// The same into a caller's vector (cleared first), to reuse its storage in loops.
void split_white_space(std::string_view text, std::vector<std::string_view>& fields);

}  // namespace corvane
