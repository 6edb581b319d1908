/*
 * Tests the XMP ingredient helpers. These parse XMP time values, detect audio files by extension,
 * and build clip-path identity keys. ingredient_identity_keys_for_range picks the ingredient
 * identities whose part time ranges overlap a clip's source frame range, or falls back to the clip
 * path key with an explanatory note. select_ingredients_by_identity narrows a scan to one
 * identity, and format_ingredient_summary prints the count of each scan list.
 */
#include "media_source/ingredients.h"

#include <gtest/gtest.h>

#include "media_source/xmp.h"
#include "util/text.h"

namespace corvane {
namespace {

using u128 = unsigned __int128;

// A time value is an unsigned integer with an optional "f" and a nonzero denominator. Surrounding
// spaces and a leading '+' are allowed. Values reach 2^128 - 1, and one more is rejected. Signs
// other than '+', decimals and missing parts are rejected.
TEST(PartTime, ParseTimeValue) {
  struct Case {
    const char* text;
    std::optional<XmpTimeValue> want;
  };
  // Adds two halves so the value 2^128 - 1 is built without shifting by 128 bits, which would be
  // undefined.
  const u128 big = (u128{1} << 127) + ((u128{1} << 127) - 1);  // 2^128 - 1
  const Case cases[] = {
      {"48", XmpTimeValue{48, std::nullopt}},
      {"1001f24000", XmpTimeValue{1001, u128{24000}}},
      {" 7 f 2 ", XmpTimeValue{7, u128{2}}},
      {"+7", XmpTimeValue{7, std::nullopt}},
      {"340282366920938463463374607431768211455", XmpTimeValue{big, std::nullopt}},
      {"340282366920938463463374607431768211456", std::nullopt},
      {"5f0", std::nullopt},
      {"f24000", std::nullopt},
      {"5f", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_xmp_time_value(c.text), c.want) << c.text;
}

// The extension check ignores case and trailing spaces and accepts either path separator. The
// extension must belong to the last path component, and a bare ".wav" with no stem does not count.
TEST(PartTime, AudioPaths) {
  const std::pair<const char*, bool> cases[] = {
      {"clip.WAV ", true},  {".wav", false},       {"take.wave", true},
      {"/a/b.mov", false},  {"C:\\Snd\\x.FLAC", true}, {"a.wav/clip", false},
      {"noext", false},     {"dir.mp3\\", false},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(is_audio_file_path(path), want) << path;
}

// The key is "clippath:" plus the trimmed, lowercased path. A blank or absent path gives no key.
TEST(PartTime, ClipPathKey) {
  EXPECT_EQ(clip_path_identity_key(std::string(" /Vol/A.MOV ")), "clippath:/vol/a.mov");
  EXPECT_EQ(clip_path_identity_key(std::string("  ")), std::nullopt);
  EXPECT_EQ(clip_path_identity_key(std::nullopt), std::nullopt);
}

// An empty iid leaves instance_id unset, so the row has no instance identity.
XmpIngredient ing(std::string iid, std::optional<std::string> part,
                  std::optional<std::string> path = std::nullopt) {
  XmpIngredient i;
  if (!iid.empty()) i.instance_id = iid;
  i.to_part = part;
  i.file_path = path;
  return i;
}

// Fills identity keys the way a scan would, deduplicated ignoring case, while keeping every row,
// duplicates included.
MediaScan scan_of(std::vector<XmpIngredient> rows) {
  MediaScan scan;
  for (const auto& r : rows) {
    if (auto key = xmp_reference_key(r)) push_unique_ignore_case(scan.ingredient_identity_keys, *key);
  }
  scan.ingredient_rows = std::move(rows);
  return scan;
}

using Range = std::optional<std::pair<std::int64_t, std::int64_t>>;

// range is the clip's source frame range and num/den its frame rate. The expected note is empty
// when no fallback or warning applies.
struct KeyCase {
  const char* name;
  std::optional<std::string> path;
  std::optional<MediaScan> scan;
  Range range;
  std::uint32_t num;
  std::uint32_t den;
  std::vector<std::string> keys;
  std::optional<std::string> note;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeysForRange : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeysForRange, Selects) {
  const KeyCase& c = GetParam();
  const auto got = ingredient_identity_keys_for_range(c.path, c.scan, c.range, c.num, c.den);
  EXPECT_EQ(got.keys, c.keys);
  EXPECT_EQ(got.note, c.note);
}

// kClipKey is what clip_path_identity_key returns for kClip.
const std::string kClip = "/V/Render.mov";
const std::string kClipKey = "clippath:/v/render.mov";
const char* kPartA = "time:48048f24000d24024f24000";  // [48, 72) at 24 fps

// A scan with identity keys but no rows, for the cases that have no part timing.
MediaScan keys_only(std::vector<std::string> keys) {
  MediaScan scan;
  scan.ingredient_identity_keys = std::move(keys);
  return scan;
}

// Overlap is half-open on both sides: part [48,72) meets range [71,100) but not [72,100). In the
// NTSC case, 1001/24000 s is exactly one frame at 24000/1001. A zero-length part at frame 2 still
// counts inside [1,3). Rows that cannot be mapped (zero rate, overflowing start) are skipped, and
// the others still count. Identities that differ only in case merge into one lowercase "iid:" key.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeysForRange,
    ::testing::Values(
        KeyCase{"no_scan", kClip, std::nullopt, Range{{0, 10}}, 24, 1, {kClipKey}, std::nullopt},
        KeyCase{"no_scan_no_path", std::nullopt, std::nullopt, std::nullopt, 24, 1, {}, std::nullopt},
        KeyCase{"no_rows_one_key", kClip, keys_only({"doc:x"}), std::nullopt, 24, 1, {"doc:x"}, std::nullopt},
        KeyCase{"no_rows_two_keys", kClip, keys_only({"doc:x", "doc:y"}), std::nullopt, 24, 1, {kClipKey},
                "2 ingredient identities without part mapping; using clip path fallback"},
        KeyCase{"no_rows_no_keys", kClip, MediaScan{}, std::nullopt, 24, 1, {kClipKey}, std::nullopt},
        KeyCase{"no_range_one_identity", kClip, scan_of({ing("a", kPartA), ing("a", std::nullopt)}),
                std::nullopt, 24, 1, {"iid:a"}, std::nullopt},
        KeyCase{"no_range_two_identities", kClip, scan_of({ing("a", kPartA), ing("b", kPartA)}),
                std::nullopt, 24, 1, {kClipKey},
                "2 ingredient identities present but clip source range unavailable; using clip path fallback"},
        KeyCase{"no_range_audio_only", kClip, scan_of({ing("a", kPartA, "/s/a.wav")}), std::nullopt, 24, 1,
                {kClipKey},
                "1 ingredient identities are audio-only or unsupported for source mapping; using clip path fallback"},
        KeyCase{"overlap_at_end_frame", kClip, scan_of({ing("a", kPartA), ing("b", "time:0d24")}),
                Range{{71, 100}}, 24, 1, {"iid:a"}, std::nullopt},
        KeyCase{"no_overlap_falls_back_to_clip", kClip, scan_of({ing("a", kPartA), ing("b", "time:0d24")}),
                Range{{72, 100}}, 24, 1, {kClipKey},
                "No ingredient part overlapped clip source range; using clip path fallback"},
        KeyCase{"no_overlap_single_identity_without_clip", std::nullopt, scan_of({ing("a", kPartA)}),
                Range{{72, 100}}, 24, 1, {"iid:a"},
                "No ingredient part overlapped clip source range; using clip path fallback"},
        KeyCase{"ntsc_one_frame_and_zero_length", kClip,
                scan_of({ing("a", "time:1001f24000d1001f24000"), ing("b", "time:2002f24000d0")}),
                Range{{1, 3}}, 24000, 1001, {"iid:a", "iid:b"}, std::nullopt},
        KeyCase{"unmappable_parts_several_identities", kClip,
                scan_of({ing("a", "time:10d5"), ing("b", "time:"), ing("c", "TIME:0d1f24")}), Range{{0, 10}},
                24, 1, {kClipKey},
                "Could not map 3 ingredient identities to this clip range; using clip path fallback"},
        KeyCase{"start_takes_duration_denominator", kClip, scan_of({ing("a", "time:d2002f24000"), ing("b", kPartA)}),
                Range{{0, 1}}, 24, 1, {"iid:a"}, std::nullopt},
        KeyCase{"same_key_twice_gives_one", kClip, scan_of({ing("a", kPartA), ing("A", "time:0f24d100f24")}),
                Range{{0, 100}}, 24, 1, {"iid:a"}, std::nullopt},
        KeyCase{"zero_rate_passes_rows_over", kClip, scan_of({ing("a", kPartA), ing("b", kPartA)}),
                Range{{0, 100}}, 0, 1, {kClipKey},
                "Could not map 2 ingredient identities to this clip range; using clip path fallback"},
        KeyCase{"overflowing_start_passes_row_over", kClip,
                scan_of({ing("a", "time:340282366920938463463374607431768211455f1"), ing("b", kPartA)}),
                Range{{0, 100}}, 24, 1, {"iid:b"}, std::nullopt},
        KeyCase{"from_part_when_no_to_part", kClip,
                [] {
                  // This row has no to_part, so its from_part supplies the timing. Row b has a
                  // start but no duration and is still selected for range [0,5).
                  XmpIngredient i = ing("a", std::nullopt);
                  i.from_part = "time:0f24d24f24";
                  return scan_of({i, ing("b", "time:0f24")});
                }(),
                Range{{0, 5}}, 24, 1, {"iid:a", "iid:b"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The identity key is trimmed and matched ignoring case. The audio row of identity a is dropped,
// leaving two rows, and paths are trimmed. Referenced paths mirror the ingredient paths, data
// flags carry over and warnings are cleared. An unknown or blank key gives nullopt.
TEST(SelectIngredients, NarrowsToOneIdentity) {
  MediaScan scan = scan_of({ing("a", kPartA, " /M/A.mov "), ing("b", kPartA, "/M/B.mov"),
                            ing("a", "time:0f24", "/M/A2.mov"), ing("a", kPartA, "/M/a.wav")});
  scan.qt_data_flags = {1, 28};
  scan.warnings = {"w"};
  const auto got = select_ingredients_by_identity(scan, " IID:A ");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->ingredient_rows.size(), 2u);
  EXPECT_EQ(got->ingredient_paths, (std::vector<std::string>{"/M/A.mov", "/M/A2.mov"}));
  EXPECT_EQ(got->referenced_paths, got->ingredient_paths);
  EXPECT_EQ(got->ingredient_instance_ids, std::vector<std::string>{"a"});
  EXPECT_EQ(got->ingredient_identity_keys, std::vector<std::string>{"iid:a"});
  EXPECT_EQ(got->qt_data_flags, (std::vector<std::uint32_t>{1, 28}));
  EXPECT_TRUE(got->warnings.empty());
  EXPECT_EQ(format_ingredient_summary(*got),
            "ingredient_rows=2, ingredient_paths=2, ingredient_instance_ids=1, ingredient_document_ids=0, "
            "ingredient_original_document_ids=0, ingredient_identity_keys=1, referenced_paths=2, "
            "qt_data_flags=[1,28], warnings=0");
  EXPECT_EQ(select_ingredients_by_identity(scan, "iid:zzz"), std::nullopt);
  EXPECT_EQ(select_ingredients_by_identity(scan, "  "), std::nullopt);
}

// An empty scan prints zero for every count and "[none]" for the data flags.
TEST(SelectIngredients, EmptySummary) {
  EXPECT_EQ(format_ingredient_summary(MediaScan{}),
            "ingredient_rows=0, ingredient_paths=0, ingredient_instance_ids=0, ingredient_document_ids=0, "
            "ingredient_original_document_ids=0, ingredient_identity_keys=0, referenced_paths=0, "
            "qt_data_flags=[none], warnings=0");
}

}  // namespace
}  // namespace corvane
