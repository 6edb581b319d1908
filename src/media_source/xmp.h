// XMP packets inside media files: finding them in raw bytes and reading their ingredient
// references and media paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media_source/media_scan.h"
#include "media_source/quicktime.h"
#include "util/result.h"

namespace corvane {

// Carriers are searched for XMP in their first 2 MiB only.
inline constexpr std::uint64_t kXmpCarrierCap = 2u << 20;

// Reads [offset, offset + length) (at most 2 MiB) and adds the distinct packets found in it.
Result<void> extract_xmp_packet(MediaReader& file, std::uint64_t offset, std::uint64_t length,
                                AtomWalkState& state);

// Finds the XMP packets of raw bytes and adds the distinct ones to the state.
void extract_xmp_packets_from_bytes(std::string_view bytes, AtomWalkState& state);

// Reads every packet on its own and merges what they name: the ingredient lists and rows,
// the referenced paths and the warnings of a MediaScan (its data-atom codes stay empty).
MediaScan parse_xmp_references(const std::vector<std::string>& packets);

// The local part of a qualified name (after the last ":"), ASCII lower case.
std::string xmp_local_name(std::string_view qualified_name);

// Trims, strips quotes and a "file://" prefix, and turns "%20" into spaces.
std::string normalize_xmp_path(std::string_view value);

// Trims and lowers an XMP id, dropping a leading "xmp.did:" or "xmp.docid:"; none when blank.
std::optional<std::string> normalize_xmp_id(std::string_view value);

// The identity key of an ingredient: "iid:", "doc:", "odoc:" or "path:" and the first id
// (or path) it has, lower case; none when it has none of the four.
std::optional<std::string> xmp_reference_key(const XmpIngredient& ingredient);

}  // namespace corvane
