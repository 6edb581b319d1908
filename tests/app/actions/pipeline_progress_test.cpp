// Progress texts of the pipeline's log lines, the grab and verify trackers, and the shots of
// still files by their names.
#include <gtest/gtest.h>

#include <string>

#include "app/actions/pipeline.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The text shown while Resolve is still counting or writing stills. Several different log lines
// below map to it, so those cases compare against this one constant.
constexpr const char* kWait = "Please wait whilst Resolve exports your stills";

// Each raw log line goes through map_pipeline_progress on its own. The keywords match in any case
// and with any blanks. The count of a verify line is lower-cased and its blanks are dropped, so
// "Verify Stills  A / B " gives "a/b". A total of 0 is shown as it was sent. A line that no rule
// takes is shown trimmed, and an empty line stays empty.
TEST(PipelineProgress, TextPerLogLine) {
  struct Case {
    std::string line;
    std::string text;
  };
  // Near misses sit beside their rules. Lower-case "png(s)" does not give the "Exported N stills"
  // text, and "run_pipeline done." with a trailing dot passes through unchanged. An items line
  // keeps only the first word after the colon, as "Twelve"; a colon with nothing after it shows an
  // ellipsis instead.
  const Case cases[] = {
      {"exporting EDL\u2026", "Exporting timeline EDL\u2026"},
      {"verify stills 3/10", "Verifying stills 3/10"},
      {"verify stills 3/0", "Verifying stills 3/0"},
      {"Verify Stills  A / B ", "Verifying stills a/b"},
      {"verify stills pending", kWait},
      {"project='Demo' timeline='Cut A'", "Preparing Resolve project\u2026"},
      {"export dir: /tmp/percept_1", "Preparing export folder\u2026"},
      {"gallery ready", "Preparing gallery\u2026"},
      {"created new album", "Creating album\u2026"},
      {"found album 'Corvane Velmora'", "Using existing album\u2026"},
      {"set album name to 'Corvane Velmora'", "Preparing album\u2026"},
      {"set current still album", "Preparing album\u2026"},
      {"expected video items: 42", "Scanning timeline (42 clips)\u2026"},
      {"Expected Video Items: Twelve more: x", "Scanning timeline (Twelve clips)\u2026"},
      {"expected video items:", "Scanning timeline (\u2026 clips)\u2026"},
      {"clearing album 'Corvane Velmora'", "Clearing previous stills\u2026"},
      {"grabbing stills from timeline (source=1 then source=2)", "Grabbing stills\u2026"},
      {"capturing timeline thumbnails via GetCurrentClipThumbnailImage", "Capturing clip thumbnails\u2026"},
      {"thumbnail API capture complete: 4", "Capturing clip thumbnails\u2026"},
      {"   GrabAllStills returned 5 (first) + 5 (middle) still(s)", "Grabbing stills\u2026"},
      {"album 'Corvane Velmora' has 4 still(s)", kWait},
      {"album 'Corvane Velmora' currently has 0 still(s)", kWait},
      // "album '" without " has " goes on to the later rules.
      {"album 'A' ExportStills completed (ok=True)", "Exporting stills\u2026"},
      {"album 'A' is empty", "album 'A' is empty"},
      {"ExportStills completed (ok=True)", "Exporting stills\u2026"},
      {"DRX removed: 4", "Cleaning temporary files\u2026"},
      {"exported 24 PNG(s)", "Exported 24 stills"},
      {"exported 3 png(s)", "Exported 3 png(s)"},
      {"switched current album to 'Stills 1'", "Finalising gallery\u2026"},
      {"album removed", "Cleaning up album\u2026"},
      {"Album Cleared of 4 stills", "Cleaning up album\u2026"},
      {"run_pipeline done", "Resolve pipeline finished."},
      {"run_pipeline done.", "run_pipeline done."},
      {"  Something Else \t", "Something Else"},
      {"\u3000wide blanks\u3000", "wide blanks"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map_pipeline_progress(c.line), c.text) << c.line;
  }
}

// The first word after the colon is returned, so "a: b c: d" gives "b". Both "a:b", with no blank
// after the colon, and "a:    : d" return nothing.
TEST(PipelineProgress, ExpectedItems) {
  EXPECT_EQ(parse_expected_items("expected video items: 42"), "42");
  EXPECT_EQ(parse_expected_items("a: b c: d"), "b");
  EXPECT_EQ(parse_expected_items("a:b"), std::nullopt);
  EXPECT_EQ(parse_expected_items("a:    : d"), std::nullopt);
}

