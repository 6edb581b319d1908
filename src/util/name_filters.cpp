#include "util/name_filters.h"

#include "util/text.h"
#include "util/utf8.h"

namespace corvane {

std::string reel_name_chars(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Bytes of multi-byte characters are all >= 0x80, so they never pass.
    if (is_ascii_alnum(c) || c == '-' || c == '_') out.push_back(c);
  }
  return out;
}

std::string edl_reel_name(std::string_view clip_name) {
  std::string reel = reel_name_chars(clip_name);
  if (reel.size() > 8) reel.resize(8);
  if (reel.empty()) return "REEL";
  for (char& c : reel) c = ascii_upper(c);
  return reel;
}

std::string sanitize_file_name_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (static_cast<unsigned char>(c) < 0x80) {
      out.push_back(is_ascii_alnum(c) || c == ' ' || c == '_' || c == '-' || c == '.' ? c : '_');
      ++pos;
    } else {
      decode_utf8_at(text, pos);  // one "_" per character (or per ill-formed subpart)
      out.push_back('_');
    }
  }
  return out;
}

}  // namespace corvane
