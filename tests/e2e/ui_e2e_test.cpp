// The desktop program end to end on a virtual display (CTest runs this under xvfb-run):
// the real window against the stand-in Resolve, driven with xdotool, checked on screenshots
// the program itself reads back from its frame buffer.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/actions/image/image.h"
#include "app/actions/jobs.h"
#include "app/persistence/job_file.h"
#include "support/test_support.h"

extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kTitle = "Corvane | Velmora - Your Colour Assist\xe2\x80\x99s Best Friend";

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// A shot colour per tile, far from every colour of the interface.
Rgb shot_colour(std::size_t i) { return {static_cast<int>(40 + 15 * i), 20, static_cast<int>(200 - 10 * i)}; }

// A job of twelve 1920 x 1080 shots with a flat 256 x 144 thumbnail each, working timeline "Cut B".
void write_job(const fs::path& path) {
  App app;
  app.current_name = "Cut B";
  EdlData edl;
  edl.width = 1920;
  edl.height = 1080;
  for (std::uint64_t i = 0; i < 12; ++i) edl.events.push_back(EdlEvent{i * 48, i * 48 + 48, i * 48, i * 48 + 48, "clip"});
  app.current_edl = edl;
  app.shot_count = 12;
  for (std::size_t i = 0; i < 12; ++i) {
    const Rgb c = shot_colour(i);
    RgbImage image{256, 144, {}};
    for (int p = 0; p < 256 * 144; ++p) {
      image.pixels.push_back(static_cast<std::uint8_t>(c.r));
      image.pixels.push_back(static_cast<std::uint8_t>(c.g));
      image.pixels.push_back(static_cast<std::uint8_t>(c.b));
    }
    app.thumb_pngs.push_back(SharedBytes(*encode_png_rgb(image)));
  }
  ASSERT_TRUE(save_project_file(path.string(), snapshot_job(app)));
}

// A Python start-up file that lets the first timeline listing through and holds the next one
// inside Resolve, marking the moment it does.
void write_slow_poll_hook(const fs::path& dir, const fs::path& mark) {
  std::ofstream(dir / "sitecustomize.py") << "import time\n"
                                             "import DaVinciResolveScript as drs\n"
                                             "def _hold(obj, *args):\n"
                                             "    open('" << mark.string() << "', 'w').close()\n"
                                             "    time.sleep(3600)\n"
                                             "drs.fake.fault('GetTimelineCount', hook=_hold, after=1)\n";
}