// A line of more than a million characters matches no rule and comes back whole. The tracker must
// still reject a verify count that overflows, is negative, uses an exponent or runs to a million
// digits, and leave both the flag and the counts as they were.
TEST(PipelineProgress, OutsizedLinesAreShownAndTheirCountsIgnored) {
  const std::string long_line = "x" + std::string(1 << 20, 'y');
  EXPECT_EQ(map_pipeline_progress(long_line), long_line);

  App app;
  // No rejected line should change these counts, so any write by one shows up.
  app.verify_progress = {1, 2};
  const std::string lines[] = {"verify stills 99999999999999999999999/5", "verify stills 5/-1", "verify stills 1e3/5",
                               "verify stills " + std::string(1 << 20, '7') + "/3"};
  for (const std::string& line : lines) {
    track_export_state(app, line);
    // Only the first 40 characters go into the failure message, which keeps the million-digit case
    // readable.
    EXPECT_FALSE(app.verifying_stills) << line.substr(0, 40);
    EXPECT_EQ(app.verify_progress, (ProgressCounts{1, 2}));
  }
  // The display text still shows the overflowing count verbatim; only the tracker refuses it.
  EXPECT_EQ(map_pipeline_progress("verify stills 99999999999999999999999/5"),
            "Verifying stills 99999999999999999999999/5");
}

