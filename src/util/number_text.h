// Strict decimal floating-point text: parsing of a whole text and the shortest fixed form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The whole text as a floating-point number: optional sign, digits with an optional point and
// fraction, optional exponent; or inf, infinity, nan in any letter case. No blanks, no hex,
// no "nan(...)" payloads.
std::optional<double> parse_f64_text(std::string_view text) noexcept;

// The value with `decimals` digits after a "." (rounded to nearest), whatever the process
// locale: the text that goes to Resolve, into files and into status lines. "nan", "inf",
// "-inf" for those.
std::string format_f64_fixed(double value, int decimals);

// The shortest decimal text that reads back as the same number, without exponent and without a
// trailing ".0" (24.0 gives "24", 1e21 gives "1" and 21 zeros); "NaN", "inf" and "-inf".
std::string format_f64_shortest(double value);

}  // namespace corvane
