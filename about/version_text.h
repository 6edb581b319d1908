// Semantic versions (parse, precedence) and RFC 3339 date-times with their offset, as the
// update feed carries them.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace corvane {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers; empty for a release
  std::string build;             // build metadata, ignored by comparisons
};

// "MAJOR.MINOR.PATCH[-pre][+build]", without leading zeros in numeric parts.
Result<SemVer> parse_semver(std::string_view text);

// "MAJOR.MINOR.PATCH[-pre][+build]" again.
std::string semver_text(const SemVer& v);

// Precedence order: numbers first, a pre-release below its release, identifiers compared
// numerically when both are numbers, numbers below words. Build metadata does not count.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

struct OffsetDateTime {
  std::int32_t year = 0;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint32_t nanosecond = 0;
  std::int32_t offset_seconds = 0;  // east of UTC
};

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; "t", "z" and a space separator accepted.
Result<OffsetDateTime> parse_rfc3339(std::string_view text);

// "2025-03-14 9:05:00.0 +00:00:00": the date, the time with its hour unpadded and its fraction
// without trailing zeros (at least one digit), then the offset with seconds.
std::string format_release_date(const OffsetDateTime& t);

}  // namespace corvane
