/*
 * Checks the pure text helpers behind the update window: byte sizes, time-left estimates, the
 * per-phase install view, release-date parsing and formatting, and semantic-version parsing and
 * ordering. Each test walks a table of inputs with expected results. It streams the input into the
 * failure message, so a mismatch names its case. The helpers take plain values such as
 * InstallProgress, so no window, thread or network is involved.
 */
#include <gtest/gtest.h>

#include "about/update_window.h"
#include "about/version_text.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

// The boundaries pin the unit switch. 1023 stays in bytes while 1024 becomes 1.0 KB, and 1048575
// is shown as 1024.0 KB rather than rounding up to MB. GB gets two decimals where KB and MB get
// one. UINT64_MAX (2^64 bytes, 2^34 GB) checks that the largest input stays in GB.
TEST(UpdateText, FormatByteSize) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},           {512, "512 B"},           {1023, "1023 B"},          {1024, "1.0 KB"},
      {1536, "1.5 KB"},     {1048575, "1024.0 KB"},   {1048576, "1.0 MB"},       {1073741824, "1.00 GB"},
      {UINT64_MAX, "17179869184.00 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_byte_size(bytes), text) << bytes;
}

TEST(UpdateText, TimeLeft) {
  // A nullopt total means the size is unknown, and a nullopt elapsed means no timing has been
  // taken yet.
  struct Case {
    std::optional<std::uint64_t> total;
    std::uint64_t downloaded;
    std::optional<std::chrono::nanoseconds> elapsed;
    const char* text;
  };
  // Rules: an unknown total gives "calculating". Reaching or passing the total gives 0s even
  // without timing. Missing or zero elapsed, or nothing downloaded yet, gives "calculating". For
  // example, {241, 1, 1s} means 1 B/s with 240 B left, which is 240 s, shown as 4m 0s. An hour or
  // more shows hours and minutes only. The last case expects "calculating" when the estimate is
  // too large to show.
  const Case cases[] = {
      {std::nullopt, 10, 1s, "Time left: calculating..."},
      {100, 100, std::nullopt, "Time left: 0s"},
      {100, 150, 1s, "Time left: 0s"},
      {0, 0, std::nullopt, "Time left: 0s"},
      {100, 50, std::nullopt, "Time left: calculating..."},
      {100, 50, 0s, "Time left: calculating..."},
      {100, 0, 5s, "Time left: calculating..."},
      {3600 + 1, 1, 1s, "Time left: 1h 0m"},
      {3599 + 1, 1, 1s, "Time left: 59m 59s"},
      {59 + 1, 1, 1s, "Time left: 59s"},
      {60 + 1, 1, 1s, "Time left: 1m 0s"},
      {3900 * 2, 3900, 3900s, "Time left: 1h 5m"},
      {241, 1, 1s, "Time left: 4m 0s"},
      {10, 4, 1500ms, "Time left: 2s"},  // 6 / (4 / 1.5) = 2.25 s, fraction dropped
      {UINT64_MAX, 1, std::chrono::nanoseconds(INT64_MAX), "Time left: calculating..."},
  };
  // The phase is fixed at Downloading. The message prints "downloaded of total", with ? for an
  // unknown total.
  for (const auto& c : cases)
    EXPECT_EQ(time_left_text(InstallProgress{c.total, c.elapsed, c.downloaded, InstallPhase::Downloading}), c.text)
        << c.downloaded << " of " << (c.total ? std::to_string(*c.total) : "?");
}

