/*
 * Parses and prints semantic versions and RFC 3339 date-times. parse_semver cuts the text from the
 * outside in: build metadata after the first '+', then a pre-release after the first '-' of what
 * is left, then three dot-separated numbers checked by numeric_part. compare_semver relies on the
 * parser's ban on leading zeros when it ranks numeric identifiers by length. parse_rfc3339 reads
 * fixed positions, then an optional fraction and a required zone, and format_release_date writes
 * such a value back in display form.
 */
#include "about/version_text.h"

#include <cstdio>

#include "util/text.h"

namespace corvane {
namespace {

// Returns false for an empty string, so an empty identifier never counts as numeric.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_ascii_digit(c)) return false;
  return true;
}

// Allows only ASCII letters, digits and '-', and never an empty string, so stray dots such as
// "a..b" fail.
bool identifier_chars(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_ascii_alnum(c) && c != '-') return false;
  return true;
}

// `what` names the part in the message. "0" passes and "01" fails; when parse_u64_decimal yields
// no value, the part is reported as too large.
Result<std::uint64_t> numeric_part(std::string_view s, const char* what) {
  if (!all_digits(s)) return Error(std::string("invalid ") + what + " number '" + std::string(s) + "'");
  if (s.size() > 1 && s[0] == '0')
    return Error(std::string(what) + " number '" + std::string(s) + "' has a leading zero");
  const auto v = parse_u64_decimal(s);
  if (!v) return Error(std::string(what) + " number '" + std::string(s) + "' is too large");
  return *v;
}

// Empty pieces are kept: "1..2" gives {"1","","2"}, "1." gives {"1",""} and "" gives {""}, so
// callers' non-empty checks catch misplaced dots.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

}  // namespace

// The '+' split must come first because build metadata may hold '-': "1.0.0+x-y" has build "x-y"
// and no pre-release. The pre-release itself may contain further hyphens.
Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    const auto build = core.substr(plus + 1);
    for (auto id : split_dots(build))
      if (!identifier_chars(id)) return Error("invalid build metadata '" + std::string(build) + "'");
    v.build = std::string(build);
    core = core.substr(0, plus);
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    const auto pre = core.substr(dash + 1);
    for (auto id : split_dots(pre)) {
      if (!identifier_chars(id)) return Error("invalid pre-release '" + std::string(pre) + "'");
      // "alpha.01" is refused, but "0a" passes because it is not all digits.
      if (all_digits(id) && id.size() > 1 && id[0] == '0')
        return Error("pre-release identifier '" + std::string(id) + "' has a leading zero");
      v.pre.emplace_back(id);
    }
    core = core.substr(0, dash);
  }
  const auto parts = split_dots(core);
  if (parts.size() != 3) return Error("expected MAJOR.MINOR.PATCH, found '" + std::string(core) + "'");
  const char* names[3] = {"major", "minor", "patch"};
  std::uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
  // The first part that fails decides the returned error.
  for (int i = 0; i < 3; ++i) {
    auto n = numeric_part(parts[i], names[i]);
    if (!n) return std::move(n).error();
    *fields[i] = *n;
  }
  return v;
}

std::string semver_text(const SemVer& v) {
  // Prints the build metadata too, although comparisons ignore it.
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  for (std::size_t i = 0; i < v.pre.size(); ++i) out += (i == 0 ? "-" : ".") + v.pre[i];
  if (!v.build.empty()) out += "+" + v.build;
  return out;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release ranks below the release it precedes.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  // Walks the shared prefix of both pre-release lists and stops at the first identifier that
  // differs.
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    // Both numeric: "10" has two digits against the one digit of "9", so it is greater without any
    // numeric parse.
    if (xn && yn) {
      // Without leading zeros, a longer number is the larger one.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x.compare(y) <=> 0; c != 0) return c;
    } else if (xn != yn) {
      // A numeric identifier ranks below an alphanumeric one.
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x.compare(y) <=> 0; c != 0) {
      return c;
    }
  }
  // When every shared identifier is equal, the longer list wins: "alpha" < "alpha.1".
  return a.pre.size() <=> b.pre.size();
}

