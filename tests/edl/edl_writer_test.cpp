/*
 * Checks the EDL text that write_edl produces, how it reports failures, and that read_edl returns
 * the same header and events. Each test writes into a fresh test::TempDir and loads the result
 * with test::read_file. write_edl takes the events, the timeline rate as numerator and
 * denominator, a drop-frame flag and an optional width and height.
 */
#include <gtest/gtest.h>

#include <random>

#include "edl/edl.h"
#include "support/test_support.h"

namespace corvane {
namespace {

// With no width or height the header has no resolution line. At 24 fps, record frame 86400 prints
// as 01:00:00:00 and source frame 48 as 00:00:02:00. The event line cuts "ABCDEFGHIJ" to eight
// bytes, but the two comment lines keep the full name.
TEST(EdlWriter, ExactTextAt24WithoutResolution) {
  test::TempDir dir;
  const auto path = dir.path() / "synth.edl";
  // Fields in order are record in, record out, source in, source out and reel, so the event line
  // prints the source timecodes before the record timecodes.
  std::vector<SyntheticEdlEvent> events = {
      {86400, 86424, 0, 24, "A001"},
      {86424, 86448, 48, 72, "ABCDEFGHIJ"},
  };
  ASSERT_TRUE(write_edl(path, events, 24, 1, false, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(test::read_file(path),
            "TITLE: Synth\n"
            "FCM: NON-DROP FRAME\n"
            "\n"
            "* CORVANE TIMELINE FPS: 24/1\n"
            "\n"
            "001  A001     V     C        00:00:00:00 00:00:01:00 01:00:00:00 01:00:01:00\n"
            "* FROM CLIP NAME:  A001\n"
            "* FROM FILE: A001\n"
            "\n"
            "002  ABCDEFGH V     C        00:00:02:00 00:00:03:00 01:00:01:00 01:00:02:00\n"
            "* FROM CLIP NAME:  ABCDEFGHIJ\n"
            "* FROM FILE: ABCDEFGHIJ\n"
            "\n");
}

// Drop-frame timecodes use ';' before the frame count. At 30000/1001, frame 107892 is 01:00:00;00.
// Source frame 1800 prints as 00:01:00;02 because minute 1 skips frame numbers 00 and 01.
TEST(EdlWriter, DropFrameResolutionAndWideNumbers) {
  test::TempDir dir;
  const auto path = dir.path() / "synth.edl";
  // The 999 identical filler events exist only so that the last event gets number 1000, which is
  // wider than the usual three digits.
  std::vector<SyntheticEdlEvent> events(1000, SyntheticEdlEvent{0, 1, 0, 1, "R"});
  events.back() = {107892, 107922, 1800, 1830, "ABCDEFG  XY"};
  ASSERT_TRUE(write_edl(path, events, 30000, 1001, true, 1920, 1080).ok());
  const std::string text = test::read_file(path);
  const std::string header =
            "TITLE: Synth\nFCM: DROP FRAME\n\n* CORVANE TIMELINE FPS: 30000/1001\n"
            "* CORVANE TIMELINE RESOLUTION: 1920x1080\n\n";
  EXPECT_EQ(text.substr(0, header.size()), header);
  // Reel cut to 8 bytes, trailing blanks dropped, then padded; 1000 prints whole.
  EXPECT_NE(text.find("1000  ABCDEFG  V     C        00:01:00;02 00:01:01;02 01:00:00;00 01:00:01;00\n"
                      "* FROM CLIP NAME:  ABCDEFG  XY\n"),
            std::string::npos);
  // The output must use bare LF line endings.
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

// The eight-byte cut would fall inside the two-byte 'é', so the reel keeps the seven bytes before
// it and is padded with a space.
TEST(EdlWriter, ReelCutNeverSplitsACharacter) {
  test::TempDir dir;
  const auto path = dir.path() / "synth.edl";
  ASSERT_TRUE(write_edl(path, {{0, 24, 0, 24, "ABCDEFG\xC3\xA9Z"}}, 24, 1, false, std::nullopt, std::nullopt).ok());
  EXPECT_NE(test::read_file(path).find("001  ABCDEFG  V"), std::string::npos);
}

// The parent folder does not exist, so the open fails. The error message must name the full path
// and carry an underlying cause.
TEST(EdlWriter, CannotCreateGivesPathAndCause) {
  test::TempDir dir;
  const auto path = dir.path() / "no-such-folder" / "x.edl";
  auto result = write_edl(path, {}, 24, 1, false, std::nullopt, std::nullopt);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "open EDL for write: " + path.string());
  EXPECT_NE(result.error().cause(), nullptr);
}

TEST(EdlWriter, WriteErrorIsReported) {
  // /dev/full accepts the open and fails every write with "No space left on device".
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto result = write_edl("/dev/full", {{0, 24, 0, 24, "A"}}, 24, 1, false, std::nullopt, std::nullopt);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().full(), "No space left on device");
}

// Covers eleven rates, both drop-frame flags and the forms with and without a size. Each
// combination makes 50 back-to-back events of random length and reads the file back.
TEST(EdlRoundTrip, WrittenFilesReadBackExactly) {
  struct Rate {
    std::uint32_t num, den;
    bool df;
  } rates[] = {{24, 1, false},     {25, 1, false},   {30000, 1001, true}, {60000, 1001, true},
               {48, 1, false},     {30000, 1001, false}, {24000, 1001, false}, {1, 1, false},
               {120000, 1001, true}, {30, 1, true},  {1000, 1, false}};
  // A fixed seed makes every run produce the same events, so a failure can be reproduced.
  std::mt19937_64 random(11);
  test::TempDir dir;
  const auto path = dir.path() / "rt.edl";
  for (const auto& rate : rates) {
    for (bool with_size : {false, true}) {
      std::vector<SyntheticEdlEvent> events;
      // Record frames start below 400000, and each event begins where the previous one ended.
      std::uint64_t rec = random() % 400000;
      for (int i = 0; i < 50; ++i) {
        const std::uint64_t len = random() % 500;  // zero-length events are dropped on reading
        const std::uint64_t src = random() % 10000000;
        events.push_back({rec, rec + len, src, src + len, "R" + std::to_string(i)});
        rec += len;
      }
      const std::optional<std::uint32_t> w = with_size ? std::optional<std::uint32_t>(4096) : std::nullopt;
      const std::optional<std::uint32_t> h = with_size ? std::optional<std::uint32_t>(1716) : std::nullopt;
      ASSERT_TRUE(write_edl(path, events, rate.num, rate.den, rate.df, w, h).ok());
      auto read = read_edl(path);
      ASSERT_TRUE(read.ok()) << read.error().full();
      EXPECT_EQ(read->fps_num, rate.num);
      EXPECT_EQ(read->fps_den, rate.den);
      EXPECT_EQ(read->drop_frame, rate.df);
      EXPECT_EQ(read->width, w);
      EXPECT_EQ(read->height, h);
      // Apart from the dropped zero-length events, read_edl must return the events in the order
      // they were written, with the same reel names.
      std::vector<EdlEvent> expected;
      for (const auto& e : events) {
        if (e.rec_in < e.rec_out) expected.push_back({e.rec_in, e.rec_out, e.src_in, e.src_out, e.reel});
      }
      EXPECT_EQ(read->events, expected) << rate.num << "/" << rate.den;
    }
  }
}

}  // namespace
}  // namespace corvane
