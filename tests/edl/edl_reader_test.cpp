/*
 * Tests read_edl on EDL text written to a temporary file. The tests cover frame-rate and drop-flag
 * detection, resolution comments, how name comments attach to events, which events are dropped,
 * timeline overrides, error texts, and large or randomized input. Most tests go through read_ok,
 * which fails the test when reading fails and otherwise returns the parsed data. Expected frame
 * numbers are timecodes counted at the resulting rate, so 01:00:00:00 is 86400 at 24 fps.
 */
#include <gtest/gtest.h>

#include <random>

#include "edl/edl.h"
#include "timecode/timecode.h"
#include "support/test_support.h"

namespace corvane {
namespace {

// Writes the text as cut.edl in a new temporary folder and reads it back, passing the optional
// override to read_edl.
Result<EdlData> read_text(const std::string& text, const std::optional<TimelineSettings>& settings = std::nullopt) {
  test::TempDir dir;
  return read_edl(dir.write("cut.edl", text), settings);
}

// On failure it records the error and returns an empty EdlData, so the caller's checks fail
// instead of reading an error result. The streamed message is only built when the expectation
// fails.
EdlData read_ok(const std::string& text, const std::optional<TimelineSettings>& settings = std::nullopt) {
  auto result = read_text(text, settings);
  EXPECT_TRUE(result.ok()) << result.error().full();
  return result.ok() ? *result : EdlData{};
}

// Record time runs from 01:00:00:00 to 01:00:01:00, and every frame field is zero, so this event
// cannot raise the detected rate.
const char* kEvent24 = "001  AX V C 00:00:00:00 00:00:01:00 01:00:00:00 01:00:01:00\n";

struct RateCase {
  const char* name;
  std::string text;
  std::uint32_t num, den;
  bool drop_frame;
};

// The default is 24/1 non-drop. A rate comment sets the rate; its key may be in any case and a
// later comment wins, while unparsable, zero, exponent or overlong values are ignored. Decimals
// near NTSC rates become num/1001, 29.97 and 59.94 also set drop frame, and 300 clamps to 240. An
// upper-case FCM line sets the drop flag, and unknown FCM text keeps the previous flag. The
// largest frame field of any video event, dropped ones included, raises 24 to 25, 30 or 60, which
// read as 30000/1001 or 60000/1001 under drop frame.
TEST(EdlReader, FrameRateAndDropFlag) {
  const RateCase cases[] = {
      {"title and non-drop only", "TITLE: x\nFCM: NON-DROP FRAME\n", 24, 1, false},
      {"drop FCM, frames to 29", "FCM: DROP FRAME\n001 AX V C 00:00:00;00 00:00:00;29 00:00:00;00 00:00:01;00\n",
       30000, 1001, true},
      {"frames to 29, no FCM", "001 AX V C 00:00:00:00 00:00:00:29 00:00:00:00 00:00:01:00\n", 30, 1, false},
      {"FPS comment 30000/1001, no FCM", "* CORVANE TIMELINE FPS: 30000/1001\n", 30000, 1001, true},
      {"FPS key in lower case", "* corvane timeline fps: 25/1\n", 25, 1, false},
      {"FPS 25/0 ignored", "* CORVANE TIMELINE FPS: 25/0\n001 AX V C 00:00:00:00 00:00:00:24 00:00:00:00 00:00:01:00\n",
       25, 1, false},
      {"FPS not a number ignored", "* CORVANE TIMELINE FPS: fast\n", 24, 1, false},
      {"FPS decimal 23.976", "* CORVANE TIMELINE FPS: 23.976\n", 24000, 1001, false},
      {"FPS decimal 29.97", "* CORVANE TIMELINE FPS: 29.97\n", 30000, 1001, true},
      {"FPS decimal 59.94", "* CORVANE TIMELINE FPS: 59.94\n", 60000, 1001, true},
      {"FPS decimal 25", "* CORVANE TIMELINE FPS: 25\n", 25, 1, false},
      {"FPS decimal 300 clamps", "* CORVANE TIMELINE FPS: 300\n", 240, 1, false},
      {"FPS decimal 15 reads as NTSC", "* CORVANE TIMELINE FPS: 15\n", 15000, 1001, false},
      {"FPS exponent ignored", "* CORVANE TIMELINE FPS: 2.5e1\n", 24, 1, false},
      {"FPS inf ignored", "* CORVANE TIMELINE FPS: inf\n", 24, 1, false},
      {"FPS of 400 digits ignored", "* CORVANE TIMELINE FPS: " + std::string(400, '9') + "\n", 24, 1, false},
      {"FPS 0/0 ignored", "* CORVANE TIMELINE FPS: 0/0\n", 24, 1, false},
      {"FPS huge numbers kept exactly", "* CORVANE TIMELINE FPS: 4294967295/4294967295\n", 4294967295u,
       4294967295u, false},
      {"later FPS comment wins", "* CORVANE TIMELINE FPS: 25/1\n* CORVANE TIMELINE FPS: 48/1\n", 48, 1, false},
      {"frames to 59 give 60", "001 AX V C 00:00:00:00 00:00:00:59 00:00:00:00 00:00:01:00\n", 60, 1, false},
      {"frames to 59 with drop FCM",
       "FCM: DROP FRAME\n001 AX V C 00:00:00:00 00:00:00;59 00:00:00:00 00:00:01:00\n", 60000, 1001, true},
      {"frames 24 give 25", "001 AX V C 00:00:00:00 00:00:00:24 00:00:00:00 00:00:01:00\n", 25, 1, false},
      {"frames of audio events count too",
       "001 AX AA C 00:00:00:00 00:00:00:29 00:00:00:00 00:00:01:00\n", 24, 1, false},
      {"frames of dropped video events count",
       "001 AX V C 00:00:00:00 00:00:00:29 00:00:00:00 00:00:00:00\n", 30, 1, false},
      {"FCM keeps value on unknown text", "FCM: DROP FRAME\nFCM: SOMETHING\n", 24, 1, true},
      {"lower-case fcm is no FCM line", "fcm: DROP FRAME\n", 24, 1, false},
  };
  for (const auto& c : cases) {
    const EdlData data = read_ok(c.text);
    EXPECT_EQ(data.fps_num, c.num) << c.name;
    EXPECT_EQ(data.fps_den, c.den) << c.name;
    EXPECT_EQ(data.drop_frame, c.drop_frame) << c.name;
  }
}

// A decimal rate comment reads the same whatever the process locale's decimal separator.
TEST(EdlReader, DecimalRateCommentsInACommaLocale) {
  const std::optional<std::string> comma = test::comma_decimal_locale();
  if (!comma) GTEST_SKIP() << "no comma-decimal locale on this machine: de_DE.UTF-8 is not installed and localedef could not make it";
  test::ScopedLocale locale(*comma);
  // Under the comma locale the dot is still read as the decimal point, so these comments map just
  // as they do in the default locale.
  EXPECT_EQ(read_ok("* CORVANE TIMELINE FPS: 23.976\n").fps_num, 24000u);
  EXPECT_EQ(read_ok("* CORVANE TIMELINE FPS: 29.97\n").fps_num, 30000u);
  EXPECT_EQ(read_ok("* CORVANE TIMELINE FPS: 23,976\n").fps_num, 24u);  // not a number in the file's form
}

TEST(EdlReader, EmptyFileReadsAsNothingAt24) {
  const EdlData data = read_ok("TITLE: Only\nFCM: NON-DROP FRAME\n");
  EXPECT_TRUE(data.events.empty());
  EXPECT_EQ(data.fps_num, 24u);
  EXPECT_EQ(data.fps_den, 1u);
  EXPECT_EQ(data.drop_frame, false);
  EXPECT_FALSE(data.width);
  EXPECT_FALSE(data.height);
}

// Width and height are set together or not at all. Either case of x works, with or without spaces
// around it, while a zero, a lone number or non-digits leave both unset.
TEST(EdlReader, ResolutionComment) {
  struct Case {
    const char* line;
    std::optional<std::uint32_t> width, height;
  } cases[] = {
      {"* CORVANE TIMELINE RESOLUTION: 3840 X 2160", 3840, 2160},
      {"* CORVANE TIMELINE RESOLUTION: 1920x1080", 1920, 1080},
      {"* CORVANE TIMELINE RESOLUTION: 0x1080", std::nullopt, std::nullopt},
      {"* CORVANE TIMELINE RESOLUTION: 1920", std::nullopt, std::nullopt},
      {"* CORVANE TIMELINE RESOLUTION: axb", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const EdlData data = read_ok(std::string(c.line) + "\n");
    EXPECT_EQ(data.width, c.width) << c.line;
    EXPECT_EQ(data.height, c.height) << c.line;
  }
}

// Read at 24 fps with CRLF line ends. A name comment before any event is ignored, names lose their
// leading spaces, and a comment after an audio event still renames the last kept video event,
// which here is event 2. Events 004 (zero length) and 005 (record out before in) are dropped. A
// folder path names nothing, and for 007 the later clip-name comment replaces the file name.
TEST(EdlReader, EventsCommentsAndClipNames) {
  const EdlData data = read_ok(
      "TITLE: Cut\r\n"
      "* FROM CLIP NAME: before any event\r\n"
      "FCM: NON-DROP FRAME\r\n"
      "001  A001     V     C        00:00:00:00 00:00:01:00 01:00:00:00 01:00:01:00\r\n"
      "* FROM CLIP NAME:  A001_C003\r\n"
      "* FROM FILE: C:\\Media\\A001_C003.mov\r\n"
      "002  B001\tV\tC\t00:00:02:00 00:00:03:00 01:00:01:00 01:00:02:00\r\n"
      "* SOURCE FILE: C:\\Media\\Day 1\\B001.MXF\r\n"
      "* FROM CLIP NAME:\r\n"
      "003  AX       AA    C        00:00:00:00 00:00:01:00 01:00:02:00 01:00:03:00\r\n"
      "* FROM CLIP NAME: audio comment renames event 2\r\n"
      "004  C001     V     C        00:00:00:00 00:00:01:00 01:00:03:00 01:00:03:00\r\n"
      "005  C002     V     C        00:00:00:00 00:00:01:00 01:00:05:00 01:00:04:00\r\n"
      "006  D001     V     C        00:00:00:00 00:00:01:00 01:00:05:00 01:00:06:00\r\n"
      "* FROM FILE: /media/folder/\r\n"
      "007  E001     V     C        00:00:00:00 00:00:01:00 01:00:06:00 01:00:07:00\r\n"
      "* FROM FILE: /media/E001.mov\r\n"
      "* FROM CLIP NAME:  E001 renamed\r\n"
      "M2   E001       047.6                01:00:06:00\r\n");
  ASSERT_EQ(data.events.size(), 4u);
  EXPECT_EQ(data.events[0], (EdlEvent{86400, 86424, 0, 24, "A001_C003"}));
  EXPECT_EQ(data.events[1], (EdlEvent{86424, 86448, 48, 72, "audio comment renames event 2"}));
  EXPECT_EQ(data.events[2], (EdlEvent{86520, 86544, 0, 24, std::nullopt}));  // trailing separator names nothing
  EXPECT_EQ(data.events[3], (EdlEvent{86544, 86568, 0, 24, "E001 renamed"}));
}

// The zero-length cut 002 is dropped, and the dissolve line becomes event 2 and takes the name
// that follows it. Its record in 01:00:00:09 is 86409, and its source 01:00:08:08 is 86400 + 8*24
// + 8 = 86600.
TEST(EdlReader, DissolveKeepsTheIncomingClip) {
  const EdlData data = read_ok(
      "FCM: NON-DROP FRAME\n"
      "001  TST V     C        01:00:04:05 01:00:04:14 01:00:00:00 01:00:00:09\n"
      "002  TST V     C        01:00:04:14 01:00:04:14 01:00:00:09 01:00:00:09\n"
      "002  TST V     D    010 01:00:08:08 01:00:08:18 01:00:00:09 01:00:00:19\n"
      "* FROM CLIP NAME:  clip_B\n");
  ASSERT_EQ(data.events.size(), 2u);
  EXPECT_EQ(data.events[1], (EdlEvent{86409, 86419, 86600, 86610, "clip_B"}));
}

// The result reports the override's drop flag, yet the FCM line still makes record timecodes count
// as drop frame: 00:01:00;02 gives 1800, where non-drop counting would give 1802. The width from
// the comment survives because the override leaves width unset.
TEST(EdlReader, FcmFlagCountsEvenAgainstOverride) {
  const std::string text =
      "FCM: DROP FRAME\n"
      "* CORVANE TIMELINE RESOLUTION: 1920x1080\n"
      "001 AX V C 00:00:00;00 00:01:00;02 00:01:00;02 00:02:00;04\n";
  TimelineSettings settings;
  settings.fps_num = 30000;
  settings.fps_den = 1001;
  settings.drop_frame = false;
  settings.height = 2160;
  const EdlData data = read_ok(text, settings);
  EXPECT_EQ(data.drop_frame, false);
  EXPECT_EQ(data.width, 1920u);    // the override has no width: the comment's stays
  EXPECT_EQ(data.height, 2160u);
  ASSERT_EQ(data.events.size(), 1u);
  EXPECT_EQ(data.events[0].rec_in, 1800u);  // counted in drop frame
  EXPECT_EQ(data.events[0].rec_out, 3600u);
}

// With no FCM line the override rate alone sets the counting, so 01:00:00:00 at 25 fps is 90000.
TEST(EdlReader, OverrideSetsCountingWithoutFcm) {
  TimelineSettings settings;
  settings.fps_num = 25;
  settings.fps_den = 1;
  const EdlData data = read_ok(kEvent24, settings);
  EXPECT_EQ(data.fps_num, 25u);
  ASSERT_EQ(data.events.size(), 1u);
  EXPECT_EQ(data.events[0].rec_in, 90000u);
}

// Timecodes are checked in the order record in, record out, source in, source out. The reported
// failure is the first one in the first failing event, even when that event would be dropped.
// Invalid UTF-8 anywhere in the file wins over timecode errors.
TEST(EdlReader, Errors) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"src_out does not read", "001 AX V C 01:00:00:00 01:00:0x:00 01:00:00:00 01:00:01:00\n",
       "parse src_out timecode: 01:00:0x:00"},
      {"first failing field of first failing event",
       "001 AX V C 01:00:00:00 01:00:01:00 01:00:00:00 01:00:01:00\n"
       "002 AX V C bad 01:00:01:00 01:00:00:00 junk\n"
       "003 AX V C 01:00:00:00 01:00:01:00 oops 01:00:01:00\n",
       "parse rec_out timecode: junk"},
      {"failing event that would be dropped", "001 AX V C 01:00:00:00 01:00:01:00 xx 01:00:00:00\n",
       "parse rec_in timecode: xx"},
      {"invalid UTF-8 wins over timecodes", "001 AX V C bad bad bad bad\n* FROM CLIP NAME: \xC3\x28\n",
       "stream did not contain valid UTF-8"},
      {"binary bytes", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18), "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto result = read_text(c.text);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().full(), c.error) << c.name;
  }
}

