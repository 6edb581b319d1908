// The thumbnail capture against the stand-in Resolve: positions, file names, payload parsing,
// the writers' pixel handling, warnings and the restore of page and playhead.
#include "resolve_control/stills_thumbnail_api.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/actions/image/image.h"
#include "capture_run.h"
#include "fake_resolve.h"
#include "resolve_control/pipeline.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using test::CaptureRun;
using test::FakeResolve;
namespace fs = std::filesystem;

// Runs the thumbnail capture inside test::run_capture, in the same way the stills tests wrap their
// pipeline.
CaptureRun capture(FakeResolve& fake, StillSource source, const fs::path& folder) {
  return test::run_capture(fake, [&](PyObject* resolve, PyObject* project, PyObject* timeline) {
    return capture_timeline_thumbnails(resolve, project, timeline, source, folder);
  });
}

// Keeps the order of the output, so comparisons also check the order the capture produced.
std::vector<std::string> names(const StillCaptureOutput& out) {
  std::vector<std::string> list;
  for (const auto& path : out.stills) list.push_back(path.filename().string());
  return list;
}

// A scenario whose current timeline holds `count` items of `duration` frames each.
std::string items_scenario(int count, int duration) {
  std::string items;
  for (int i = 0; i < count; ++i) {
    if (i) items += ", ";
    items += "{\"clip\": \"A001\", \"name\": \"S" + std::to_string(i + 1) + "\", \"duration\": " +
             std::to_string(duration) + "}";
  }
  return "{\"projects\": [{\"name\": \"P\", \"settings\": {\"timelineFrameRate\": \"24\"}, \"media_pool\": "
         "{\"name\": \"Master\", \"clips\": [{\"name\": \"A001\", \"path\": \"/m/A001.mov\"}]}, "
         "\"timelines\": [{\"name\": \"T\", \"tracks\": [[" + items + "]]}]}]}";
}

TEST(ThumbnailWriters, CountFollowsTheProcessors) {
  // Processor counts map to writers as follows: 8 gives 4 and 1 gives 1. An unknown count and 0
  // both fall back to 2.
  EXPECT_EQ(thumbnail_writer_count(8u), 4u);
  EXPECT_EQ(thumbnail_writer_count(1u), 1u);
  EXPECT_EQ(thumbnail_writer_count(std::nullopt), 2u);
  EXPECT_EQ(thumbnail_writer_count(0u), 2u);
}

