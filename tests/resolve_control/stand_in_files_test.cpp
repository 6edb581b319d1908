// The files the stand-in Resolve writes where Resolve would, read by real readers.
#include <gtest/gtest.h>
#include <spng.h>

#include <filesystem>

#include "edl/edl.h"
#include "fake_resolve.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using test::FakeResolve;

// What the stand-in exports where Resolve would is a file our EDL reader reads.
TEST(StandInFiles, ExportedEdlReadsBackAsTheTimelineItems) {
  test::TempDir dir;
  FakeResolve fake("basic");
  std::string path = (dir.path() / "Cut A.edl").string();
  fake.exec("app = drs.scriptapp('Resolve')\n"
            "tl = app.GetProjectManager().GetCurrentProject().GetCurrentTimeline()\n"
            "assert tl.Export(" + test::py_quote(path) + ", app.EXPORT_EDL, app.EXPORT_NONE) is True\n");
  TimelineSettings settings;
  settings.fps_num = 24000;
  settings.fps_den = 1001;
  auto edl = read_edl(path, settings);
  ASSERT_TRUE(edl) << edl.error().full();
  ASSERT_EQ(edl->events.size(), 4U);
  EXPECT_EQ(edl->events[0], (EdlEvent{86400, 86448, 100, 148, std::string("A001")}));
  EXPECT_EQ(edl->events[1], (EdlEvent{86400, 86412, 0, 12, std::string("A002")}));
  EXPECT_EQ(edl->events[3], (EdlEvent{86472, 86508, 0, 36, std::string("B001")}));
  EXPECT_EQ(edl->drop_frame, false);
}

std::vector<unsigned char> decode_png(const std::string& png, std::uint32_t& width, std::uint32_t& height,
                                      bool& ok) {
  ok = false;
  std::vector<unsigned char> pixels;
  spng_ctx* ctx = spng_ctx_new(0);
  spng_ihdr header{};
  std::size_t size = 0;
  if (spng_set_png_buffer(ctx, png.data(), png.size()) == 0 && spng_get_ihdr(ctx, &header) == 0 &&
      spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0) {
    pixels.resize(size);
    ok = spng_decode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_RGB8, 0) == 0;
    width = header.width;
    height = header.height;
  }
  spng_ctx_free(ctx);
  return pixels;
}

void grab_and_export(FakeResolve& fake, const std::filesystem::path& folder) {
  fake.exec("project = drs.scriptapp('Resolve').GetProjectManager().GetCurrentProject()\n"
            "album = project.GetGallery().GetGalleryStillAlbums()[0]\n"
            "project.GetCurrentTimeline().GrabAllStills(1)\n"
            "assert album.ExportStills(album.GetStills(), " + test::py_quote(folder.string()) +
            ", 'percept', 'png') is True\n");
}

// The stills it exports (on the Color page, named by their labels) decode with a real PNG
// decoder, one per item, with their side files; different items give different pictures.
TEST(StandInFiles, ExportedStillsArePngFilesWithSideFiles) {
  test::TempDir dir;
  FakeResolve fake("basic");
  fake.exec("fake.world.page = 'color'");
  grab_and_export(fake, dir.path());
  std::vector<std::vector<unsigned char>> pictures;
  for (int n = 1; n <= 4; ++n) {
    std::string base = (dir.path() / ("percept_1.1." + std::to_string(n))).string();
    EXPECT_TRUE(std::filesystem::exists(base + ".drx"));
    std::uint32_t width = 0, height = 0;
    bool ok = false;
    pictures.push_back(decode_png(test::read_file(base + ".png"), width, height, ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(width, 32U);
    EXPECT_EQ(height, 18U);
  }
  EXPECT_NE(pictures[0], pictures[1]);
  EXPECT_NE(pictures[1], pictures[3]);
}

// The faults a scenario can ask for: an EDL export of unreadable bytes, and a corrupt still.
TEST(StandInFiles, AGarbageEdlAndACorruptStillFailTheRealReaders) {
  test::TempDir dir;
  FakeResolve fake("basic");
  fake.exec("fake.world.page = 'color'\nfake.world.edl_export = 'garbage'\nfake.world.corrupt_stills = {2}");
  std::string path = (dir.path() / "Cut A.edl").string();
  fake.exec("app = drs.scriptapp('Resolve')\n"
            "tl = app.GetProjectManager().GetCurrentProject().GetCurrentTimeline()\n"
            "assert tl.Export(" + test::py_quote(path) + ", app.EXPORT_EDL, app.EXPORT_NONE) is True\n");
  EXPECT_FALSE(read_edl(path, std::nullopt));
  grab_and_export(fake, dir.path());
  std::uint32_t width = 0, height = 0;
  bool ok = true;
  decode_png(test::read_file(dir.path() / "percept_1.1.2.png"), width, height, ok);
  EXPECT_FALSE(ok);
  decode_png(test::read_file(dir.path() / "percept_1.1.3.png"), width, height, ok);
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace corvane
