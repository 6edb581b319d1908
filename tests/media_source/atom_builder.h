// Builds QuickTime atom trees as bytes for the scanner tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace corvane::test {

inline std::string be32_bytes(std::uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  return out;
}

inline std::string be64_bytes(std::uint64_t v) {
  return be32_bytes(static_cast<std::uint32_t>(v >> 32)) + be32_bytes(static_cast<std::uint32_t>(v));
}

inline std::string concat(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& part : parts) out += part;
  return out;
}

// An atom with a 32-bit size header.
inline std::string atom(std::string_view type, std::string_view payload) {
  return be32_bytes(static_cast<std::uint32_t>(payload.size() + 8)) + std::string(type) +
         std::string(payload);
}

// An atom with the 64-bit size form (size field 1).
inline std::string atom64(std::string_view type, std::string_view payload) {
  return be32_bytes(1) + std::string(type) + be64_bytes(payload.size() + 16) + std::string(payload);
}

// A "meta" full box: version and flags, then the children.
inline std::string meta_box(std::string_view children) {
  return atom("meta", std::string(4, '\0') + std::string(children));
}

// A "meta" atom in the QuickTime form, as exiftool and QuickTime write it: no version and
// flags, a handler first, then the key list and the items.
inline std::string quicktime_meta(std::string_view children) {
  return atom("meta", atom("hdlr", std::string(8, '\0') + "mdta" + std::string(13, '\0')) + std::string(children));
}

// A "keys" list of "mdta" key names (version and flags, the count, then the entries).
inline std::string keys_atom(std::initializer_list<std::string_view> names) {
  std::string payload = std::string(4, '\0') + be32_bytes(static_cast<std::uint32_t>(names.size()));
  for (std::string_view name : names) payload += be32_bytes(static_cast<std::uint32_t>(name.size() + 8)) + "mdta" + std::string(name);
  return atom("keys", payload);
}

// A "data" atom: version 0, the 24-bit type code, a zero locale and the value.
inline std::string data_atom(std::uint32_t type_code, std::string_view value) {
  return atom("data", be32_bytes(type_code & 0xFFFFFF) + std::string(4, '\0') + std::string(value));
}

inline const std::string& xmp_uuid_bytes() {
  static const std::string uuid("\xbe\x7a\xcf\xcb\x97\xa9\x42\xe8\x9c\x71\x99\x94\x91\xe3\xaf\xac", 16);
  return uuid;
}

// A minimal XMP packet naming one ingredient file path.
inline std::string xmp_packet(std::string_view ingredient_path) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description><xmpMM:Ingredients>"
         "<rdf:Bag><rdf:li stRef:filePath=\"" +
         std::string(ingredient_path) +
         "\"/></rdf:Bag></xmpMM:Ingredients></rdf:Description></rdf:RDF></x:xmpmeta>";
}

}  // namespace corvane::test
