// Choosing the XMP ingredients under a clip's source range, and small helpers around a scan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "media_source/media_scan.h"

namespace corvane {

// An XMP time: a whole number, or a ratio of two (the denominator never 0).
struct XmpTimeValue {
  unsigned __int128 numerator = 0;
  std::optional<unsigned __int128> denominator;  // absent for a whole number

  friend bool operator==(const XmpTimeValue&, const XmpTimeValue&) = default;
};

// The identity keys chosen for a clip's source range, with a note when a fallback was taken.
struct IngredientKeySelection {
  std::vector<std::string> keys;
  std::optional<std::string> note;

  friend bool operator==(const IngredientKeySelection&, const IngredientKeySelection&) = default;
};

// "N" or "NfD" (unsigned decimal, optional "+", D not 0); none otherwise.
std::optional<XmpTimeValue> parse_xmp_time_value(std::string_view text);

// The identity keys of the ingredients whose part overlaps [range.first, range.second), or a
// fallback (the single identity, else the clip's own path key) with a note saying why.
IngredientKeySelection ingredient_identity_keys_for_range(
    const std::optional<std::string>& clip_path, const std::optional<MediaScan>& scan,
    std::optional<std::pair<std::int64_t, std::int64_t>> range, std::uint32_t fps_num,
    std::uint32_t fps_den);

// The part of a scan that belongs to one identity key; none when no ingredient has it.
std::optional<MediaScan> select_ingredients_by_identity(const MediaScan& scan,
                                                        std::string_view key);

// "clippath:" and the trimmed path in lower case; none for an absent or blank path.
std::optional<std::string> clip_path_identity_key(const std::optional<std::string>& path);

// True when the path's extension names an audio format.
bool is_audio_file_path(std::string_view path);

// One debug line with the sizes of a scan's lists and its data-atom type codes.
std::string format_ingredient_summary(const MediaScan& scan);

}  // namespace corvane
