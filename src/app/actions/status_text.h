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

// Appends " (warnings): {first warning}" when there is a warning.
inline void append_warnings(std::string& text, const std::vector<std::string>& warnings) {
  if (warnings.empty()) return;
  text += " (warnings): ";
  text += warnings.front();
}

}  // namespace corvane