namespace {

// Reads exactly n digits starting at pos. It returns none when the range passes the end or holds a
// non-digit, and it checks the bounds before any indexing.
std::optional<unsigned> digits_at(std::string_view s, std::size_t pos, std::size_t n) {
  if (pos + n > s.size()) return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (!is_ascii_digit(s[i])) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
  }
  return v;
}

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be in 1..12; parse_rfc3339 checks the month before calling this.
unsigned days_in_month(int y, unsigned m) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

}  // namespace

Result<OffsetDateTime> parse_rfc3339(std::string_view s) {
  const Error bad("invalid date-time '" + std::string(s) + "'");
  // Reading up to position 18 proves the text has at least 19 characters, so the separator checks
  // below index safely.
  const auto year = digits_at(s, 0, 4);
  const auto month = digits_at(s, 5, 2);
  const auto day = digits_at(s, 8, 2);
  const auto hour = digits_at(s, 11, 2);
  const auto minute = digits_at(s, 14, 2);
  const auto second = digits_at(s, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return bad;
  if (s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':') return bad;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return bad;
  // A second of 60 allows a leap second. The day is checked against its month: "2023-02-29" fails
  // and "2024-02-29" passes.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(static_cast<int>(*year), *month) ||
      *hour > 23 || *minute > 59 || *second > 60)
    return bad;
  OffsetDateTime t;
  t.year = static_cast<std::int32_t>(*year);
  t.month = static_cast<std::uint8_t>(*month);
  t.day = static_cast<std::uint8_t>(*day);
  t.hour = static_cast<std::uint8_t>(*hour);
  t.minute = static_cast<std::uint8_t>(*minute);
  t.second = static_cast<std::uint8_t>(*second);
  std::size_t pos = 19;
  // Digits past the ninth are counted but dropped, and shorter fractions are scaled up: ".5"
  // becomes 500000000 ns.
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t n = 0;
    std::uint32_t nanos = 0;
    while (pos < s.size() && is_ascii_digit(s[pos])) {
      if (n < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(s[pos] - '0');
      ++n;
      ++pos;
    }
    // A '.' with no digits after it is rejected.
    if (n == 0) return bad;
    for (std::size_t k = n; k < 9; ++k) nanos *= 10;
    t.nanosecond = nanos;
  }
  // A zone is required; a bare local time fails.
  if (pos >= s.size()) return bad;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    if (pos + 1 != s.size()) return bad;
    return t;
  }
  if (s[pos] != '+' && s[pos] != '-') return bad;
  const auto oh = digits_at(s, pos + 1, 2);
  const auto om = digits_at(s, pos + 4, 2);
  // The !oh || !om checks run first, and the bounds check in om guarantees s[pos+3] exists. The
  // offset must end the text exactly.
  if (!oh || !om || s[pos + 3] != ':' || pos + 6 != s.size() || *oh > 23 || *om > 59) return bad;
  // For "-05:30" this is 19800 seconds, stored as -19800.
  const int offset = static_cast<int>(*oh * 3600 + *om * 60);
  t.offset_seconds = s[pos] == '-' ? -offset : offset;
  return t;
}

std::string format_release_date(const OffsetDateTime& t) {
  char fraction[16];
  // Pads to nine digits, then trims trailing zeros but keeps one: 500000000 gives "5" and 0 gives
  // "0".
  std::snprintf(fraction, sizeof fraction, "%09u", static_cast<unsigned>(t.nanosecond));
  std::string frac(fraction);
  while (frac.size() > 1 && frac.back() == '0') frac.pop_back();
  const int off = t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds;
  char out[96];
  // An offset of -19800 prints as "-05:30:00". The hour is unpadded, so 9 o'clock prints as "9".
  std::snprintf(out, sizeof out, "%04d-%02u-%02u %u:%02u:%02u.%s %c%02d:%02d:%02d", static_cast<int>(t.year),
                unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second},
                frac.c_str(), t.offset_seconds < 0 ? '-' : '+', off / 3600, off / 60 % 60, off % 60);
  return out;
}

}  // namespace corvane
