// The README's second command headless: scripts/run.sh on a virtual display against the
// stand-in's demo scenario lists the timelines, grabs stills by clicking the toolbar, and leaves
// five screenshots: before the grab, then each view with the shots' pictures (Timeline Edit
// List, Compare, Groups/Sets, IDT/Colour Management).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "app/actions/image/image.h"
#include "support/test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

struct Rgb {
  int r, g, b;
};

// Colours of the demo's four scenes that the interface never draws: a dusk sky, grass, a day
// sky, a kitchen wall.
struct SceneColour {
  const char* name;
  bool (*matches)(Rgb);
};
const SceneColour kSceneColours[] = {
    {"dusk sky", [](Rgb c) { return c.r > 200 && c.g > 100 && c.g < 190 && c.b < 140; }},
    {"grass", [](Rgb c) { return c.g > c.r + 30 && c.g > c.b + 30; }},
    {"day sky", [](Rgb c) { return c.b > 180 && c.b > c.r + 40 && c.g > 120; }},
    {"kitchen wall", [](Rgb c) { return c.r >= 120 && c.r <= 200 && c.g >= 70 && c.b >= 40 && c.r > c.g + 20 && c.g > c.b + 10; }},
};

// Pixels matching in [x0, x1) x [y0, y1).
int count(const RgbImage& image, bool (*matches)(Rgb), int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 3;
      n += matches({image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]}) ? 1 : 0;
    }
  return n;
}

// The side panel's names: Resolve's current timeline in amber, the working one in green.
bool amber(Rgb c) { return c.r == 240 && c.g == 200 && c.b == 64; }
bool green(Rgb c) { return c.r == 120 && c.g == 210 && c.b == 120; }

TEST(RunScript, HeadlessGrabLeavesScreenshotsWithTheTiles) {
  test::TempDir tmp;
  const std::string command = "env -u DISPLAY HOME='" + tmp.path().string() + "' TMPDIR='" + tmp.path().string() +
                              "' CORVANE_BUILD_DIR='" CORVANE_BINARY_DIR "' '" +
                              (test::source_dir() / "scripts/run.sh").string() + "' --no-build 2>&1";
  const auto run = test::run_command(command);
  ASSERT_TRUE(run);
  ASSERT_TRUE(WIFEXITED(run->status)) << run->output;
  EXPECT_EQ(WEXITSTATUS(run->status), 0) << run->output;

  std::string status;
  std::vector<fs::path> shots;
  std::istringstream lines(run->output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Status: ")) status = line.substr(8);
    if (line.starts_with("Screenshot: ")) shots.emplace_back(line.substr(12));
  }
  ASSERT_EQ(shots.size(), 5u) << run->output;
  // The grab's outcome stays the last word: the re-syncs on entering Compare and Groups/Sets succeed silently.
  const std::string program_output = test::read_file(shots[0].parent_path().parent_path() / "program-output.txt");
  EXPECT_NE(program_output.find("status: Imported EDL 'Reel 1 v1' and attached 12 stills (hashed 12).\n"),
            std::string::npos)
      << program_output;
  EXPECT_EQ(status, "Imported EDL 'Reel 1 v1' and attached 12 stills (hashed 12).") << run->output;
  std::vector<RgbImage> images;
  for (const fs::path& shot : shots) {
    EXPECT_TRUE(shot.string().starts_with(tmp.path().string())) << shot;
    auto image = decode_png_file(shot);
    ASSERT_TRUE(image) << shot;
    ASSERT_EQ(image->width, 1280u);
    ASSERT_EQ(image->height, 720u);
    images.push_back(std::move(*image));
  }

  // The stand-in's timelines in the side panel: Resolve's current one before the grab, the
  // grabbed one as the working timeline after it. The central panel holds the tiles of all
  // four scenes after the grab and none before it.
  EXPECT_GT(count(images[0], amber, 0, 100, 240, 720), 0);
  EXPECT_GT(count(images[1], green, 0, 100, 240, 720), 0);
  for (const SceneColour& scene : kSceneColours) {
    SCOPED_TRACE(scene.name);
    EXPECT_EQ(count(images[0], scene.matches, 244, 100, 1280, 680), 0);
    EXPECT_GT(count(images[1], scene.matches, 244, 100, 1280, 680), 2000);
  }
  // The Compare view: the Current column's thumbnails, 128 points wide at its left edge, and no
  // Primary beside them.
  int thumbnails = 0;
  for (const SceneColour& scene : kSceneColours) thumbnails += count(images[2], scene.matches, 244, 200, 380, 680);
  EXPECT_GT(thumbnails, 2000);
  int elsewhere = 0;
  for (const SceneColour& scene : kSceneColours) elsewhere += count(images[2], scene.matches, 384, 300, 1280, 680);
  EXPECT_LT(elsewhere, thumbnails);

  // Groups/Sets: the demo's colour group of dusk shots left of the split, the set of day-sky
  // shots right of it, and the kitchen's set there too. (The sand and the lamps share colours
  // with the kitchen wall and the dusk sky, so a count only far below the other side's.)
  const int split = 716;
  auto left = [&](const SceneColour& c) { return count(images[3], c.matches, 244, 180, split, 680); };
  auto right = [&](const SceneColour& c) { return count(images[3], c.matches, split, 180, 1280, 680); };
  EXPECT_GT(left(kSceneColours[0]), 2000);
  EXPECT_LT(right(kSceneColours[0]) * 10, left(kSceneColours[0]));
  EXPECT_GT(right(kSceneColours[2]), 2000);
  EXPECT_LT(left(kSceneColours[2]) * 10, right(kSceneColours[2]));
  EXPECT_GT(right(kSceneColours[3]), 2000);
  // The IDT table: the pictures in its Thumb column only.
  int in_column = 0, beside = 0;
  for (const SceneColour& scene : kSceneColours) {
    in_column += count(images[4], scene.matches, 288, 160, 428, 680);
    beside += count(images[4], scene.matches, 430, 160, 1280, 680);
  }
  EXPECT_GT(in_column, 4000);
  EXPECT_EQ(beside, 0);
}

}  // namespace
}  // namespace corvane
