// Pure functions of the colour workflows: setting values, event matching, naming, sizing
// choice, the transform-name classifier and the import summary.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "resolve_control/color_science.h"
#include "resolve_control/event_match.h"
#include "resolve_control/import_summary.h"
#include "resolve_control/logic.h"
#include "resolve_control/output_sizing.h"
#include "support/test_support.h"

namespace corvane {
namespace {

// Each case pairs a number with its expected setting text. Trailing zeros are dropped and values
// round to three decimals. For example, 30000/1001 = 29.97003 gives "29.97", 24000/1001 =
// 23.976024 gives "23.976", 24.0004 gives "24" and 0.00004 gives "0". The case 5e12 is expected to
// come out as 4294967295, the largest 32-bit unsigned value.
TEST(SettingValues, FormatSettingNumber) {
  const std::pair<double, const char*> cases[] = {
      {24.0, "24"},      {23.976, "23.976"},      {30000.0 / 1001.0, "29.97"}, {59.94, "59.94"},
      {24.0004, "24"},   {-3.5, "-3.5"},          {-3.0, "0"},                 {24000.0 / 1001.0, "23.976"},
      {25.5, "25.5"},    {5e12, "4294967295"},    {0.00004, "0"},
  };
  // The streamed number puts the failing entry into the gtest message, because the loop alone
  // would not show which case broke.
  for (const auto& [number, expected] : cases) EXPECT_EQ(format_setting_number(number), expected) << number;
}

TEST(SettingValues, ParseResolutionText) {
  // The separator may be x, X or *, with or without spaces, and words may come before or after the
  // pair. In the triple case the over-long first number is passed over and the later pair 1080x720
  // is returned. A zero side, a missing separator or empty text gives nullopt.
  const std::pair<const char*, std::optional<Resolution>> cases[] = {
      {"1920x1080", Resolution{1920, 1080}},
      {"3840 x 2160", Resolution{3840, 2160}},
      {"1920 X 1080p", Resolution{1920, 1080}},
      {"Resolution 4096*2160", Resolution{4096, 2160}},
      {"99999999999x1080x720", Resolution{1080, 720}},
      {"1080p", std::nullopt},
      {"0x0", std::nullopt},
      {"1920x0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_resolution_text(text), expected) << text;
}

TEST(SettingValues, LargestResolutionAndOrder) {
  // The larger area wins here, since 2048x1080 beats 1920x1080.
  EXPECT_EQ(largest_resolution({{1920, 1080}, {2048, 1080}}), (Resolution{2048, 1080}));
  // With an empty list the result falls back to 7680x4320.
  EXPECT_EQ(largest_resolution({}), (Resolution{7680, 4320}));
  // Equal area: the wider one is larger.
  EXPECT_EQ(largest_resolution({{2000, 1000}, {1000, 2000}}), (Resolution{2000, 1000}));
  // Both areas are at least 2^32 (65536 * 65536), so this checks that the ordering still holds
  // once an area exceeds 32 bits.
  EXPECT_TRUE(resolution_less({65536, 65536}, {65537, 65536}));  // area beyond 32 bits
}

TEST(SettingValues, StrippingAndLooseContainment) {
  // The no-break space U+00A0 is removed along with spaces and dashes, while underscore and dot
  // stay.
  EXPECT_EQ(strip_spaces_and_dashes("Input - Device\u00a0Transform_x.y"), "InputDeviceTransform_x.y");
  // This stripper also removes dots and underscores, so "v2.0_x" becomes "v20x", and the non-ASCII
  // letter is kept as is.
  EXPECT_EQ(strip_name_separators("DaVinci YRGB Color-Managed v2.0_x \u00e9"), "DaVinciYRGBColorManagedv20x\u00e9");
  std::string text = "input device-transform";
  // The caller passes the text together with its stripped copy, so "input device transform" is
  // found in "input device-transform" even though the separators differ.
  EXPECT_TRUE(contains_loosely(text, strip_spaces_and_dashes(text), "input device transform"));
  EXPECT_FALSE(contains_loosely(text, strip_spaces_and_dashes(text), "output transform"));
}

TEST(SettingValues, KeyCandidatesAndUniqueTexts) {
  std::set<std::string> keys = {"acesODT", "other"};
  // "acesODT", which is in the key set, comes ahead of "colorAcesODT", and the repeated candidate
  // appears only once.
  EXPECT_EQ(order_setting_key_candidates(keys, {"colorAcesODT", "acesODT", "colorAcesODT"}),
            (std::vector<std::string>{"acesODT", "colorAcesODT"}));
  std::vector<std::string> list;
  std::set<std::string> seen;
  // Texts are trimmed and compared case-insensitively through seen. So " hd 1080P " counts as a
  // duplicate, the all-space text is dropped, and " 720p " is stored trimmed.
  push_unique_text(list, seen, "HD 1080p");
  push_unique_text(list, seen, " hd 1080P ");
  push_unique_text(list, seen, "   ");
  push_unique_text(list, seen, " 720p ");
  EXPECT_EQ(list, (std::vector<std::string>{"HD 1080p", "720p"}));
}

using Records = std::vector<std::pair<std::int64_t, std::int64_t>>;
using Matches = std::vector<std::optional<std::size_t>>;

// Each event is a pair whose first value is the record-in frame, and items are timeline frames.
// expected holds one entry per event: the index of the matched item, or nullopt. offset is the
// shift expected to be applied to event frames.
struct MatchCase {
  const char* name;
  Records events;
  std::vector<std::int64_t> items;
  std::uint32_t num, den;
  Matches expected;
  std::int64_t offset;
};

template <std::size_t N, typename Match>
void expect_matches(const MatchCase (&cases)[N], Match match) {
  for (const MatchCase& c : cases) {
    // SCOPED_TRACE labels every failure inside this iteration with the case name.
    SCOPED_TRACE(c.name);
    EventItemMatches got = match(c.events, c.items, c.num, c.den);
    EXPECT_EQ(got.matches, c.expected);
    EXPECT_EQ(got.offset, c.offset);
  }
}

// The texts that go to SetSetting keep a point where the user's locale writes a comma.
TEST(SettingValues, NumbersInACommaLocale) {
  const std::optional<std::string> comma = test::comma_decimal_locale();
  // On machines without such a locale the test is skipped rather than failed.
  if (!comma) GTEST_SKIP() << "no comma-decimal locale on this machine: de_DE.UTF-8 is not installed and localedef could not make it";
  // The comma locale stays active for the rest of the test body.
  test::ScopedLocale locale(*comma);
  EXPECT_EQ(format_setting_number(23.976), "23.976");
  EXPECT_EQ(format_setting_number(30000.0 / 1001.0), "29.97");
  EXPECT_EQ(format_setting_number(-3.5), "-3.5");
  EXPECT_EQ(format_setting_number(25.0), "25");
}

TEST(EventItemMatch, Cases) {
  const auto none = std::nullopt;
  // In "origin shift", the event at 86400 and the item at 0 give an offset of -86400. In "three of
  // four", the same shift maps the three events onto items 0, 100 and 200 and leaves item 300
  // unused. The tolerance cases follow from 12 frames at 24 fps: item 212 still matches target
  // 200, but 213 does not. With a zero rate the tolerance is 2, so 302 matches 300 and 403 misses
  // 400.
  const MatchCase cases[] = {
      {"origin shift", {{86400, 86448}}, {0}, 24, 1, {0}, -86400},
      {"three of four", {{90000, 1}, {90100, 1}, {90200, 1}}, {0, 100, 200, 300}, 24, 1, {0, 1, 2}, -90000},
      // Target 105 lies between 100 and 110 after the offset of event 0.
      {"tie takes the earlier item", {{0, 1}, {105, 1}}, {0, 100, 110}, 24, 1, {0, 1}, 0},
      {"same record in: next free item forward", {{0, 1}, {100, 1}, {100, 1}}, {0, 100, 105}, 24, 1, {0, 1, 2}, 0},
      {"same record in: backward when forward is used", {{0, 1}, {100, 1}, {100, 1}}, {0, 95, 100}, 24, 1, {0, 2, 1}, 0},
      {"same record in: none left", {{0, 1}, {100, 1}, {100, 1}}, {0, 100, 200}, 24, 1, {0, 1, none}, 0},
      {"12 frames at 24 fps match", {{0, 1}, {100, 1}, {200, 1}}, {0, 100, 212}, 24, 1, {0, 1, 2}, 0},
      {"13 frames at 24 fps do not", {{0, 1}, {100, 1}, {200, 1}}, {0, 100, 213}, 24, 1, {0, 1, none}, 0},
      {"unknown rate: 2 frames", {{0, 1}, {100, 1}, {200, 1}, {300, 1}, {400, 1}}, {0, 100, 200, 302, 403}, 0, 1,
       {0, 1, 2, 3, none}, 0},
      {"out of order events use the backward scan", {{0, 1}, {200, 1}, {100, 1}}, {0, 100, 200}, 24, 1, {0, 2, 1}, 0},
      {"empty items", {{0, 1}, {5, 1}}, {}, 24, 1, {none, none}, 0},
      {"empty events", {}, {0, 1}, 24, 1, {}, 0},
  };
  expect_matches(cases, match_events_to_timeline_items);
}

TEST(EventItemMatch, MedianOfFirstTwentyPairs) {
  Records events;
  std::vector<std::int64_t> items;
  // Only items 20 to 24 are moved by 7 frames. Because the offset comes from the median of the
  // first twenty pairs, it stays 0. The 7-frame error is within the 12-frame tolerance at 24 fps,
  // so every event still matches its own index.
  for (int i = 0; i < 25; ++i) {
    events.push_back({i * 100, i * 100 + 50});
    items.push_back(i * 100 + (i >= 20 ? 7 : 0));
  }
  EventItemMatches got = match_events_to_timeline_items(events, items, 24, 1);
  EXPECT_EQ(got.offset, 0);
  for (std::size_t i = 0; i < 25; ++i) EXPECT_EQ(got.matches[i], i);
}

TEST(EventItemMatch, ToleranceByRate) {
  // The expected tolerance is half a second of frames, rounded half up. For example, 25 fps gives
  // 12.5, which becomes 13; 30000/1001 gives 14.985, which becomes 15; 5 fps gives 2.5, which
  // becomes 3; and 24000/1001 gives 11.988, which becomes 12. A zero numerator or denominator
  // gives 2.
  const std::tuple<std::uint32_t, std::uint32_t, std::int64_t> cases[] = {
      {24, 1, 12}, {25, 1, 13}, {24000, 1001, 12}, {30000, 1001, 15}, {50, 1, 25}, {5, 1, 3}, {4, 1, 2}, {0, 0, 2},
      {24, 0, 2},
  };
  for (const auto& [num, den, tolerance] : cases) EXPECT_EQ(match_tolerance(num, den), tolerance) << num << "/" << den;
}

TEST(EventItemMatch, RecordFramesAtAnotherRate) {
  // The frame is scaled by the ratio of the rates and rounded half away from zero. So 100 at 25
  // becomes 96 at 24, 13 becomes 12.48 and then 12, and 1 at 48 becomes 0.5 at 24 and then 1.
  // Rates that share a timecode base, such as 24 and 24000/1001 or 30000/1001 and 30, leave the
  // frame as it is, and so does a zero rate. The int64 maximum at double the rate is expected to
  // stay at the maximum.
  const std::tuple<std::int64_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::int64_t> cases[] = {
      {90000, 25, 1, 24, 1, 86400},          // 01:00:00:00 at 25 is 01:00:00:00 at 24
      {100, 25, 1, 24, 1, 96},               //
      {13, 25, 1, 24, 1, 12},                // 12.48 rounds down
      {26, 24, 1, 48, 1, 52},                //
      {1, 48, 1, 24, 1, 1},                  // 0.5 rounds away from zero
      {-1, 48, 1, 24, 1, -1},                //
      {86400, 24, 1, 24000, 1001, 86400},    // one timecode base: the same frames
      {107892, 30000, 1001, 30, 1, 107892},  //
      {500, 0, 1, 24, 1, 500},               // an unknown rate leaves the frame
      {500, 25, 1, 24, 0, 500},              //
      {std::numeric_limits<std::int64_t>::max(), 24, 1, 48, 1, std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& [frame, from_num, from_den, to_num, to_den, expected] : cases) {
    EXPECT_EQ(rescale_record_frame(frame, from_num, from_den, to_num, to_den), expected)
        << frame << " at " << from_num << "/" << from_den << " to " << to_num << "/" << to_den;
  }
}

TEST(EventItemMatch, ExtremeFramesDoNotOverflow) {
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  // The event frames span the whole int64 range and the items sit at its top. The check only
  // requires one result entry per event.
  EventItemMatches got = match_events_to_timeline_items({{-big, 0}, {big, 0}}, {big - 1, big}, 24, 1);
  EXPECT_EQ(got.matches.size(), 2u);
}

TEST(OutputSizingChoice, Table) {
  const std::vector<Resolution> hd_uhd = {{1920, 1080}, {3840, 2160}};
  // Each case lists the available sizes, the source size, the expected output size and the
  // expected monitor size. The monitor is the largest listed size in every case, and 7680x4320
  // when the list is empty.
  struct Case {
    std::vector<Resolution> list;
    Resolution source, output, monitor;
  } cases[] = {
      {{}, {1920, 1080}, {1920, 1080}, {7680, 4320}},
      {hd_uhd, {4096, 2160}, {1920, 1080}, {3840, 2160}},
      {hd_uhd, {3000, 2000}, {3840, 2160}, {3840, 2160}},
      {hd_uhd, {8192, 4320}, {1920, 1080}, {3840, 2160}},
      {{{3840, 2160}, {2048, 1080}, {1920, 1080}}, {1000, 1000}, {1920, 1080}, {3840, 2160}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_output_resolution(c.list, c.source.width, c.source.height), c.output);
    EXPECT_EQ(largest_resolution(c.list), c.monitor);
  }
}

TEST(OutputSizingChoice, MonitorFormatNames) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  // For 3840x2160, the bare format name comes first, then that name with each rate, and only then
  // the next label, "4K 2160p".
  monitor_format_candidates(3840, 2160, {"23.976", "23.98", "24"}, names, seen);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
            (std::vector<std::string>{"UHD 2160p", "UHD 2160p 23.976", "UHD 2160p 23.98", "UHD 2160p 24", "4K 2160p"}));
  std::size_t before = names.size();
  monitor_format_candidates(4096, 2160, {"23.976", "23.98", "24"}, names, seen);
  // "4K 2160p" and "2160p" with their rates are already there; only "DCI 2160p" is new.
  EXPECT_EQ(names.size(), before + 4);
  names.clear();
  seen.clear();
  // With a new seen set and a size that has no named label, the candidates are "2560x1440" and
  // "2560 x 1440", each followed by its rate variant.
  monitor_format_candidates(2560, 1440, {"25"}, names, seen);
  EXPECT_EQ(names, (std::vector<std::string>{"2560x1440", "2560x1440 25", "2560 x 1440", "2560 x 1440 25"}));
}

TEST(TransformKeys, Classifier) {
  using K = TransformKind;
  // The result is a rank, or nullopt when the name does not qualify for that kind. "colorAcesODT"
  // is rejected as input but ranks 1 as output. "Input ODT" ranks as output, and generic names
  // such as "Color Space Transform" or "Input Color Space" give nullopt.
  const std::tuple<K, const char*, std::optional<std::uint32_t>> cases[] = {
      {K::Input, "colorAcesIDT", 0},          {K::Input, "IDT", 1},
      {K::Input, "Input Device Transform", 0}, {K::Input, "Input_Device-Transform", 0},
      {K::Input, "LUT Input Transform", std::nullopt}, {K::Input, "Input Color Space", std::nullopt},
      {K::Input, "inputColorSpace", std::nullopt},     {K::Input, "timelineInputTransform", std::nullopt},
      {K::Input, "acesInputTransform", 0},  {K::Input, "ACES Transform Input", 2},     {K::Input, "input transform", 3},
      {K::Input, "colorAcesODT", std::nullopt},
      {K::Output, "colorAcesODT", 1},          {K::Output, "acesODT", 1},
      {K::Output, "colorAcesOutputTransform", 0}, {K::Output, "outputDeviceTransform", 0},
      {K::Output, "timelineOutputTransform", 3}, {K::Output, "Input ODT", 1},
      {K::Output, "Display Output Transform", 3}, {K::Output, "Color Space Transform", std::nullopt},
      {K::Output, "inputDeviceTransform", std::nullopt}, {K::Output, "ACES display transform", 2},
  };
  for (const auto& [kind, name, rank] : cases) {
    EXPECT_EQ(classify_transform_key(kind, name), rank) << name << (kind == K::Input ? " as input" : " as output");
  }
}

TEST(TransformKeys, ColorScienceValuesAndSettingKeys) {
  // Case and spacing are ignored, so "  RCMv2 " and "davinciYRGBColorManagedv2" both classify as
  // Rcmv2. The managed name without a version 2 stays Unknown.
  const std::pair<const char*, ColorWorkflow> cases[] = {
      {"DaVinci YRGB Color Managed v2", ColorWorkflow::Rcmv2}, {"davinciYRGBColorManagedv2", ColorWorkflow::Rcmv2},
      {"DaVinci YRGB Color Managed 2", ColorWorkflow::Rcmv2},  {"  RCMv2 ", ColorWorkflow::Rcmv2},
      {"ACEScct", ColorWorkflow::Aces},                        {"DaVinci YRGB Color Managed", ColorWorkflow::Unknown},
      {"DaVinci YRGB", ColorWorkflow::Unknown},                {"", ColorWorkflow::Unknown},
  };
  for (const auto& [value, workflow] : cases) EXPECT_EQ(classify_color_science_value(value), workflow) << value;
  EXPECT_TRUE(is_color_setting_key("colorScienceMode"));
  EXPECT_TRUE(is_color_setting_key("inputDRT"));
  EXPECT_TRUE(is_color_setting_key("isAutoColorManage"));
  EXPECT_FALSE(is_color_setting_key("timelineFrameRate"));
  // The value is returned trimmed of surrounding spaces.
  EXPECT_EQ(normalize_setting_value("x", "  ACES  "), "ACES");
}

TEST(TransformKeys, BestSettingEntrySkipsBlankValues) {
  // "colorAcesIDT" holds only spaces, so it is passed over. Of the two remaining input keys,
  // "idtKey" is the one expected.
  ColorSettingsMap map = {{"colorAcesIDT", "  "}, {"Input Transform", "Sony"}, {"idtKey", "ARRI"}};
  auto best = best_setting_entry(map, is_input_transform_key);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->first, "idtKey");
  // A map whose only matching key has an empty value yields no entry.
  EXPECT_FALSE(best_setting_entry({{"colorAcesIDT", ""}}, is_input_transform_key));
}

// conform_4k builds a UHD 23.976 conform with output and monitor sizes set. sdi_applied keeps its
// default, which the summary reports as "SDI link unavailable".
ConformOutcome conform_4k() {
  ConformOutcome c;
  c.output_size = std::pair(3840u, 2160u);
  c.monitor_size = std::pair(3840u, 2160u);
  c.fps_num = 24000;
  c.fps_den = 1001;
  c.width = 3840;
  c.height = 2160;
  return c;
}

TEST(ImportSummary, Lines) {
  ColorInheritResult aces;
  aces.workflow = ColorWorkflow::Aces;
  aces.odt_found = true;
  aces.odt_applied = 1;
  aces.idt_found = true;
  aces.idt_items_updated = 1;
  aces.extra_timeline_clips_skipped = 41;
  EXPECT_EQ(format_import_summary("Reel 1 roundtrip", aces, conform_4k()),
            "Resolve import complete: Reel 1 roundtrip (ACES inherited; ODT applied; IDT media pool items 1, extra "
            "timeline clips skipped 41; timeline 3840x2160 @ 23.976; output 3840x2160; monitor 3840x2160; SDI link "
            "unavailable)");

  // With the transforms found but zero applied, the summary reports "apply failed" and adds the
  // IDT warning.
  ColorInheritResult failed = aces;
  failed.odt_applied = 0;
  failed.idt_items_updated = 0;
  failed.extra_timeline_clips_skipped = 0;
  EXPECT_NE(format_import_summary("T", failed, conform_4k())
                .find("(ACES inherited; ODT apply failed; IDT media pool items 0, warning: IDT apply failed; "),
            std::string::npos);

  // A default result with the ACES workflow reports both transforms as skipped because none was
  // found.
  ColorInheritResult skipped;
  skipped.workflow = ColorWorkflow::Aces;
  EXPECT_NE(format_import_summary("T", skipped, conform_4k())
                .find("(ACES inherited; ODT skipped (no project ODT found); IDT skipped (no project IDT found); "),
            std::string::npos);

  ColorInheritResult rcm;
  rcm.workflow = ColorWorkflow::Rcmv2;
  // Output and monitor sizes stay unset and print as "not applied". drop_frame appends " DF" after
  // the rate.
  ConformOutcome df;
  df.fps_num = 30000;
  df.fps_den = 1001;
  df.drop_frame = true;
  df.width = 1920;
  df.height = 1080;
  df.sdi_applied = true;
  EXPECT_EQ(format_import_summary("T", rcm, df),
            "Resolve import complete: T (RCMv2 inherited; DRT skipped (no project DRT found); timeline 1920x1080 @ "
            "29.97 DF; output not applied; monitor not applied; SDI link applied)");
  // A found DRT with no keys applied reads as failed. Once keys are counted, the count is printed
  // instead.
  rcm.drt_found = true;
  EXPECT_NE(format_import_summary("T", rcm, df).find("; DRT apply failed; "), std::string::npos);
  rcm.drt_keys_applied = 3;
  EXPECT_NE(format_import_summary("T", rcm, df).find("; DRT keys applied 3; "), std::string::npos);

  ColorInheritResult other;
  // A zero rate denominator makes the rate print as "unknown". The default workflow gives the
  // project-mode wording.
  df.fps_den = 0;
  EXPECT_EQ(format_import_summary("T", other, df),
            "Resolve import complete: T (Project color mode inherited; No ACES/RCMv2 transform override; timeline "
            "1920x1080 @ unknown; output not applied; monitor not applied; SDI link applied)");
}

TEST(TimelineNaming, NamesMatchLoosely) {
  // The base must appear case-insensitively and stand alone, bounded by the ends of the name or by
  // a space, dash, underscore or dot. "Reel 10" and "Reel 1v2" fail because more characters follow
  // directly. Identical names, names that differ only in case, and an empty side are all false.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"Reel 1 roundtrip", "Reel 1", true}, {"final_Reel 1", "reel 1", true}, {"  REEL 1-v2 ", "reel 1", true},
      {"Reel 10", "Reel 1", false},         {"Reel 1", "Reel 1", false},      {"reel 1", "REEL 1", false},
      {"Reel 1v2", "reel 1", false},        {"x", "", false},                 {"", "x", false},
      {"Reel 1.v2", "Reel 1", true},
  };
  for (const auto& [name, base, expected] : cases) EXPECT_EQ(names_match_loosely(name, base), expected) << name;
}

TEST(TimelineNaming, EpisodeNames) {
  // An "episode", "ep" or "e" marker before a number adds "Ep" plus the number padded to two
  // digits. "deep 4" qualifies, while "Scene 4", "Epic 2" and "episodes 2" do not. A number too
  // large for 32 bits leaves the name unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"Episode 5", "Ep05 Episode 5"}, {"show_ep03_final", "Ep03 show_ep03_final"}, {"E12 Reel", "Ep12 E12 Reel"},
      {"Day 1 - e7", "Ep07 Day 1 - e7"}, {"Scene 4", "Scene 4"},                     {"deep 4", "Ep04 deep 4"},
      {"Epic 2", "Epic 2"},            {"  Episode\t-/_123 x ", "Ep123 Episode\t-/_123 x"},
      {"episodes 2", "episodes 2"},    {"ep 4294967296", "ep 4294967296"},
  };
  for (const auto& [bin, expected] : cases) EXPECT_EQ(episode_timeline_name(bin, ""), expected) << bin;
  // The suffix is appended after the bin name.
  EXPECT_EQ(episode_timeline_name("Ep 1", " roundtrip"), "Ep01 Ep 1 roundtrip");
  EXPECT_EQ(parse_episode_number("4294967296"), std::nullopt);
  // Leading digits are read and trailing letters ignored, but the text must start with a digit, as
  // "x1" shows.
  EXPECT_EQ(parse_episode_number("007b"), 7u);
  EXPECT_EQ(parse_episode_number("x1"), std::nullopt);
}

}  // namespace
}  // namespace corvane
