// Real EDLs exported by other tools, read from the shared sample folder when it is there.
#include <gtest/gtest.h>

#include "edl/edl.h"
#include "support/test_support.h"

namespace corvane {
namespace {

// One expected result per sample file: the rate as num/den, how many video events are kept, the
// first event's record and source frames, and the first and last clip names.
struct CorpusCase {
  const char* file;
  std::uint32_t num, den;
  std::size_t events;
  std::uint64_t rec_in, rec_out, src_in, src_out;
  const char* first_name;  // nullptr: no name
  const char* last_name;
};

// Turns the table's nullptr into std::nullopt so it compares equal to an event with no clip name;
// any other pointer becomes that string.
std::optional<std::string> name_or_none(const char* name) {
  return name ? std::optional<std::string>(name) : std::nullopt;
}

// Frame counts in the table are timecodes counted at the file's rate: 90000 is 01:00:00:00 at 25
// fps, and 86400 is the same hour at 24 fps.
TEST(EdlCorpus, ReadsEveryVideoEdl) {
  const auto dir = test::corpus_dir();
  // Skips rather than fails when the shared sample folder is absent, so machines without it still
  // pass.
  if (!dir) GTEST_SKIP() << "sample folder not present";
  const CorpusCase cases[] = {
      {"25fps.edl", 25, 1, 4, 0, 161, 90000, 90161, "sq001_s001", "sq001_s004"},
      {"avid_example.edl", 24, 1, 2, 86243, 86274, 86501, 86532, "take_1", "take_2"},
      {"cdl.edl", 24, 1, 2, 0, 31, 86501, 86532, "ZZ100_501 (LAY3)", "ZZ100_501 (LAY3)"},
      {"dissolve_test.edl", 24, 1, 3, 86400, 86409, 86501, 86510, "clip_A", "clip_B"},
      {"dissolve_test_2.edl", 24, 1, 3, 86400, 86405, 86501, 86506, "clip_A", "clip_B"},
      {"dissolve_test_3.edl", 24, 1, 3, 86400, 86461, 86495, 86556, "Clip_A.mov", "Clip_D.mov"},
      {"dissolve_test_4.edl", 24, 1, 6, 92441, 92471, 86562, 86592, nullptr, nullptr},
      {"dissolve_test_fail.edl", 24, 1, 3, 86400, 86409, 86501, 86510, "clip_A", "clip_B"},
      {"gap_test.edl", 24, 1, 3, 0, 24, 14400, 14424, nullptr, nullptr},
      {"no_spaces_test.edl", 24, 1, 9, 86243, 86274, 86501, 86532, "ZZ100_501 (LAY3)", "ZZ100_510B (LAY1)"},
      {"nucoda_example.edl", 24, 1, 2, 86243, 86274, 86501, 86532, "take_1", "take_2"},
      {"premiere_example.edl", 24, 1, 2, 86243, 86274, 86501, 86532, "ZZ100_501.take_1.0001.exr",
       "ZZ100_502A.take_2.0101.exr"},
      {"screening_example.edl", 24, 1, 9, 86243, 86274, 86501, 86532, "ZZ100_501 (LAY3)", "ZZ100_510B (LAY1)"},
      {"speed_effects.edl", 24, 1, 548, 86400, 86526, 86445, 86571, "Z677_4C (ANIM10)", "LG_BLACK239 (REN2)"},
      {"speed_effects_small.edl", 24, 1, 5, 86400, 86526, 86445, 86571, "Z677_4C (ANIM10)",
       "Z686_5A (LAY2) (47.56 FPS)"},
      {"timecode_mismatch.edl", 25, 1, 20, 0, 161, 90000, 90161, "sq001_s001", "sq001_s0020"},
      {"transition_duration.edl", 24, 1, 4, 87572, 87678, 86703, 86809, nullptr, nullptr},
      {"wipe_test.edl", 24, 1, 3, 86400, 86409, 86501, 86510, "clip_A", "clip_B"},
      {"multi_audio.edl", 24, 1, 0, 0, 0, 0, 0, nullptr, nullptr},  // audio only: no video events
  };
  for (const auto& c : cases) {
    auto data = read_edl(*dir / "edl" / c.file);
    // ASSERT ends the whole test at the first file that fails to read, so the files after it go
    // unchecked.
    ASSERT_TRUE(data.ok()) << c.file << ": " << data.error().full();
    EXPECT_EQ(data->fps_num, c.num) << c.file;
    EXPECT_EQ(data->fps_den, c.den) << c.file;
    // None of these samples is read as drop frame.
    EXPECT_EQ(data->drop_frame, false) << c.file;
    // Checking the count first means front() and back() are never called on an empty vector when
    // the reader finds fewer events than expected.
    ASSERT_EQ(data->events.size(), c.events) << c.file;
    // The audio-only sample has no video events, so it has no first or last event to compare.
    if (c.events == 0) continue;
    // The first event is compared whole, timecodes and name together; for the last event only the
    // name is checked.
    EXPECT_EQ(data->events.front(),
              (EdlEvent{c.rec_in, c.rec_out, c.src_in, c.src_out, name_or_none(c.first_name)})) << c.file;
    EXPECT_EQ(data->events.back().clip_name, name_or_none(c.last_name)) << c.file;
    // Every kept event spans at least one frame, so no record out falls at or before its record
    // in.
    for (const auto& e : data->events) EXPECT_LT(e.rec_in, e.rec_out) << c.file;
  }
}

}  // namespace
}  // namespace corvane
