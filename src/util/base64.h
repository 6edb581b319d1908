// Standard Base64 (alphabet A-Z a-z 0-9 + /, "=" padding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Length of the encoding of `byte_count` bytes (always a multiple of 4).
constexpr std::size_t base64_encoded_size(std::size_t byte_count) noexcept {
  return (byte_count + 2) / 3 * 4;
}

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Writes the encoding of `bytes` to `out`, which has room for base64_encoded_size of them.
void base64_encode_to(std::span<const std::uint8_t> bytes, char* out) noexcept;

// Strict decoding: the length is a multiple of 4, only alphabet characters, "=" only as the
// last one or two characters, and the unused bits of the last group are zero. Anything else
// (white space included) gives none.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace corvane