// Each case runs both trackers on one line from a fresh App. The grab-finished and export lines
// clear grabbing, and the export-finished lines also clear verifying. A verify count sets
// verifying and stores its numbers, a total of 0 being stored as 1 (3/0 gives {3, 1}). A sign and
// blanks are accepted, as in "+3/ +10". "pending" sets the flag without counts, and a count with
// no total changes nothing.
TEST(PipelineProgress, GrabAndVerifyTrackers) {
  struct Case {
    const char* line;
    bool grabbing_before;
    bool grabbing_after;
    bool verifying_before;
    bool verifying_after;
    ProgressCounts counts_after;
  };
  // Any case whose counts_after is `none` shows that its line left the counts alone.
  const ProgressCounts none{7, 7};
  const Case cases[] = {
      {"grabbing stills from timeline (source=1)", false, true, false, false, none},
      {"  GrabAllStills returned 4 still(s)", true, false, false, false, none},
      {"album 'A' has 4 still(s)", true, false, false, false, none},
      {"ExportStills completed (ok=True)", true, false, true, false, none},
      {"exported 4 PNG(s)", true, false, true, false, none},
      {"run_pipeline done", true, false, true, false, none},
      {"gallery ready", true, true, true, true, none},
      {"verify stills 3/10", true, true, false, true, {3, 10}},
      {"verify stills 3/0", false, false, false, true, {3, 1}},
      {"verify stills +3/ +10", false, false, false, true, {3, 10}},
      {"verify stills pending", false, false, true, true, none},
      {"verify stills 3/", false, false, false, false, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    App app;
    app.grabbing = c.grabbing_before;
    app.verifying_stills = c.verifying_before;
    app.verify_progress = none;
    // Both trackers see every line, so each row states their combined effect.
    track_grab_state(app, c.line);
    track_export_state(app, c.line);
    EXPECT_EQ(app.grabbing, c.grabbing_after);
    EXPECT_EQ(app.verifying_stills, c.verifying_after);
    EXPECT_EQ(app.verify_progress, c.counts_after);
  }
}

// The still number after the first dot names the shot, one-based: percept.12.1.png of 20 shots is
// index 11, and a number of 0 or above the count gives nothing. Without a usable dot part, the
// last ASCII digit run decides, so clip_A_0007_0003.png gives 2 and a1b2.png gives 1. A run too
// long for 64 bits is passed over, and a path with no file name, such as run/, gives nothing.
TEST(StillNames, ShotIndexFromTheName) {
  struct Case {
    const char* path;
    std::uint64_t shots;
    std::optional<std::uint64_t> shot;
  };
  const Case cases[] = {
      {"percept.12.1.png", 20, 11},
      {"/tmp/run42/percept.3.1.png", 5, 2},
      {"clip_A_0007_0003.png", 10, 2},
      {"still_5.png", 10, 4},
      {"a1b2.png", 10, 1},
      {"percept.x.1.png", 5, 0},  // no digits in the second part: the digit runs decide
      {"percept.0.1.png", 5, std::nullopt},  // still number 0 names no shot
      {"percept.0.1.png", 0, std::nullopt},
      {"still_0.png", 5, std::nullopt},
      {"percept.20.1.png", 20, 19},
      {"percept.21.1.png", 20, std::nullopt},
      {"still.png", 10, std::nullopt},
      {"1234567890123456789012345.png", 10, std::nullopt},
      {"percept.1234567890123456789012345.1.png", 10, 0},  // the overflowing run is skipped
      {"still_18446744073709551615.png", 10, std::nullopt},
      {"run/", 10, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shot_index_from_still_name(c.path, c.shots), c.shot) << c.path << " of " << c.shots;
  }
  EXPECT_EQ(keep_ascii_digits("a1\xd9\xa3" "2b"), "12");  // Arabic-Indic three is no ASCII digit
}

// build_still_jobs keeps one job per shot, ordered by shot index rather than by file order. Of the
// two files for shot index 1, the one listed first (a/percept.2.1.png) wins. A name without digits
// and a still beyond the three shots are dropped.
TEST(StillNames, OneStillPerShotTheFirstFileWins) {
  const std::vector<fs::path> files = {"a/percept.2.1.png", "percept.1.1.png", "b/percept.2.1.png", "nodigits.png",
                                       "percept.9.1.png"};
  EXPECT_EQ(build_still_jobs(files, 3),
            (std::vector<StillJob>{{0, "percept.1.1.png"}, {1, "a/percept.2.1.png"}}));
  // With no shots, every file falls out of range, so no job is built.
  EXPECT_TRUE(build_still_jobs(files, 0).empty());
  // A stray still number 0 sorts first but never takes the first shot's place.
  EXPECT_EQ(build_still_jobs({"percept.0.1.png", "percept.1.1.png"}, 3), (std::vector<StillJob>{{0, "percept.1.1.png"}}));
  // A shot count far above the files costs nothing.
  EXPECT_EQ(build_still_jobs({"percept.2.1.png"}, ~std::uint64_t{0}), (std::vector<StillJob>{{1, "percept.2.1.png"}}));
}

// build_still_jobs_both gives each shot up to two jobs, variant 1 (first) and variant 2 (middle),
// ordered by shot and then by variant. A slot goes to the file listed first, which is why
// x_1_2.png holds shot index 1's first slot ahead of percept.2.300.png.
TEST(StillNames, FirstAndMiddleStills) {
  const std::vector<fs::path> files = {
      "percept.0.1.png",   // still number 0: no shot, by its dot parts nor by its digit runs
      "percept.0.2.png",
      "percept.3.2.png",   // middle of shot index 2
      "percept.3.1.png",   // first of shot index 2
      "percept.3.7.png",   // first again: the slot is taken
      "percept.1.1.png",   // first of shot index 0
      "x_1_2.png",         // fewer than three dot parts: a first still, the second digit run
      "percept.2.300.png", // variant beyond 255: by its name the first of shot index 1, taken
      "percept.2.2.png",   // middle of shot index 1
      "percept.9.2.png",   // beyond the shots: the fallback finds none either
  };
  EXPECT_EQ(build_still_jobs_both(files, 3), (std::vector<PairedStillJob>{{0, 1, "percept.1.1.png"},
                                                                          {1, 1, "x_1_2.png"},
                                                                          {1, 2, "percept.2.2.png"},
                                                                          {2, 1, "percept.3.1.png"},
                                                                          {2, 2, "percept.3.2.png"}}));
}

// progress_step grows with the item count in bands, and each pair of rows gives a band's first and
// last count. fit_picture_size scales the longer side to the limit and rounds the other side to
// the nearest whole number: 1920x1080 at 512 gives 288, and 4096x2160 at 96 gives 50.625, so 51. A
// side that would round to 0 stays 1, and a zero side gives a square.
TEST(ImportPipelineSizes, ProgressStepAndFit) {
  const std::pair<std::uint64_t, std::uint64_t> steps[] = {{0, 8},     {99, 8},     {100, 10},   {249, 10},
                                                           {250, 15},  {599, 15},   {600, 30},   {1199, 30},
                                                           {1200, 60}, {2499, 60},  {2500, 125}, {4999, 125},
                                                           {5000, 250}, {1u << 30, 250}};
  for (const auto& [k, step] : steps) EXPECT_EQ(progress_step(k), step) << k;

  struct Case {
    std::uint32_t longest;
    PictureSize size;
    PictureSize fitted;
  };
  const Case cases[] = {
      {512, {1920, 1080}, {512, 288}}, {512, {1080, 1920}, {288, 512}}, {512, {0, 0}, {512, 512}},
      {512, {256, 0}, {512, 512}},     {512, {3, 1000}, {2, 512}},      {512, {1000, 3}, {512, 2}},
      {512, {100000, 1}, {512, 1}},    {512, {512, 512}, {512, 512}},   {96, {4096, 2160}, {96, 51}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_picture_size(c.longest, c.size), c.fitted) << c.size.first << "x" << c.size.second;
  }
}

}  // namespace
}  // namespace corvane
