// Status lines of the Resolve actions: a fixed head with the main count, then one fragment
// per further count only when that count is not 0, then " (warnings)" and the first warning
// when the operation returned warnings: counts alone can read as success when it failed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Appends "{before}{count}{after}" when the count is not 0.
inline void append_count(std::string& text, std::string_view before, std::uint64_t count,
                         std::string_view after = "") {
  if (count == 0) return;
  text += before;
  text += std::to_string(count);
  text += after;
}

// What a command changed in Resolve, then what a later step of it says (its first letter in
// lower case): "Matched 'Edit' to 1920x1080; grade transfer failed: {e}". A status never
// leaves out a change because a later step failed.
inline std::string after_changes(std::string_view changed, std::string later) {
  if (!later.empty() && later.front() >= 'A' && later.front() <= 'Z') {
    later.front() = static_cast<char>(later.front() - 'A' + 'a');
  }
  std::string text(changed);
  text += "; ";
  text += later;
  return text;
}

// Appends " (warnings): {first warning}" when there is a warning.
inline void append_warnings(std::string& text, const std::vector<std::string>& warnings) {
  if (warnings.empty()) return;
  text += " (warnings): ";
  text += warnings.front();
}

}  // namespace corvane