class Program {
 public:
  Program(const fs::path& exe, const std::vector<std::string>& env_extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.insert(env.end(), env_extra.begin(), env_extra.end());
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The exit status once the program ended within the time, or none.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

std::string xdotool(const std::string& args) {
  auto out = test::run_command("xdotool " + args);
  return out ? out->output : std::string();
}

struct Screen {
  RgbImage image;
  Rgb at(int x, int y) const {
    if (x < 0 || y < 0 || x >= static_cast<int>(image.width) || y >= static_cast<int>(image.height)) return {-1, -1, -1};
    const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 3;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
  }
  // Pixels of exactly this colour inside [x0, x1) x [y0, y1).
  int count(Rgb c, int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += at(x, y) == c ? 1 : 0;
    return n;
  }
  std::optional<std::pair<int, int>> find(Rgb c) const {
    for (int y = 0; y < static_cast<int>(image.height); ++y)
      for (int x = 0; x < static_cast<int>(image.width); ++x)
        if (at(x, y) == c) return std::pair{x, y};
    return std::nullopt;
  }
};

struct E2E : ::testing::Test {
  test::TempDir tmp;
  fs::path shots = tmp.path() / "shots";
  int taken = 0;

  Screen screenshot(Program& program) {
    const fs::path file = shots / ("screenshot-" + std::to_string(++taken) + ".png");
    kill(program.pid(), SIGUSR1);
    EXPECT_TRUE(wait_for([&] { return fs::exists(file); }, 10s)) << file;
    auto image = decode_png_file(file);
    EXPECT_TRUE(image.has_value());
    return Screen{image ? *image : RgbImage{}};
  }
};

TEST_F(E2E, WindowPanelsTilesSelectionAndQuitDuringAPoll) {
  fs::create_directories(shots);
  fs::create_directories(tmp.path() / "appdata");
  fs::create_directories(tmp.path() / "python");
  const fs::path job = tmp.path() / "demo.corvanevelmora";
  write_job(job);
  const fs::path mark = tmp.path() / "second-poll-started";
  write_slow_poll_hook(tmp.path() / "python", mark);
  const fs::path source = test::source_dir();
  Program program(CORVANE_PROGRAM,
                  {"APPDATA=" + (tmp.path() / "appdata").string(), "HOME=" + tmp.path().string(),
                   "CORVANE_FORCE_PYTHONHOME=1",
                   "PYTHONPATH=" + (tmp.path() / "python").string() + ":" + (source / "tests/fake_resolve").string(),
                   "FAKE_RESOLVE_SCENARIO=" + (source / "tests/fake_resolve/scenarios/basic.json").string(),
                   "CORVANE_TEST_SCREENSHOT_DIR=" + shots.string(), "CORVANE_TEST_OPEN_JOB=" + job.string()});

  // The window and its exact title.
  const std::string id = xdotool("search --sync --name 'Corvane'");
  ASSERT_FALSE(id.empty());
  const std::string window = id.substr(0, id.find('\n'));
  EXPECT_EQ(xdotool("getwindowname " + window), std::string(kTitle) + "\n");
  xdotool("windowfocus --sync " + window);

  // Wait for the first listing of the stand-in's timelines: "Cut A" is Resolve's current one
  // (amber), "Cut B" the imported working timeline (green).
  Screen first;
  ASSERT_TRUE(wait_for(
      [&] {
        first = screenshot(program);
        return first.count({240, 200, 64}, 0, 100, 240, 720) > 0;
      },
      20s));
  EXPECT_EQ(first.image.width, 1280u);
  EXPECT_EQ(first.image.height, 720u);
  EXPECT_GT(first.count({120, 210, 120}, 0, 100, 240, 720), 0);

  // Panel geometry: the menu bar across the top, the side panel's edge near x = 240 down to the
  // bottom, the status strip along the bottom right of it.
  const Rgb menu = first.at(640, 4);
  EXPECT_EQ(first.at(1270, 4), menu);
  EXPECT_NE(first.at(640, 40), menu);
  int side_edge = -1;
  for (int x = 200; x < 330 && side_edge < 0; ++x)
    if (first.at(x, 600) != first.at(100, 600)) side_edge = x;
  EXPECT_GE(side_edge, 236);
  EXPECT_LE(side_edge, 244);
  int status_edge = -1;
  for (int y = 712; y > 600 && status_edge < 0; --y)
    if (first.at(1200, y) != first.at(1200, 712)) status_edge = y;
  EXPECT_GE(status_edge, 670);
  EXPECT_LE(status_edge, 700);

  // The job's tiles are drawn in the central panel, in edit order.
  auto tile0 = first.find(shot_colour(0));
  auto tile1 = first.find(shot_colour(1));
  ASSERT_TRUE(tile0 && tile1);
  EXPECT_GT(tile0->first, side_edge);
  EXPECT_GT(tile1->first, tile0->first);
  EXPECT_EQ(first.count({255, 255, 0}, 0, 0, 1280, 720), 0);

  // A click outlines the tile in yellow; Escape clears the selection.
  const int cx = tile0->first + 60, cy = tile0->second + 30;
  xdotool("mousemove --sync " + std::to_string(cx) + " " + std::to_string(cy));
  xdotool("click 1");
  Screen selected;
  ASSERT_TRUE(wait_for(
      [&] {
        selected = screenshot(program);
        return selected.count({255, 255, 0}, 0, 0, 1280, 720) > 0;
      },
      5s));
  EXPECT_GT(selected.count({255, 255, 0}, tile0->first - 4, tile0->second - 4, tile0->first + 200, tile0->second + 120),
            200);
  xdotool("key Escape");
  Screen cleared;
  EXPECT_TRUE(wait_for(
      [&] {
        cleared = screenshot(program);
        return cleared.count({255, 255, 0}, 0, 0, 1280, 720) == 0;
      },
      5s));

  // The next listing (15 s after the first) is held inside Resolve; Ctrl+Q still ends the
  // program at once, with status 0.
  ASSERT_TRUE(wait_for([&] { return fs::exists(mark); }, 30s));
  xdotool("key ctrl+q");
  EXPECT_EQ(program.wait_exit(10s), 0);
}

TEST_F(E2E, NoDisplayIsAnError) {
  auto out = test::run_command(std::string("env -u DISPLAY ") + CORVANE_PROGRAM + " 2>&1");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->output.rfind("Error: ", 0), 0u) << out->output;
  EXPECT_TRUE(WIFEXITED(out->status));
  EXPECT_EQ(WEXITSTATUS(out->status), 1);
}

}  // namespace
}  // namespace corvane
