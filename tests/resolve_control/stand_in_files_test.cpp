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

// The stills it exports decode with a real PNG decoder, one per item, with their side files.
TEST(StandInFiles, ExportedStillsArePngFilesWithSideFiles) {
  test::TempDir dir;
  FakeResolve fake("basic");
  fake.exec("project = drs.scriptapp('Resolve').GetProjectManager().GetCurrentProject()\n"
            "album = project.GetGallery().GetGalleryStillAlbums()[0]\n"
            "project.GetCurrentTimeline().GrabAllStills(1)\n"
            "assert album.ExportStills(album.GetStills(), " + test::py_quote(dir.path().string()) +
            ", 'percept', 'png') is True\n");
  for (int n = 1; n <= 4; ++n) {
    std::string base = (dir.path() / ("percept." + std::to_string(n) + ".1")).string();
    EXPECT_TRUE(std::filesystem::exists(base + ".drx"));
    std::string png = test::read_file(base + ".png");
    spng_ctx* ctx = spng_ctx_new(0);
    ASSERT_EQ(spng_set_png_buffer(ctx, png.data(), png.size()), 0);
    spng_ihdr header{};
    ASSERT_EQ(spng_get_ihdr(ctx, &header), 0);
    EXPECT_EQ(header.width, 32U);
    EXPECT_EQ(header.height, 18U);
    std::size_t size = 0;
    ASSERT_EQ(spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size), 0);
    std::vector<unsigned char> pixels(size);
    EXPECT_EQ(spng_decode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_RGB8, 0), 0);
    spng_ctx_free(ctx);
  }
}

}  // namespace
}  // namespace corvane
