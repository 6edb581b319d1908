// What one media file says about its sources: XMP ingredient references and the type codes
// of its QuickTime metadata values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// One ingredient reference of an XMP packet: a source clip the file was made from.
struct XmpIngredient {
  std::optional<std::string> instance_id;           // lower case, without "xmp.iid:"
  std::optional<std::string> document_id;           // through normalize_xmp_id
  std::optional<std::string> original_document_id;  // through normalize_xmp_id
  std::optional<std::string> file_path;             // through normalize_xmp_path
  std::optional<std::string> from_part;             // trimmed
  std::optional<std::string> to_part;               // trimmed

  bool empty() const noexcept {
    return !instance_id && !document_id && !original_document_id && !file_path && !from_part &&
           !to_part;
  }
  friend bool operator==(const XmpIngredient&, const XmpIngredient&) = default;
};

// The metadata of one media file. The five ingredient lists and `referenced_paths` hold no
// empty texts and no two entries equal ignoring ASCII case.
struct MediaScan {
  std::vector<std::string> ingredient_paths;
  std::vector<std::string> ingredient_instance_ids;
  std::vector<std::string> ingredient_document_ids;
  std::vector<std::string> ingredient_original_document_ids;
  std::vector<std::string> ingredient_identity_keys;
  std::vector<XmpIngredient> ingredient_rows;
  std::vector<std::string> referenced_paths;
  std::vector<std::uint32_t> qt_data_flags;
  std::vector<std::string> warnings;

  friend bool operator==(const MediaScan&, const MediaScan&) = default;
};

}  // namespace corvane