TEST(ThumbnailWriters, PixelBytesByLengthAndFormat) {
  struct Case {
    std::size_t length;
    const char* format;
    const char* error;  // empty: accepted
  };
  // For a 2 by 2 image, 12 bytes is RGB and 16 is RGBA. 17 bytes under rgba and 19 under BGRA are
  // accepted, while 17 under RGB and 20 under rgba are rejected. The format name is accepted in
  // either case.
  const Case cases[] = {
      {12, "RGBA", ""},
      {16, "RGB", ""},
      {13, "RGB", "thumbnail payload size mismatch: got 13, expected 12 (rgb) or 16 (rgba)"},
      {17, "rgba", ""},
      {19, "BGRA", ""},
      {17, "RGB", "thumbnail payload size mismatch: got 17, expected 12 (rgb) or 16 (rgba)"},
      {20, "rgba", "thumbnail payload size mismatch: got 20, expected 12 (rgb) or 16 (rgba)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " " + c.format);
    std::vector<std::uint8_t> bytes(c.length);
    // Filling each byte with its index shows which input bytes survive in the output.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    auto image = thumbnail_rgb(bytes, 2, 2, c.format);
    if (*c.error) {
      ASSERT_FALSE(image);
      EXPECT_EQ(image.error().full(), c.error);
      continue;
    }
    ASSERT_TRUE(image) << image.error().full();
    const std::vector<std::uint8_t> rgb = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Four-byte pixels keep their first three bytes and drop 3, 7 and 11. The kept bytes stay in
    // input order even for BGRA, and a 16-byte RGB payload is treated the same way.
    const std::vector<std::uint8_t> from_four = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
    EXPECT_EQ(image->pixels, c.length == 12 ? rgb : from_four);
  }
}

TEST(ThumbnailCapture, WritesOnePngPerItemAndRestores) {
  FakeResolve fake("basic");
  fake.exec("fake.world.page = 'edit'");
  // The playhead's timecode is recorded before the run so the restore can be checked afterwards.
  std::string timecode = fake.eval("drs.scriptapp('Resolve').GetProjectManager().GetCurrentProject()"
                                   ".GetCurrentTimeline().GetCurrentTimecode()");
  test::TempDir dir;
  // The target folder does not exist yet, and the capture creates it.
  CaptureRun run = capture(fake, StillSource::FirstFrame, dir.path() / "new" / "folder");
  ASSERT_TRUE(run.result) << run.result.error().full();
  EXPECT_EQ(run.result->album_name, "Thumbnail API");
  // The thumbnail path leaves no side files, so nothing is removed.
  EXPECT_EQ(run.result->drx_removed, 0u);
  // Item numbers are padded to three digits, followed by "thumb" and the variant number.
  EXPECT_EQ(names(*run.result), (std::vector<std::string>{"percept.001.thumb.1.png", "percept.002.thumb.1.png",
                                                          "percept.003.thumb.1.png", "percept.004.thumb.1.png"}));
  for (const auto& still : run.result->stills) {
    auto image = decode_png_file(still);
    ASSERT_TRUE(image) << still;
    EXPECT_EQ(image->width, 32u);
    EXPECT_EQ(image->height, 18u);
  }
  EXPECT_TRUE(run.logged("thumbnail API capture complete: 4 PNG(s)"));
  // The count-mismatch line appears only when the counts differ.
  EXPECT_FALSE(run.logged("thumbnail API capture count mismatch (continuing): expected 4, got 4"));
  // Two page switches: one to Color and one back to Edit.
  EXPECT_EQ(fake.count("OpenPage"), 2);
  EXPECT_EQ(fake.eval("fake.world.page"), "edit");
  EXPECT_EQ(fake.eval("drs.scriptapp('Resolve').GetProjectManager().GetCurrentProject()"
                      ".GetCurrentTimeline().GetCurrentTimecode()"),
            timecode);
}

TEST(ThumbnailCapture, PageHandling) {
  struct Case {
    const char* setup;
    std::vector<std::string> open_calls;
  };
  const Case cases[] = {
      // A page answered in capitals still counts as the Color page.
      {"fake.world.page = 'color'\nfake.fault('GetCurrentPage', value='COLOR')", {"'COLOR'"}},
      {"fake.world.page = 'edit'", {"'color'", "'edit'"}},
      {"fake.fault('GetCurrentPage', raises='x')", {"'color'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    FakeResolve fake("basic");
    fake.exec(c.setup);
    test::TempDir dir;
    CaptureRun run = capture(fake, StillSource::FirstFrame, dir.path());
    ASSERT_TRUE(run.result) << run.result.error().full();
    std::vector<std::string> opened;
    for (const auto& line : fake.calls()) {
      auto at = line.find(".OpenPage(");
      // Skips the 10 characters of ".OpenPage(" and drops the final ")". For example,
      // "R.OpenPage('edit')" yields "'edit'".
      if (at != std::string::npos) opened.push_back(line.substr(at + 10, line.size() - at - 11));
    }
    EXPECT_EQ(opened, c.open_calls);
  }
}

TEST(ThumbnailCapture, NoVideoItemsTouchesNothing) {
  FakeResolve fake(items_scenario(0, 1));
  test::TempDir dir;
  CaptureRun run = capture(fake, StillSource::FirstFrame, dir.path());
  ASSERT_FALSE(run.result);
  // An empty timeline fails before the page is queried or changed.
  EXPECT_EQ(run.result.error().full(), "No video items found for thumbnail capture");
  EXPECT_EQ(fake.count("OpenPage"), 0);
  EXPECT_EQ(fake.count("GetCurrentPage"), 0);
}

TEST(ThumbnailCapture, MiddleAndBothPositions) {
  {
    // Resolve has no SetCurrentTime: each move goes by timecode, to the middle frame.
    FakeResolve fake(items_scenario(5, 10));
    test::TempDir dir;
    CaptureRun run = capture(fake, StillSource::MiddleFrame, dir.path());
    ASSERT_TRUE(run.result) << run.result.error().full();
    EXPECT_EQ(names(*run.result).back(), "percept.005.thumb.1.png");
    // The first item starts at 01:00:00:00 and is 10 frames long, so its middle is frame 5:
    // 01:00:00:05.
    EXPECT_NE(fake.eval("[c for c in fake.call_lines() if 'SetCurrentTimecode(' in c][0]").find("('01:00:00:05')"),
              std::string::npos);
  }
  {
    // A build with SetCurrentTime moves by frame.
    FakeResolve fake(items_scenario(5, 10));
    fake.exec("fake.world.extra_methods = {'Timeline.SetCurrentTime'}");
    test::TempDir dir;
    CaptureRun run = capture(fake, StillSource::MiddleFrame, dir.path());
    ASSERT_TRUE(run.result) << run.result.error().full();
    EXPECT_EQ(run.result->stills.size(), 5u);
    // At 24 fps, one hour is 3600 × 24 = 86400 frames, so the middle frame 5 of the first item is
    // 86405.
    EXPECT_NE(fake.eval("[c for c in fake.call_lines() if 'SetCurrentTime(' in c][0]").find("SetCurrentTime(86405)"),
              std::string::npos);
    EXPECT_EQ(fake.count("SetCurrentTimecode"), 1);  // the restore
  }
  {
    // One-frame items: both positions on the start frame, one move per item.
    FakeResolve fake(items_scenario(2, 1));
    test::TempDir dir;
    CaptureRun run = capture(fake, StillSource::Both, dir.path());
    ASSERT_TRUE(run.result) << run.result.error().full();
    EXPECT_EQ(names(*run.result), (std::vector<std::string>{"percept.001.thumb.1.png", "percept.001.thumb.2.png",
                                                            "percept.002.thumb.1.png", "percept.002.thumb.2.png"}));
    // Two moves, one per item, plus the restore.
    EXPECT_EQ(fake.count("SetCurrentTimecode"), 2 + 1);
  }
  {
    FakeResolve fake(items_scenario(1, 10));
    // With GetEnd raising, the single item still gives both variants from one move.
    fake.fault_raise("GetEnd");
    test::TempDir dir;
    CaptureRun run = capture(fake, StillSource::Both, dir.path());
    ASSERT_TRUE(run.result) << run.result.error().full();
    EXPECT_EQ(run.result->stills.size(), 2u);
    // One move plus the restore.
    EXPECT_EQ(fake.count("SetCurrentTimecode"), 1 + 1);
  }
}

TEST(ThumbnailCapture, TimecodeFallbackAndFormatDefault) {
  FakeResolve fake("basic");
  // Moving by frame raises, so every move falls back to timecode.
  fake.fault_raise("SetCurrentTime");
  test::TempDir dir;
  CaptureRun run = capture(fake, StillSource::FirstFrame, dir.path());
  ASSERT_TRUE(run.result) << run.result.error().full();
  EXPECT_EQ(run.result->stills.size(), 4u);
  EXPECT_GE(fake.count("SetCurrentTimecode"), 4);

  FakeResolve plain("basic");
  // The payload has no 'format' field; three bytes for a 1 by 1 image are read as RGB.
  plain.exec("import base64\nfake.fault('GetCurrentClipThumbnailImage', value={'width': 1, 'height': 1, "
             "'data': base64.b64encode(bytes([1, 2, 3])).decode()})");
  test::TempDir other;
  CaptureRun defaulted = capture(plain, StillSource::FirstFrame, other.path());
  ASSERT_TRUE(defaulted.result) << defaulted.result.error().full();
  auto image = decode_png_file(defaulted.result->stills.front());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{1, 2, 3}));
}

// A move that Resolve answers but does not make is a failed move: the playhead's timecode is
// the proof, and no thumbnail of the wrong clip is taken.
TEST(ThumbnailCapture, UnconfirmedPlayheadMovesAreWarnings) {
  FakeResolve fake("basic");
  // SetCurrentTimecode answers True but never moves the playhead.
  fake.fault_value("SetCurrentTimecode", "True");
  test::TempDir dir;
  CaptureRun run = capture(fake, StillSource::FirstFrame, dir.path());
  ASSERT_TRUE(run.result) << run.result.error().full();
  // The playhead already stood where the first two items start.
  EXPECT_EQ(names(*run.result), (std::vector<std::string>{"percept.001.thumb.1.png", "percept.002.thumb.1.png"}));
  // Events count items from 1. The third item starts at 01:00:02:00, but the playhead stayed at
  // 01:00:00:00.
  EXPECT_TRUE(run.logged("capture warning: event 3 variant 1: move playhead failed: playhead not confirmed at "
                         "01:00:02:00 (GetCurrentTimecode gave '01:00:00:00')"));
  EXPECT_TRUE(run.logged("thumbnail API partial capture: 2 failure(s), 2 success(es)"));
}

// Resolve answers no thumbnail while it is not frontmost, nor (on some builds) on the first
// read after a seek; the capture reports the positions and fails when nothing came.
TEST(ThumbnailCapture, ThumbnailsResolveWithholds) {
  {
    FakeResolve fake("basic");
    fake.exec("fake.world.frontmost = False");
    test::TempDir dir;
    CaptureRun run = capture(fake, StillSource::FirstFrame, dir.path());
    ASSERT_FALSE(run.result);
    // Every position fails, so the run fails and reports the number of failures.
    EXPECT_EQ(run.result.error().full(), "thumbnail API capture produced no thumbnails (4 failures)");
    EXPECT_TRUE(run.logged("capture warning: event 1 variant 1: parse thumbnail payload failed: "
                           "GetCurrentClipThumbnailImage did not return dict"));
  }
  {
    FakeResolve fake("basic");
    fake.exec("fake.world.thumbnail_none_after_seek = True");
    test::TempDir dir;
    CaptureRun run = capture(fake, StillSource::FirstFrame, dir.path());
    // Only the second item, which starts where the first does, is read without a fresh seek.
    ASSERT_TRUE(run.result) << run.result.error().full();
    EXPECT_EQ(names(*run.result), (std::vector<std::string>{"percept.002.thumb.1.png"}));
    EXPECT_TRUE(run.logged("thumbnail API partial capture: 3 failure(s), 1 success(es)"));
  }
}

TEST(ThumbnailCapture, EveryPositionFailingFailsAndRestores) {
  // 15 four-frame items, each answering a payload with a negative width.
  FakeResolve fake(items_scenario(15, 4));
  fake.exec("fake.world.page = 'edit'");
  fake.fault_value("GetCurrentClipThumbnailImage", "{'width': -1, 'height': 2, 'data': ''}");
  test::TempDir dir;
  CaptureRun run = capture(fake, StillSource::FirstFrame, dir.path());
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().full(), "thumbnail API capture produced no thumbnails (15 failures)");
  EXPECT_TRUE(run.logged("thumbnail API partial capture: 15 failure(s), 0 success(es)"));
  // Warnings are logged for events 1 to 12 only. The remaining 15 - 12 = 3 are folded into one
  // final summary line.
  EXPECT_TRUE(run.logged("capture warning: event 1 variant 1: parse thumbnail payload failed: thumbnail width missing"));
  EXPECT_TRUE(run.logged("capture warning: event 12 variant 1: parse thumbnail payload failed: thumbnail width missing"));
  EXPECT_FALSE(run.logged("capture warning: event 13 variant 1: parse thumbnail payload failed: thumbnail width missing"));
  EXPECT_EQ(run.lines.back(), "capture warning: ... and 3 more");
  // The page is restored to Edit even though the run failed.
  EXPECT_EQ(fake.eval("fake.world.page"), "edit");
}

