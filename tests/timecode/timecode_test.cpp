/*
 * Checks the conversion between frame counts and timecode text in both directions: table cases,
 * extreme rates that must not crash, an exhaustive drop-frame round trip over a day, and seeded
 * random round trips. Rates are num/den; drop-frame text puts ';' before the frames.
 */
#include "timecode/timecode.h"

#include <gtest/gtest.h>

#include <random>

namespace corvane {
namespace {

struct FormatCase {
  std::uint64_t frames;
  std::uint32_t num, den;
  bool df;
  const char* text;
};

TEST(Timecode, FormatsAtEveryKindOfRate) {
  // At 30000/1001 DF the first minute holds 60 x 30 = 1800 labels, so frame 1800 would be
  // 00:01:00;00, but labels ;00 and ;01 are skipped and it reads ;02. Ten minutes hold 10 x 1800 -
  // 9 x 2 = 17982 frames, and one hour 6 x 17982 = 107892. At 60000/1001 four labels are skipped.
  // At 120000/1001, 1798 = 14 x 120 + 118, with no skip yet.
  const FormatCase cases[] = {
      {86400, 24, 1, false, "01:00:00:00"},
      {86400, 24, 1, true, "01:00:00:00"},  // 24 is no multiple of 30: flag ignored
      {0, 30000, 1001, true, "00:00:00;00"},
      {1799, 30000, 1001, true, "00:00:59;29"},
      {1800, 30000, 1001, true, "00:01:00;02"},
      {17981, 30000, 1001, true, "00:09:59;29"},
      {17982, 30000, 1001, true, "00:10:00;00"},
      {107892, 30000, 1001, true, "01:00:00;00"},
      {3596, 60000, 1001, true, "00:00:59;56"},
      {3600, 60000, 1001, true, "00:01:00;04"},
      {1800, 30000, 1001, false, "00:01:00:00"},  // plain counting at 30
      {86400, 24000, 1001, true, "01:00:00:00"},  // plain counting at 24
      {100 * 3600 * 25, 25, 1, false, "100:00:00:00"},
      {5, 1, 3, false, "00:00:05:00"},            // a rate rounding to 0 counts as 1
      {5, 0, 0, true, "00:00:05:00"},             // zero denominator: no crash
      {1798, 120000, 1001, true, "00:00:14;118"},
  };
  // The message names the failing case, since the table shares one expectation line.
  for (const auto& c : cases) {
    EXPECT_EQ(frames_to_timecode(c.frames, c.num, c.den, c.df), c.text)
        << c.frames << " at " << c.num << "/" << c.den << (c.df ? " DF" : "");
  }
}

// A case whose `frames` is nullopt expects the text to be rejected.
struct ParseCase {
  const char* text;
  std::uint32_t num, den;
  bool df;
  std::optional<std::uint64_t> frames;
};

TEST(Timecode, ParsesAndRejects) {
  // "00:01:00;00" with DF is 1800 - 2 = 1798, the same frame as "00:00:59;28" (59 x 30 + 28).
  // "1:2:3:4" at 25 is 3723 x 25 + 4 = 93079.
  const ParseCase cases[] = {
      {"01:00:00:00", 24, 1, false, 86400},
      {"01:00:00;00", 30000, 1001, true, 107892},
      {"01:00:00:00", 30000, 1001, true, 107892},   // separators do not choose the counting
      {"01:00:00;00", 30000, 1001, false, 108000},
      {"00:01:00;00", 30000, 1001, true, 1798},     // a skipped label is not rejected
      {"00:00:59;28", 30000, 1001, true, 1798},
      {"1:2:3:4", 25, 1, false, (3600 + 120 + 3) * 25 + 4},
      {"+01:00:00:+00", 24, 1, false, 86400},
      {"01:00:00:00:99", 24, 1, false, 86400},       // extra pieces are ignored
      {"01:00:00:00:xx", 24, 1, false, 86400},
      {"00:00:00:45", 24, 1, false, 45},             // no range checks
      {"99:99:99:99", 24, 1, false, (3600ull * 99 + 60 * 99 + 99) * 24 + 99},
      {"00:00:10:07", 1, 3, false, 7},               // rounded rate 0: only frames count
      {"-01:00:00:00", 24, 1, false, std::nullopt},
      {"01::00:00", 24, 1, false, std::nullopt},
      {"01:00:00", 24, 1, false, std::nullopt},
      {"01:00:00:00 ", 24, 1, false, std::nullopt},
      {"01:00:0x:00", 24, 1, false, std::nullopt},
      {"01:00:00:", 24, 1, false, std::nullopt},
      {"+:00:00:00", 24, 1, false, std::nullopt},
      {"", 24, 1, false, std::nullopt},
      {"99999999999999999999:00:00:00", 24, 1, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timecode_to_frames(c.text, c.num, c.den, c.df), c.frames) << c.text;
  }
}

TEST(Timecode, ExtremeRatesDoNotCrash) {
  // Each mix of 0, 1 and the largest numerator and denominator, with both flag values and the
  // largest frame count; only a non-empty result is checked, and the parse results are dropped.
  for (std::uint32_t num : {0u, 1u, 4294967295u}) {
    for (std::uint32_t den : {0u, 1u, 1001u, 4294967295u}) {
      for (bool df : {false, true}) {
        const std::string text = frames_to_timecode(UINT64_MAX, num, den, df);
        EXPECT_FALSE(text.empty());
        (void)timecode_to_frames("99:99:99:99", num, den, df);
        (void)timecode_to_frames("18446744073709551615:18446744073709551615:0:0", num, den, df);
      }
    }
  }
  // A rate of 4294967295/1 keeps its value when rounded; a zero denominator rounds to 0.
  EXPECT_EQ(rounded_frame_rate(4294967295u, 1), 4294967295u);
  EXPECT_EQ(rounded_frame_rate(1, 0), 0u);
}

// FAIL returns from this helper, so only the first frame that does not come back is reported.
void expect_round_trip_range(std::uint32_t num, std::uint32_t den, bool df, std::uint64_t last) {
  for (std::uint64_t n = 0; n <= last; ++n) {
    const std::string text = frames_to_timecode(n, num, den, df);
    const auto back = timecode_to_frames(text, num, den, df);
    if (back != n) {
      FAIL() << "frame " << n << " at " << num << "/" << den << (df ? " DF" : "") << " gave " << text;
    }
  }
}

TEST(Timecode, DropFrameRoundTripOverEveryFrameOfADay) {
  // 24 hours hold 144 ten-minute blocks.
  expect_round_trip_range(30000, 1001, true, 144ull * 17982 - 1);
  expect_round_trip_range(60000, 1001, true, 144ull * 35964 - 1);
}

TEST(Timecode, RoundTripAtOtherRates) {
  struct Rate {
    std::uint32_t num, den;
    bool df;
  } rates[] = {{24, 1, false},     {25, 1, false},       {30, 1, true},        {30000, 1001, false},
               {24000, 1001, true}, {120000, 1001, true}, {1, 1, false},        {48, 1, false},
               {3, 2, false},      {240, 1, false},      {4294967295u, 1, true}};
  // A fixed seed makes each run draw the same frames.
  std::mt19937_64 random(7);
  for (const auto& r : rates) {
    expect_round_trip_range(r.num, r.den, r.df, 20000);
    for (int i = 0; i < 10000; ++i) {
      // Below 10^10 frames, which runs far past 99 hours, so hour fields wider than two digits get
      // round-tripped too.
      const std::uint64_t n = random() % 10000000000ull;
      // ASSERT ends this test at the first random mismatch.
      ASSERT_EQ(timecode_to_frames(frames_to_timecode(n, r.num, r.den, r.df), r.num, r.den, r.df), n)
          << n << " at " << r.num << "/" << r.den;
    }
  }
}

}  // namespace
}  // namespace corvane
