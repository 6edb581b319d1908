// Filters that make names safe for the reel column of an EDL and for file names.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The ASCII letters, digits, "-" and "_" of the text, in order.
std::string reel_name_chars(std::string_view text);

// A reel name of 1 to 8 upper-case ASCII characters; "REEL" when nothing usable is left.
std::string edl_reel_name(std::string_view clip_name);

// Every character that is not an ASCII letter or digit, a blank, "_", "-" or "." becomes
// one "_"; the result has as many characters as the input.
std::string sanitize_file_name_chars(std::string_view text);

}  // namespace corvane
