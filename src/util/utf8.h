// UTF-8 validation, decoding with replacement and code-point iteration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

// Decodes one code point at `pos`. On success returns it and advances `pos` past it. On an
// ill-formed sequence returns kReplacementChar and advances past the maximal subpart (at least
// one byte), as the Unicode standard recommends.
char32_t decode_utf8_at(std::string_view bytes, std::size_t& pos) noexcept;

// The bytes as valid UTF-8, each ill-formed maximal subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 encoding of `cp` (which must be a scalar value) to `out`.
void append_utf8(std::string& out, char32_t cp);

// Number of code points (ill-formed subparts count one each).
std::size_t utf8_length(std::string_view bytes) noexcept;

}  // namespace corvane
