/*
 * Locale-independent conversions between doubles and decimal text, built on std::from_chars and
 * std::to_chars.
 */
#include "util/number_text.h"

#include <charconv>
#include <cmath>

namespace corvane {

std::optional<double> parse_f64_text(std::string_view text) noexcept {
  // A "(" can only belong to a nan payload, which is refused here.
  if (text.empty() || text.find('(') != std::string_view::npos) return std::nullopt;
  // from_chars takes no "+", so one is stripped here, and a second sign right after it is refused.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  }
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ptr != end) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Out of range: the magnitude decides between infinity and zero.
    std::string_view digits = text.front() == '-' ? text.substr(1) : text;
    auto e = digits.find_first_of("eE");
    // The exponent's sign tells overflow from underflow: "1e400" and long digits without an
    // exponent give infinity, "1e-400" gives zero, "-1e400" gives -inf.
    bool huge = e == std::string_view::npos || digits.substr(e + 1).find('-') == std::string_view::npos;
    double magnitude = huge ? HUGE_VAL : 0.0;
    return text.front() == '-' ? -magnitude : magnitude;
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::string format_f64_fixed(double value, int decimals) {
  char buffer[400];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // When the text does not fit the 400-byte buffer, as with very many decimals, the shortest form
  // is returned instead.
  if (ec != std::errc()) return format_f64_shortest(value);
  return std::string(buffer, ptr);
}

std::string format_f64_shortest(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[400];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return std::to_string(value);
  return std::string(buffer, ptr);
}

}  // namespace corvane