TEST(ThumbnailCapture, WriterErrorsAreWarnings) {
  FakeResolve fake("basic");
  // The first item's picture is one byte short; the others are fine.
  fake.exec("import base64\nfake.fault('GetCurrentClipThumbnailImage', times=1, value={'width': 2, 'height': 2, "
            "'format': 'RGB', 'data': base64.b64encode(bytes(13)).decode()})");
  test::TempDir dir;
  CaptureRun run = capture(fake, StillSource::FirstFrame, dir.path());
  ASSERT_TRUE(run.result) << run.result.error().full();
  // A failure in the writer costs only that item; the other three are written.
  EXPECT_EQ(run.result->stills.size(), 3u);
  EXPECT_TRUE(run.logged("capture warning: event 1 variant 1: decode thumbnail rgb failed: thumbnail payload size "
                         "mismatch: got 13, expected 12 (rgb) or 16 (rgba)"));
  EXPECT_TRUE(run.logged("thumbnail API capture count mismatch (continuing): expected 4, got 3"));
}

TEST(ThumbnailCapture, ThousandthItemSortsByBytes) {
  // The padding is three digits, so item 1000 has four. It sorts after "percept.100." because '.'
  // comes before '0', and before "percept.101." because '0' comes before '1'.
  FakeResolve fake(items_scenario(1000, 1));
  test::TempDir dir;
  CaptureRun run = capture(fake, StillSource::FirstFrame, dir.path());
  ASSERT_TRUE(run.result) << run.result.error().full();
  ASSERT_EQ(run.result->stills.size(), 1000u);
  auto list = names(*run.result);
  auto at = std::find(list.begin(), list.end(), "percept.1000.thumb.1.png");
  ASSERT_NE(at, list.end());
  EXPECT_EQ(*(at - 1), "percept.100.thumb.1.png");
  EXPECT_EQ(*(at + 1), "percept.101.thumb.1.png");
}

TEST(ThumbnailCapture, PipelineRunUsesTheThumbnailBackend) {
  FakeResolve fake("basic");
  auto run = run_pipeline_in_session(std::nullopt, StillCaptureBackend::ThumbnailApiExperimental,
                                     StillSource::FirstFrame);
  ASSERT_TRUE(run) << run.error().full();
  EXPECT_EQ(run->capture.album_name, "Thumbnail API");
  EXPECT_EQ(run->capture.stills.size(), 4u);
  EXPECT_EQ(fake.count("GrabAllStills"), 0);
}

}  // namespace
}  // namespace corvane