TEST(UpdateText, InstallViewByPhase) {
  // Elapsed is fixed at 1s, so the Downloading estimate is determined: 50 of 100 B in 1s is 50
  // B/s, which leaves 1s.
  auto view = [](std::optional<std::uint64_t> total, std::uint64_t done, InstallPhase phase) {
    return install_view(InstallProgress{total, 1s, done, phase});
  };
  auto v = view(std::nullopt, 0, InstallPhase::Preparing);
  EXPECT_EQ(v.phase_line, "Preparing update...");
  EXPECT_EQ(v.bar_text, "Preparing download...");
  EXPECT_FALSE(v.fraction);
  EXPECT_EQ(v.below, "Waiting for download to begin...");

  v = view(100, 50, InstallPhase::Downloading);
  EXPECT_EQ(v.phase_line, "Downloading update...");
  EXPECT_EQ(v.bar_text, "50 B / 100 B");
  ASSERT_TRUE(v.fraction);
  EXPECT_FLOAT_EQ(*v.fraction, 0.5f);
  EXPECT_EQ(v.below, "Time left: 1s");

  // Downloading past the total clamps the fraction to 1.
  v = view(100, 150, InstallPhase::Downloading);
  EXPECT_FLOAT_EQ(*v.fraction, 1.0f);

  // A zero total gives no fraction, yet the text still shows both counts.
  v = view(0, 10, InstallPhase::Downloading);
  EXPECT_EQ(v.bar_text, "10 B / 0 B");
  EXPECT_FALSE(v.fraction);

  // With no total, only the amount so far is shown and the bar has no fraction.
  v = view(std::nullopt, 2048, InstallPhase::Downloading);
  EXPECT_EQ(v.bar_text, "2.0 KB downloaded");
  EXPECT_FALSE(v.fraction);
  EXPECT_EQ(v.below, "Time left: calculating...");

  v = view(10, 10, InstallPhase::Verifying);
  // std::tie compares the three strings in one assertion, so a mismatch prints them all together.
  EXPECT_EQ(std::tie(v.phase_line, v.bar_text, v.below),
            std::make_tuple(std::string("Verifying update..."), std::string("Verifying package..."),
                            std::string("Checking update integrity...")));
  v = view(10, 10, InstallPhase::Installing);
  EXPECT_EQ(std::tie(v.phase_line, v.bar_text, v.below),
            std::make_tuple(std::string("Installing update..."), std::string("Installing files..."),
                            std::string("Applying update...")));
}

// Accepted: Z or z, a T, t or space separator, a leap second of 60, and fractions with trailing
// zeros dropped (".0" when absent). Hours are not zero-padded and offsets gain seconds. Rejected:
// a date alone, February 30, no offset, an empty fraction, hour 24, an offset without a colon, and
// month 13.
TEST(UpdateText, ReleaseDate) {
  const std::pair<const char*, const char*> cases[] = {
      {"2025-03-14T09:05:00Z", "2025-03-14 9:05:00.0 +00:00:00"},
      {"2025-03-14T19:05:07.120+02:00", "2025-03-14 19:05:07.12 +02:00:00"},
      {"2025-03-14t00:00:00.000000005-05:30", "2025-03-14 0:00:00.000000005 -05:30:00"},
      {"2024-02-29 23:59:60.5z", "2024-02-29 23:59:60.5 +00:00:00"},
  };
  for (const auto& [in, out] : cases) {
    auto t = parse_rfc3339(in);
    ASSERT_TRUE(t) << in;
    EXPECT_EQ(format_release_date(*t), out);
  }
  for (const char* bad : {"", "2025-03-14", "2025-02-30T00:00:00Z", "2025-03-14T09:05:00", "2025-03-14T09:05:00.Z",
                          "2025-03-14T24:00:00Z", "2025-03-14T09:05:00+0200", "2025-13-01T00:00:00Z"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

TEST(UpdateText, SemanticVersionOrder) {
  // Each is below the next.
  const char* ordered[] = {"0.5.17", "0.5.18-alpha", "0.5.18-alpha.1", "0.5.18-alpha.beta", "0.5.18-beta.2",
                           "0.5.18-beta.11", "0.5.18-rc.1", "0.5.18", "0.5.19", "0.10.0", "1.0.0"};
  // Each adjacent pair is checked in both directions. The pairs cover a prerelease below its
  // release, alpha below alpha.1, numeric identifiers below alphanumeric ones, beta.2 below
  // beta.11, and 0.5.19 below 0.10.0.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_semver(ordered[i]);
    auto b = parse_semver(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i];
    EXPECT_TRUE(compare_semver(*a, *b) < 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_TRUE(compare_semver(*b, *a) > 0);
  }
  // Build metadata after + is ignored when ordering.
  EXPECT_TRUE(compare_semver(*parse_semver("1.2.3+build.7"), *parse_semver("1.2.3")) == 0);
  // Rejected: leading zeros in the core or in a numeric prerelease, an empty prerelease or build,
  // a prefix, and a component too large for its integer.
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+", "-1.2.3", "v1.2.3",
                          "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
}

}  // namespace
}  // namespace corvane
