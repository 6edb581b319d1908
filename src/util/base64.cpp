#include "util/base64.h"

#include <array>
#include <bit>
#include <cstring>

namespace corvane {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit half of a 3-byte group.
constexpr std::array<std::uint16_t, 4096> make_pair_table() {
  std::array<std::uint16_t, 4096> table{};
  for (std::size_t i = 0; i < 4096; ++i) {
    const auto first = static_cast<std::uint8_t>(kAlphabet[i >> 6]);
    const auto second = static_cast<std::uint8_t>(kAlphabet[i & 63]);
    table[i] = static_cast<std::uint16_t>(first | (second << 8));  // memory order on little-endian
  }
  return table;
}

// The value of each character already moved to its place in a 24-bit group, one table per
// position; a character outside the alphabet sets the top bit, which no valid value has.
constexpr std::uint32_t kInvalid = 0x80000000u;
constexpr std::array<std::array<std::uint32_t, 256>, 4> make_decode_tables() {
  std::array<std::array<std::uint32_t, 256>, 4> tables{};
  for (auto& table : tables)
    for (auto& v : table) v = kInvalid;
  for (std::uint32_t i = 0; i < 64; ++i) {
    const auto c = static_cast<unsigned char>(kAlphabet[i]);
    tables[0][c] = i << 18;
    tables[1][c] = i << 12;
    tables[2][c] = i << 6;
    tables[3][c] = i;
  }
  return tables;
}

constexpr std::array<std::uint16_t, 4096> kPairs = make_pair_table();
constexpr std::array<std::array<std::uint32_t, 256>, 4> kDecode = make_decode_tables();

inline std::uint32_t group_value(const unsigned char* in) noexcept {
  return kDecode[0][in[0]] | kDecode[1][in[1]] | kDecode[2][in[2]] | kDecode[3][in[3]];
}

}  // namespace

void base64_encode_to(std::span<const std::uint8_t> bytes, char* o) noexcept {
  static_assert(std::endian::native == std::endian::little, "the pair table is in little-endian order");
  const std::uint8_t* in = bytes.data();
  const std::size_t whole = bytes.size() / 3 * 3;
  for (std::size_t i = 0; i < whole; i += 3) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    std::memcpy(o, &kPairs[v >> 12], 2);
    std::memcpy(o + 2, &kPairs[v & 0xFFF], 2);
    o += 4;
  }
  const std::size_t rest = bytes.size() - whole;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{in[whole]} << 16;
    if (rest == 2) v |= std::uint32_t{in[whole + 1]} << 8;
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out(base64_encoded_size(bytes.size()), '\0');
  base64_encode_to(bytes, out.data());
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> out(text.size() / 4 * 3 - padding);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t groups = text.size() / 4;
  const std::size_t full_groups = padding > 0 ? groups - 1 : groups;
  std::uint8_t* o = out.data();
  std::uint32_t bad = 0;
  // Every group but the last is stored with one 4-byte write whose fourth byte the next
  // group overwrites; the invalid marks of all groups are gathered and checked once.
  std::size_t g = 0;
  for (; g + 1 < full_groups; ++g, in += 4, o += 3) {
    const std::uint32_t v = group_value(in);
    bad |= v;
    const std::uint32_t stored = __builtin_bswap32(v << 8);
    std::memcpy(o, &stored, 4);
  }
  if (g < full_groups) {
    const std::uint32_t v = group_value(in);
    bad |= v;
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
    in += 4;
    o += 3;
  }
  if ((bad & kInvalid) != 0) return std::nullopt;
  if (padding > 0) {
    const std::uint32_t a = kDecode[0][in[0]], b = kDecode[1][in[1]];
    const std::uint32_t c = padding == 1 ? kDecode[2][in[2]] : 0;
    const std::uint32_t v = a | b | c;
    if ((v & kInvalid) != 0) return std::nullopt;
    // Canonical form only: the bits below the last byte must be zero.
    if (padding == 2 && (v & 0xFFFF) != 0) return std::nullopt;
    if (padding == 1 && (v & 0xFF) != 0) return std::nullopt;
    o[0] = static_cast<std::uint8_t>(v >> 16);
    if (padding == 1) o[1] = static_cast<std::uint8_t>(v >> 8);
  }
  return out;
}

}  // namespace corvane