TEST(EdlReader, MissingFileNamesThePath) {
  test::TempDir dir;
  const auto path = dir.path() / "missing.edl";
  auto result = read_edl(path);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "open EDL: " + path.string());
  ASSERT_NE(result.error().cause(), nullptr);
}

// For a folder the full error text is the system message alone, without the open-EDL prefix a
// missing file gets.
TEST(EdlReader, ReadingAFolderFailsWithTheSystemError) {
  test::TempDir dir;
  auto result = read_edl(dir.path());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().full(), "Is a directory");
}

// A 20000-character line and a final event with no line feed both read; 00:00:11:00 at 24 fps is
// 264.
TEST(EdlReader, LongLinesAndNoFinalNewline) {
  std::string text = "* " + std::string(20000, 'c') + "\n";
  text += "001 AX V C 00:00:00:00 00:00:01:00 00:00:10:00 00:00:11:00";  // no line feed
  const EdlData data = read_ok(text);
  ASSERT_EQ(data.events.size(), 1u);
  EXPECT_EQ(data.events[0].rec_out, 264u);
}

// Out-of-range fields are multiplied out, not rejected. Frame field 99 gives rate 60, so record
// out is 362439 seconds * 60 + 99 = 21746439.
TEST(EdlReader, HugeFieldsDoNotOverflowIntoErrors) {
  const EdlData data = read_ok("001 AX V C 99:99:99:99 99:99:99:99 00:00:00:00 99:99:99:99\n");
  ASSERT_EQ(data.events.size(), 1u);
  EXPECT_EQ(data.fps_num, 60u);  // largest frame field 99
  EXPECT_EQ(data.events[0].rec_out, (3600ull * 99 + 60 * 99 + 99) * 60 + 99);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Every copy of the repeated event is kept, so identical overlapping events are not merged.
TEST(EdlReader, HundredMegabyteFile) {
  // Half of it one comment line without a break, half of it events.
  test::TempDir dir;
  std::string text = "* " + std::string(50u << 20, 'x') + "\n";
  const std::string event = "001  A001     V     C        00:00:00:00 00:00:01:00 01:00:00:00 01:00:01:00\n"
                            "* FROM CLIP NAME:  A001\n";
  const std::size_t count = (50u << 20) / event.size();
  text.reserve(text.size() + count * event.size());
  for (std::size_t i = 0; i < count; ++i) text += event;
  auto data = read_edl(dir.write("huge.edl", text));
  ASSERT_TRUE(data.ok()) << data.error().full();
  EXPECT_EQ(data->events.size(), count);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Each pairing of 0, 1 and the largest 32-bit value, with drop frame on, must read without error
// and echo the rate back. The event itself may or may not survive.
TEST(EdlReader, ExtremeOverrideRatesGiveResultsNotCrashes) {
  const std::string text = "001 AX V C 99:99:99:99 99:99:99:99 00:00:00:00 99:99:99:99\n";
  for (std::uint32_t num : {0u, 1u, 4294967295u}) {
    for (std::uint32_t den : {0u, 1u, 4294967295u}) {
      TimelineSettings settings;
      settings.fps_num = num;
      settings.fps_den = den;
      settings.drop_frame = true;
      const EdlData data = read_ok(text, settings);
      EXPECT_EQ(data.fps_num, num);
      EXPECT_EQ(data.fps_den, den);
      EXPECT_LE(data.events.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Event lines with every kind of white space between their fields, fields that cross the
// 64-byte blocks the reader looks at, long and non-ASCII lines, lines that are no events:
// the reader keeps exactly the lines a plain split calls events.
TEST(EdlReader, EventFieldsSplitAtAnyWhiteSpace) {
  std::mt19937 rng(5);
  const char spaces[] = {' ', '\t', '\v', '\f'};
  const auto gap = [&] {
    std::string g;
    for (int k = 1 + int(rng() % 9); k > 0; --k) g += spaces[rng() % 4];
    return g;
  };
  // No piece is V, so a randomly built channel never reads as video.
  const char* pieces[] = {"A", "B", "x", "z", "0", "1", "9", "_", "-", ".", ":", "\u00e9"};  // é: a line not ASCII
  const auto token = [&](std::size_t length) {
    std::string t;
    // é can only come up on draws where rng() % 30 is 0, and even then only one time in twelve.
    for (std::size_t k = 0; k < length; ++k) t += pieces[rng() % (rng() % 30 == 0 ? 12 : 11)];
    return t;
  };
  std::string text = "* CORVANE TIMELINE FPS: 25/1\n";
  std::vector<EdlEvent> expected;
  std::uint64_t rec = 1000;
  for (int line = 0; line < 3000; ++line) {
    const std::size_t fields = 5 + rng() % 10;  // 5..14: some too few for an event
    const bool video = rng() % 6 != 0;
    std::vector<std::string> parts;
    parts.push_back(std::to_string(line + 1));
    // Reels are mostly 1 to 8 characters but sometimes up to 90 or 700, so fields cross 64-byte
    // blocks.
    parts.push_back(token(1 + rng() % (rng() % 10 == 0 ? (rng() % 4 == 0 ? 700 : 90) : 8)));
    parts.push_back(video ? "V" : token(1 + rng() % 2));
    while (parts.size() + 4 < fields) parts.push_back(token(1 + rng() % 12));
    const std::uint64_t src = rng() % 100000;
    const std::uint64_t len = 1 + rng() % 50;
    // len is at least 1, so every generated event has record out after record in and is never
    // dropped as empty.
    for (std::uint64_t f : {src, src + len, rec, rec + len}) parts.push_back(frames_to_timecode(f, 25, 1, false));
    while (parts.size() > fields) parts.erase(parts.begin() + 3);
    std::string row = rng() % 3 == 0 ? gap() : "";
    for (const std::string& p : parts) row += p + gap();
    text += row + "\n";
    // An event needs at least 8 fields with V third. Its timecodes are the last four fields,
    // whatever tokens come before them.
    const bool is_event = parts.size() >= 8 && parts[2] == "V";
    if (is_event) {
      expected.push_back({rec, rec + len, src, src + len, std::nullopt});
      // Record time advances only for events, so the expected events run back to back.
      rec += len;
    }
  }
  const EdlData data = read_ok(text);
  ASSERT_EQ(data.events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(data.events[i], expected[i]) << i;
}

}  // namespace
}  // namespace corvane
