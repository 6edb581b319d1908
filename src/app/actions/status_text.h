// Status lines of the Resolve actions: a fixed head with the main count, then one fragment
// per further count only when that count is not 0, then " (warnings)" when the operation
// returned warnings (their texts are not shown).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// Appends "{before}{count}{after}" when the count is not 0.
inline void append_count(std::string& text, std::string_view before, std::uint64_t count,
                         std::string_view after = "") {
  if (count == 0) return;
  text += before;
  text += std::to_string(count);
  text += after;
}

inline void append_warning_mark(std::string& text, bool warned) {
  if (warned) text += " (warnings)";
}

}  // namespace corvane
