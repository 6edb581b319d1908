// The desktop program end to end on a virtual display (CTest runs this under xvfb-run):
// the real window against the stand-in Resolve, driven with xdotool, checked on screenshots
// the program itself reads back from its frame buffer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "about/assets.h"
#include "about/logo_texture.h"
#include "about/signer.h"
#include "about/update_engine.h"
#include "app/actions/image/image.h"
#include "app/actions/jobs.h"
#include "app/persistence/job_file.h"
#include "support/loopback_server.h"
#include "support/test_support.h"
#include "support/waits.h"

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

// A job of `shots` 1920 x 1080 shots of 48 frames with a flat 256 x 144 thumbnail each, working
// timeline "Cut B", in the given perceptual sets.
void write_job(const fs::path& path, std::size_t shots = 12, const std::vector<std::uint64_t>& set_ids = {}) {
  App app;
  app.current_name = "Cut B";
  EdlData edl;
  edl.width = 1920;
  edl.height = 1080;
  for (std::uint64_t i = 0; i < shots; ++i) edl.events.push_back(EdlEvent{i * 48, i * 48 + 48, i * 48, i * 48 + 48, "clip"});
  app.current_edl = edl;
  app.shot_count = shots;
  app.set_ids = set_ids;
  for (std::size_t i = 0; i < shots; ++i) {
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
  // With `output`, the program's standard output goes to that file.
  Program(const fs::path& exe, const std::vector<std::string>& env_extra, const fs::path& output = {}) {
    // The given variables replace the inherited ones of the same name.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const auto& extra : env_extra) replaced = replaced || extra.starts_with(name);
      if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), env_extra.begin(), env_extra.end());
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
      posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0 && !exited()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // Whether the program has ended, without waiting; its exit status is kept.
  bool exited() {
    int status = 0;
    if (!status_ && pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_.has_value();
  }
  // The exit status once the program has ended; none, and a failure, when it seems hung.
  std::optional<int> wait_exit() {
    const testing::AssertionResult ended = test::wait_until(
        "the program to exit", [&] { return exited(); }, 50ms);
    if (!ended) ADD_FAILURE() << ended.message();
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Checks `done` every 100 ms. The limit only guards against a hang (see support/waits.h).
testing::AssertionResult wait_for(std::string_view what, const std::function<bool()>& done) {
  return test::wait_until(what, done, 100ms);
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
  // Pixels within `tolerance` of the colour in every channel: the cores of text drawn in it.
  int count_near(Rgb c, int tolerance, int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const Rgb p = at(x, y);
        n += std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance;
      }
    return n;
  }
  std::optional<std::pair<int, int>> find(Rgb c) const {
    for (int y = 0; y < static_cast<int>(image.height); ++y)
      for (int x = 0; x < static_cast<int>(image.width); ++x)
        if (at(x, y) == c) return std::pair{x, y};
    return std::nullopt;
  }

  // Text of the interface is drawn in white, which no picture here comes near. A band is a
  // run of rows with text pixels in [x0, x1): one line of text, or one row of buttons.
  bool text_pixel(int x, int y) const {
    const Rgb c = at(x, y);
    return c.r >= 180 && c.g >= 180 && c.b >= 180;
  }
  bool text_in(int x0, int y0, int x1, int y1) const {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (text_pixel(x, y)) return true;
    return false;
  }
  struct Run {
    int first;
    int last;
    int centre() const { return (first + last) / 2; }
  };
  std::vector<Run> text_bands(int x0, int y0, int x1, int y1) const {
    std::vector<Run> bands;
    for (int y = y0; y < y1; ++y) {
      if (!text_in(x0, y, x1, y + 1)) continue;
      if (!bands.empty() && y - bands.back().last <= 2) {
        bands.back().last = y;
      } else {
        bands.push_back({y, y});
      }
    }
    return bands;
  }
  // The text columns of a band in [x0, x1), joined where they are less than 12 pixels apart:
  // the words of a label run together, the labels of neighbouring buttons do not.
  std::vector<Run> text_groups(const Run& band, int x0, int x1) const {
    std::vector<Run> groups;
    for (int x = x0; x < x1; ++x) {
      if (!text_in(x, band.first, x + 1, band.last + 1)) continue;
      if (!groups.empty() && x - groups.back().last < 12) {
        groups.back().last = x;
      } else {
        groups.push_back({x, x});
      }
    }
    return groups;
  }

  // The box of the rows holding at least 100 pixels of the colour: a window's title bar.
  struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool found() const { return right >= left; }
  };
  Box title_bar(Rgb c, int x0 = 0, int y0 = 0, int x1 = 1280, int y1 = 720) const {
    Box box{1 << 20, 1 << 20, -1, -1};
    for (int y = y0; y < y1; ++y) {
      int n = 0, first = -1, last = -1;
      for (int x = x0; x < x1; ++x)
        if (at(x, y) == c) {
          ++n;
          if (first < 0) first = x;
          last = x;
        }
      if (n < 100) continue;
      box.left = std::min(box.left, first);
      box.right = std::max(box.right, last);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
    return box.found() ? box : Box{};
  }
};

// The theme's title bar of the focused window, and its window background over the program's.
const Rgb kActiveTitle{41, 74, 122};

// Whether the title bar of a focused window is drawn: a dialog is up, or none is.
bool dialog_up(const Screen& s) { return s.title_bar(kActiveTitle).found(); }
bool no_dialog_up(const Screen& s) { return !dialog_up(s); }

void click_at(int x, int y, int button = 1) {
  xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
  xdotool("click " + std::to_string(button));
}

// The environment of a program run against the stand-in Resolve in a fresh folder.
std::vector<std::string> program_env(const fs::path& tmp, const fs::path& shots,
                                     const std::string& scenario = "basic.json") {
  const fs::path source = test::source_dir();
  return {"APPDATA=" + (tmp / "appdata").string(), "HOME=" + tmp.string(), "CORVANE_FORCE_PYTHONHOME=1",
          "PYTHONPATH=" + (source / "tests/fake_resolve").string(),
          "FAKE_RESOLVE_SCENARIO=" + (source / "tests/fake_resolve/scenarios" / scenario).string(),
          "CORVANE_TEST_SCREENSHOT_DIR=" + shots.string()};
}

// Only a mapped window: one found before it is mapped cannot take the keyboard yet. The search
// waits for the window, for as long as the hang guard at most; empty when none came.
std::string find_window(const char* name) {
  const auto out = test::run_command("timeout " + std::to_string(test::kHangGuard.count()) +
                                     " xdotool search --sync --onlyvisible --name '" + name + "'");
  const std::string id = out ? out->output : std::string();
  return id.substr(0, id.find('\n'));
}

// Gives the window the keyboard; the window manager-less display refuses it now and then
// while the window is still being mapped, so it is asked again until it is taken. One ask
// waits for the focus as long as the hang guard at most.
testing::AssertionResult focus(const std::string& window) {
  return wait_for("window " + window + " to take the keyboard", [&] {
    const auto out = test::run_command("timeout " + std::to_string(test::kHangGuard.count()) +
                                       " xdotool windowfocus --sync " + window + " 2>/dev/null");
    return out && out->status == 0;
  });
}

struct PrintedLines;

struct E2E : ::testing::Test {
  test::TempDir tmp;
  // CORVANE_E2E_SHOTS_DIR keeps the screenshots for a look after the run.
  fs::path shots = std::getenv("CORVANE_E2E_SHOTS_DIR") != nullptr
                       ? fs::path(std::getenv("CORVANE_E2E_SHOTS_DIR")) /
                             ::testing::UnitTest::GetInstance()->current_test_info()->name()
                       : tmp.path() / "shots";
  int taken = 0;

  void SetUp() override {
    fs::remove_all(shots);
    fs::create_directories(shots);
    fs::create_directories(tmp.path() / "appdata");
  }

  // Screenshots until one shows what `done` asks for: that one. None, with a failure that says
  // what it waited for, when the program ended or seems hung.
  std::optional<Screen> screenshot_when(Program& program, std::string_view what,
                                        const std::function<bool(const Screen&)>& done) {
    Screen last;
    const testing::AssertionResult shown =
        wait_for(what, [&] { return program.exited() || done(last = screenshot(program)); });
    if (!shown) {
      ADD_FAILURE() << shown.message();
      return std::nullopt;
    }
    if (program.exited()) {
      ADD_FAILURE() << "the program ended (status " << *program.wait_exit() << ") while waiting for " << what;
      return std::nullopt;
    }
    return last;
  }

  // Gives the program's window the keyboard once it is there.
  void focus_window() {
    const std::string window = find_window("Corvane");
    ASSERT_FALSE(window.empty()) << "no window of the program came up";
    ASSERT_TRUE(focus(window));
  }

  // The next frame the program draws; an empty picture, with a failure, when none comes.
  Screen screenshot(Program& program) {
    const fs::path file = shots / ("screenshot-" + std::to_string(++taken) + ".png");
    kill(program.pid(), SIGUSR1);
    EXPECT_TRUE(
        wait_for("the screenshot " + file.filename().string(), [&] { return fs::exists(file) || program.exited(); }));
    EXPECT_FALSE(program.exited()) << "the program ended before " << file.filename();
    auto image = decode_png_file(file);
    EXPECT_TRUE(image.has_value());
    return Screen{image ? *image : RgbImage{}};
  }

  // Once a dialog's title bar is drawn.
  bool dialog_on_screen(Program& program);

  // Once Resolve's two timelines are listed: "Grab stills" of the toolbar and "OK" of the
  // Reminder, "Mark as Primary" of the side panel, then the second timeline of the side panel's
  // list, which the program adds from Resolve.
  void grab_mark_and_add(Program& program, const PrintedLines& out, const std::string& imported,
                         const std::string& second);
};

TEST_F(E2E, WindowPanelsTilesSelectionAndQuitDuringAPoll) {
  fs::create_directories(shots);
  fs::create_directories(tmp.path() / "appdata");
  fs::create_directories(tmp.path() / "python");
  const fs::path job = tmp.path() / "demo.corvanevelmora";
  ASSERT_NO_FATAL_FAILURE(write_job(job));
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
  const std::string window = find_window("Corvane");
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(xdotool("getwindowname " + window), std::string(kTitle) + "\n");
  ASSERT_TRUE(focus(window));

  // Wait for the first listing of the stand-in's timelines: "Cut A" is Resolve's current one
  // (amber), "Cut B" the imported working timeline (green).
  Screen first;
  ASSERT_TRUE(wait_for("the first listing of Resolve's timelines", [&] {
    first = screenshot(program);
    return first.count({240, 200, 64}, 0, 100, 240, 720) > 0;
  }));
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
  ASSERT_TRUE(wait_for("the clicked tile's outline", [&] {
    selected = screenshot(program);
    return selected.count({255, 255, 0}, 0, 0, 1280, 720) > 0;
  }));
  EXPECT_GT(selected.count({255, 255, 0}, tile0->first - 4, tile0->second - 4, tile0->first + 200, tile0->second + 120),
            200);
  xdotool("key Escape");
  Screen cleared;
  ASSERT_TRUE(wait_for("Escape to clear the selection", [&] {
    cleared = screenshot(program);
    return cleared.count({255, 255, 0}, 0, 0, 1280, 720) == 0;
  }));

  // The next listing (15 s after the first) is held inside Resolve; Ctrl+Q still ends the
  // program at once, with status 0.
  ASSERT_TRUE(wait_for("the second listing to be held inside Resolve", [&] { return fs::exists(mark); }));
  xdotool("key ctrl+q");
  EXPECT_EQ(program.wait_exit(), 0);
}

// The RGB of a pixel of a picture stored in the program.
Rgb picture_colour(std::span<const std::uint8_t> png, std::uint32_t x, std::uint32_t y) {
  const auto image = decode_png_rgba(png);
  if (!image || x >= image->width || y >= image->height) return {-1, -1, -1};
  const std::size_t i = (static_cast<std::size_t>(y) * image->width + x) * 4;
  return {image->pixels[i], image->pixels[i + 1], image->pixels[i + 2]};
}

TEST_F(E2E, SettingsSavedAssignToSetAndF1OpensAbout) {
  const fs::path job = tmp.path() / "demo.corvanevelmora";
  ASSERT_NO_FATAL_FAILURE(write_job(job));
  auto env = program_env(tmp.path(), shots);
  env.push_back("CORVANE_TEST_OPEN_JOB=" + job.string());
  Program program(CORVANE_PROGRAM, env);
  ASSERT_NO_FATAL_FAILURE(focus_window());

  // The job's tiles and the stand-in's timelines are shown.
  const auto first_shot = screenshot_when(program, "the job's tiles and Resolve's timelines", [&](const Screen& s) {
    return s.find(shot_colour(0)).has_value() && s.count({240, 200, 64}, 0, 100, 240, 720) > 0;
  });
  ASSERT_TRUE(first_shot);
  const Screen first = *first_shot;
  const auto tile0 = first.find(shot_colour(0));
  // This build's update feed is on the loopback address with nothing behind it: the start-up
  // check fails quietly and no window comes up.
  EXPECT_FALSE(first.title_bar(kActiveTitle).found());

  // Ctrl+, opens "Settings"; typing into the first suffix field and "Save" write settings.json.
  xdotool("key ctrl+comma");
  const auto settings_shot = screenshot_when(program, "the Settings window", dialog_up);
  ASSERT_TRUE(settings_shot);
  const Screen settings = *settings_shot;
  const Screen::Box bar = settings.title_bar(kActiveTitle);
  EXPECT_GT(bar.right - bar.left, 400);
  // Its second line of text is the first suffix field's, its last one the "Save" / "Cancel" row
  // (the window is centred, so its bottom mirrors its top).
  const auto lines = settings.text_bands(bar.left + 2, bar.bottom + 1, bar.right - 2, 720 - bar.top);
  ASSERT_GE(lines.size(), 20u);
  click_at(bar.left + 200, lines[1].centre());
  screenshot(program);  // a frame that has seen the click: the field is active before the keys
  xdotool("type --delay 60 _v2");
  const auto save_cancel = settings.text_groups(lines.back(), bar.left + 2, bar.right - 2);
  ASSERT_EQ(save_cancel.size(), 2u);
  click_at(save_cancel[0].centre(), lines.back().centre());
  const fs::path settings_file = tmp.path() / "appdata" / "Corvane_Velmora" / "settings.json";
  auto stored = [&] { return fs::exists(settings_file) ? test::read_file(settings_file) : std::string(); };
  ASSERT_TRUE(wait_for("settings.json with the new suffix", [&] {
    return stored().find("\"_perceptual_v2\"") != std::string::npos;
  })) << stored();
  ASSERT_TRUE(screenshot_when(program, "the Settings window to close", no_dialog_up));

  // A secondary click on a tile selects it and opens "Assign to set" at the window's top right.
  ASSERT_TRUE(tile0);
  click_at(tile0->first + 60, tile0->second + 30, 3);
  auto assign_bar = [](const Screen& s) { return s.title_bar(kActiveTitle, 600, 40, 1280, 120); };
  const auto assign_shot =
      screenshot_when(program, "the Assign to set window", [&](const Screen& s) { return assign_bar(s).found(); });
  ASSERT_TRUE(assign_shot);
  const Screen assign = *assign_shot;
  const Screen::Box dialog = assign_bar(assign);
  EXPECT_NEAR(dialog.left, 704, 2);
  EXPECT_NEAR(dialog.right, 1263, 2);
  EXPECT_NEAR(dialog.top, 64, 2);
  auto outlined = [&](const Screen& s) {
    return s.count({255, 255, 0}, tile0->first - 4, tile0->second - 4, tile0->first + 200, tile0->second + 120);
  };
  EXPECT_GT(outlined(assign), 200);
  // In the left column: "Selected: 1 shot(s)", then "Set #" with the empty field below it.
  auto left_column = [&](const Screen& s) { return s.text_bands(dialog.left + 2, dialog.bottom + 1, dialog.left + 270, 424); };
  const auto left_lines = left_column(assign);
  ASSERT_GE(left_lines.size(), 2u);
  const int field_x = dialog.left + 40;
  const int field_y = left_lines[1].last + 16;

  // A set number above the twelve shots is refused: the dialog and the selection stay.
  click_at(field_x, field_y);
  screenshot(program);
  xdotool("type --delay 60 99");
  // The last line is the button row: "Assign" (enabled now), "Create new set", "Cancel". The
  // window fits the preview lines that the number brings a frame after it draws them, so the
  // wait is for the row as well as for the number.
  const auto button_labels = [&](const Screen& s) {
    const auto lines = s.text_bands(dialog.left + 2, dialog.bottom + 1, dialog.right - 2, 424);
    return lines.empty() ? std::vector<Screen::Run>{} : s.text_groups(lines.back(), dialog.left + 2, dialog.right - 2);
  };
  const auto typed_shot = screenshot_when(program, "the typed set number to enable \"Assign\"", [&](const Screen& s) {
    return left_column(s).size() > left_lines.size() && button_labels(s).size() == 3;
  });
  ASSERT_TRUE(typed_shot);
  const Screen typed = *typed_shot;
  const auto row = typed.text_bands(dialog.left + 2, dialog.bottom + 1, dialog.right - 2, 424).back();
  const auto buttons = typed.text_groups(row, dialog.left + 2, dialog.right - 2);
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_GT(buttons[2].last, dialog.right - 30);
  const int assign_x = buttons[0].centre();
  const int button_row = row.centre();
  click_at(assign_x, button_row);
  screenshot(program);  // a frame that has seen the click, then one drawn after it
  const Screen refused = screenshot(program);
  EXPECT_TRUE(assign_bar(refused).found());
  EXPECT_GT(outlined(refused), 200);

  // Set 3 is taken: the dialog closes and the selection is cleared.
  // A screenshot between the steps waits for a frame that has seen the last one: on a loaded
  // machine the keys could otherwise reach the field before the click that makes it active.
  click_at(field_x, field_y);
  screenshot(program);
  // One key per frame: two presses that a loaded machine delivers within one frame count once.
  for (int i = 0; i < 2; ++i) {
    xdotool("key BackSpace");
    screenshot(program);
  }
  xdotool("type --delay 60 3");
  screenshot(program);
  click_at(assign_x, button_row);
  ASSERT_TRUE(screenshot_when(program, "the dialog to close and the selection to clear",
                              [&](const Screen& s) { return !assign_bar(s).found() && outlined(s) == 0; }));

  // F1 opens the About window with its icon and logo.
  const Rgb logo_blue = picture_colour(embedded_logo_png(), 35, 220);
  const Rgb logo_yellow = picture_colour(embedded_logo_png(), 125, 220);
  const Rgb icon_ground = picture_colour(embedded_icon_png(), 40, 40);
  xdotool("key F1");
  const auto about_shot = screenshot_when(program, "the About window's logo", [&](const Screen& s) {
    return s.count(logo_blue, 0, 0, 1280, 720) > 300 && s.count(logo_yellow, 0, 0, 1280, 720) > 300;
  });
  ASSERT_TRUE(about_shot);
  const Screen about = *about_shot;
  EXPECT_GT(about.count(icon_ground, 0, 0, 1280, 720), 500);
  EXPECT_TRUE(about.title_bar(kActiveTitle).found());

  xdotool("key ctrl+q");
  EXPECT_EQ(program.wait_exit(), 0);
}

// The Groups/Sets view on the stand-in's graded timeline: "Day" holds shots 1 and 2, "Night"
// shot 4, "Unused" nothing; sets {1, 2}, {3, 4}, {5, 6}. The groups' clips are drawn in the left
// panel, the ungrouped clips of each set in the right one; a secondary click on a set tile opens
// "Assign to set", and the assigned shot moves to its new set.
TEST_F(E2E, GroupsAndSetsViewAssignsASetTile) {
  const fs::path job = tmp.path() / "groups.corvanevelmora";
  ASSERT_NO_FATAL_FAILURE(write_job(job, 6, {0, 0, 1, 1, 2, 2}));
  auto env = program_env(tmp.path(), shots, "groups_view.json");
  env.push_back("CORVANE_TEST_OPEN_JOB=" + job.string());
  Program program(CORVANE_PROGRAM, env);
  ASSERT_NO_FATAL_FAILURE(focus_window());
  // The toolbar's view choice: the ticked radio button's dot, and right of it the labels of
  // the four views; the second is "Groups/Sets".
  auto radio_dot = [](const Screen& s) -> std::optional<std::pair<int, int>> {
    for (int y = 30; y < 100; ++y)
      for (int x = 0; x < 1280; ++x)
        if (s.at(x, y) == Rgb{66, 150, 250}) return std::pair{x, y};
    return std::nullopt;
  };
  const auto list_shot = screenshot_when(program, "the job's tiles and the view choice", [&](const Screen& s) {
    return s.find(shot_colour(5)).has_value() && radio_dot(s).has_value();
  });
  ASSERT_TRUE(list_shot);
  const auto dot = radio_dot(*list_shot);
  const auto bands = list_shot->text_bands(dot->first, dot->second - 10, 1280, dot->second + 20);
  ASSERT_EQ(bands.size(), 1u);
  const Screen::Run band = bands[0];
  const auto views = list_shot->text_groups(band, dot->first, 1280);
  ASSERT_EQ(views.size(), 4u);
  click_at(views[1].centre(), band.centre());

  // Entering the view re-syncs the groups: Day's and Night's clips come up on the left of the
  // split of the 1032-point central area, a left panel of 464 points from x = 248 (until then
  // every shot is in its set on the right).
  const int split = 248 + 464;
  auto tile_at = [](const Screen& s, std::size_t shot) { return s.find(shot_colour(shot)); };
  auto on_left = [&](const Screen& s, std::size_t shot) { return tile_at(s, shot) && tile_at(s, shot)->first < split; };
  const auto groups_shot = screenshot_when(program, "the groups' clips on the left", [&](const Screen& s) {
    return on_left(s, 0) && on_left(s, 1) && on_left(s, 3) && tile_at(s, 5);
  });
  ASSERT_TRUE(groups_shot);
  const Screen view = *groups_shot;
  const auto day_a = tile_at(view, 0), day_b = tile_at(view, 1), night = tile_at(view, 3);
  const auto set2 = tile_at(view, 2), set3_a = tile_at(view, 4), set3_b = tile_at(view, 5);
  ASSERT_TRUE(day_a && day_b && night && set2 && set3_a && set3_b);
  for (const auto& left : {day_a, day_b, night}) EXPECT_LT(left->first, split);
  for (const auto& right : {set2, set3_a, set3_b}) EXPECT_GT(right->first, split);
  // Day's two clips side by side, Night's below; the grouped shots are in no set, so shot 2
  // appears once and the first set shown is the second one.
  EXPECT_EQ(day_a->second, day_b->second);
  EXPECT_GT(day_b->first, day_a->first);
  EXPECT_GT(night->second, day_a->second);
  EXPECT_EQ(view.count(shot_colour(1), 0, 0, 1280, 720), view.count(shot_colour(0), 0, 0, 1280, 720));
  EXPECT_LT(set2->second, set3_a->second);
  EXPECT_EQ(set3_a->second, set3_b->second);
  EXPECT_EQ(view.count({255, 255, 0}, 0, 0, 1280, 720), 0);

  // A secondary click on shot 6 selects it and opens "Assign to set"; set 1 takes it.
  click_at(set3_b->first + 40, set3_b->second + 30, 3);
  auto assign_bar = [](const Screen& s) { return s.title_bar(kActiveTitle, 600, 40, 1280, 120); };
  const auto assign_shot =
      screenshot_when(program, "the Assign to set window", [&](const Screen& s) { return assign_bar(s).found(); });
  ASSERT_TRUE(assign_shot);
  const Screen assign = *assign_shot;
  EXPECT_GT(assign.count({255, 255, 0}, set3_b->first - 4, set3_b->second - 4, set3_b->first + 200,
                         set3_b->second + 120),
            200);
  const Screen::Box dialog = assign_bar(assign);
  const auto left_lines = assign.text_bands(dialog.left + 2, dialog.bottom + 1, dialog.left + 270, 424);
  ASSERT_GE(left_lines.size(), 2u);
  click_at(dialog.left + 40, left_lines[1].last + 16);
  screenshot(program);  // a frame that has seen the click: the field is active before the key
  xdotool("type --delay 60 1");
  const auto typed_shot = screenshot_when(program, "the typed set number to enable \"Assign\"", [&](const Screen& s) {
    const auto lines = s.text_bands(dialog.left + 2, dialog.bottom + 1, dialog.right - 2, 424);
    return !lines.empty() && s.text_groups(lines.back(), dialog.left + 2, dialog.right - 2).size() == 3;
  });
  ASSERT_TRUE(typed_shot);
  const auto row = typed_shot->text_bands(dialog.left + 2, dialog.bottom + 1, dialog.right - 2, 424).back();
  click_at(typed_shot->text_groups(row, dialog.left + 2, dialog.right - 2)[0].centre(), row.centre());

  // The dialog closes, the selection is cleared, and shot 6 now stands alone in the first set
  // shown, above shot 3; shot 5 stays in its set.
  const auto moved_shot = screenshot_when(program, "shot 6 to move to the first set shown", [&](const Screen& s) {
    const auto moved = tile_at(s, 5), other = tile_at(s, 2);
    return !assign_bar(s).found() && moved && other && moved->second < other->second;
  });
  ASSERT_TRUE(moved_shot);
  EXPECT_EQ(moved_shot->count({255, 255, 0}, 0, 0, 1280, 720), 0);
  EXPECT_GT(tile_at(*moved_shot, 5)->first, split);
  EXPECT_GT(tile_at(*moved_shot, 4)->second, tile_at(*moved_shot, 2)->second);

  xdotool("key ctrl+q");
  EXPECT_EQ(program.wait_exit(), 0);
}

// The IDT view with shots 1, 3 and 6 in the REC 709 list, under the two dialogs its side of the
// program opens, as the tests' build of the program prepares them: "Timeline Resolution
// Mismatch" above "Camera Workflow", both centred in the window.
TEST_F(E2E, IdtTableCameraWorkflowAndResolutionMismatch) {
  const fs::path job = tmp.path() / "demo.corvanevelmora";
  ASSERT_NO_FATAL_FAILURE(write_job(job));
  auto env = program_env(tmp.path(), shots);
  env.push_back("CORVANE_TEST_OPEN_JOB=" + job.string());
  env.push_back("CORVANE_TEST_IDT_DIALOGS=1");
  Program program(CORVANE_TEST_PROGRAM, env);
  ASSERT_NO_FATAL_FAILURE(focus_window());
  // The seventh row shows below the dialogs once the pictures are up.
  ASSERT_TRUE(screenshot_when(program, "the seventh row's picture",
                              [&](const Screen& s) { return s.find(shot_colour(6)).has_value(); }));

  // The mismatch dialog, given the focus by a click on its middle (a label).
  click_at(640, 360);
  const auto mismatch_shot = screenshot_when(program, "the mismatch dialog to take the focus", dialog_up);
  ASSERT_TRUE(mismatch_shot);
  const Screen::Box bar = mismatch_shot->title_bar(kActiveTitle);
  EXPECT_LT(bar.right - bar.left, 600);
  // Its four labels, then the row of "Match resolution", "Continue without change", "Cancel".
  auto button_row = [&](const Screen& s, std::size_t& labels_above) -> std::pair<Screen::Run, std::vector<Screen::Run>> {
    labels_above = 0;
    for (const auto& band : s.text_bands(bar.left + 2, bar.bottom + 1, bar.right - 2, 720)) {
      auto groups = s.text_groups(band, bar.left + 2, bar.right - 2);
      if (groups.size() == 3) return {band, groups};
      ++labels_above;
    }
    return {};
  };
  std::size_t labels = 0;
  const auto [row, buttons] = button_row(*mismatch_shot, labels);
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(labels, 4u);
  const Rgb red{255, 0, 0};
  auto red_text = [&](const Screen& s) { return s.count_near(red, 40, bar.left, bar.bottom, bar.right, 720); };
  EXPECT_EQ(red_text(*mismatch_shot), 0);

  // "Match resolution" fails, since Resolve has no such timeline: its text in red from the next
  // frame on, above the buttons, and the dialog stays. The window may fit the new line a frame
  // after it draws it: the wait is for the buttons below it too.
  click_at(buttons[0].centre(), row.centre());
  const auto failed = screenshot_when(program, "the failure in red above the buttons", [&](const Screen& s) {
    std::size_t above = 0;
    const auto [now_row, now_buttons] = button_row(s, above);
    return red_text(s) > 30 && now_buttons.size() == 3 && now_row.first > row.first + 10;
  });
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->title_bar(kActiveTitle).found());
  const auto [moved_row, moved_buttons] = button_row(*failed, labels);
  ASSERT_EQ(moved_buttons.size(), 3u);
  EXPECT_GT(moved_row.first, row.first + 10);
  EXPECT_EQ(failed->count_near(red, 40, bar.left, bar.bottom, bar.right, moved_row.first), red_text(*failed));

  // "Cancel" closes it; "Camera Workflow" is below.
  click_at(moved_buttons[2].centre(), moved_row.centre());
  ASSERT_TRUE(screenshot_when(program, "the mismatch dialog to close", [&](const Screen& s) {
    return red_text(s) == 0 && s.at(bar.left + 40, bar.top + 2) != kActiveTitle;
  }));
  click_at(640, 360);
  const auto camera_shot = screenshot_when(program, "Camera Workflow to take the focus", dialog_up);
  ASSERT_TRUE(camera_shot);
  const Screen::Box camera = camera_shot->title_bar(kActiveTitle);
  EXPECT_NEAR(camera.right - camera.left, 760, 3);
  const int camera_bottom = camera.top + 520;
  EXPECT_GT(camera_shot->count_near({220, 170, 90}, 30, camera.left, camera.bottom, camera.right, camera_bottom), 30);
  // Lines: the intro, "Show warnings", then per camera its title line, "Detected IDT", "Target
  // IDT" with the field and "Apply clip color"; at the bottom "Apply" and "Cancel".
  auto lines = [&](const Screen& s) { return s.text_bands(camera.left + 2, camera.bottom + 1, camera.right - 2, camera_bottom); };
  const auto closed_lines = lines(*camera_shot);
  ASSERT_EQ(closed_lines.size(), 11u);
  const auto apply_cancel = camera_shot->text_groups(closed_lines.back(), camera.left + 2, camera.right - 2);
  ASSERT_EQ(apply_cancel.size(), 2u);

  // Ticking the first camera's "Apply clip color" shows its colour ("Blue") beside it.
  const Screen::Run tick_line = closed_lines[5];
  const auto tick_label = camera_shot->text_groups(tick_line, camera.left + 2, camera.right - 2);
  ASSERT_EQ(tick_label.size(), 1u);
  auto colour_shown = [&](const Screen& s) {
    return s.text_in(tick_label[0].last + 4, tick_line.first, tick_label[0].last + 120, tick_line.last + 1);
  };
  EXPECT_FALSE(colour_shown(*camera_shot));
  click_at(tick_label[0].first - 14, tick_line.centre());
  ASSERT_TRUE(screenshot_when(program, "the clip colour beside the ticked box", colour_shown));

  // "Show warnings" opens the two warnings below it.
  click_at(camera.left + 100, closed_lines[1].centre());
  ASSERT_TRUE(screenshot_when(program, "the two warnings",
                              [&](const Screen& s) { return lines(s).size() == closed_lines.size() + 2; }));

  // "Cancel" closes the dialog without applying anything: the IDT table is left, its included
  // rows marked "Included" in orange, one row of 72 points (1920 x 1080) per shot.
  click_at(apply_cancel[1].centre(), closed_lines.back().centre());
  const auto table_shot = screenshot_when(program, "the IDT table without the dialog", [&](const Screen& s) {
    return !s.title_bar(kActiveTitle).found() && s.find(shot_colour(5)).has_value();
  });
  ASSERT_TRUE(table_shot);
  const Screen& table = *table_shot;
  auto orange = [&](int y0, int y1) { return table.count_near({255, 165, 0}, 30, 240, y0, 1280, y1); };
  const auto tile0 = table.find(shot_colour(0));
  ASSERT_TRUE(tile0);
  EXPECT_NEAR(table.count(shot_colour(0), 0, 0, 1280, 720), 128 * 72, 300);  // the whole 128 x 72 tile
  for (std::size_t i = 0; i < 6; ++i) {
    const auto tile = table.find(shot_colour(i));
    ASSERT_TRUE(tile) << i;
    EXPECT_EQ(tile->first, tile0->first) << i;
    EXPECT_NEAR(tile->second - tile0->second, 72 * static_cast<int>(i), 1) << i;
    const bool included = i == 0 || i == 2 || i == 5;
    if (included) {
      EXPECT_GT(orange(tile->second, tile->second + 72), 30) << i;
    } else {
      EXPECT_EQ(orange(tile->second, tile->second + 72), 0) << i;
    }
  }

  xdotool("key ctrl+q");
  EXPECT_EQ(program.wait_exit(), 0);
}

// Pixels of the window's background colour in the box: few where a thumbnail is drawn.
int background_pixels(const Screen& s, int x0, int y0, int x1, int y1) {
  const Rgb background = s.at(1200, 650);
  return s.count(background, x0, y0, x1, y1);
}

// The program's standard output as CORVANE_TEST_PRINT_STATUS writes it, waited on line by line.
struct PrintedLines {
  fs::path file;
  testing::AssertionResult printed(const std::string& text) const {
    std::string shown = text;
    if (shown.ends_with('\n')) shown.pop_back();
    return wait_for("the program to print \"" + shown + "\"",
                    [&] { return test::read_file(file).find(text) != std::string::npos; });
  }
  testing::AssertionResult status(const std::string& text) const { return printed("status: " + text + "\n"); }
};

bool E2E::dialog_on_screen(Program& program) { return screenshot_when(program, "a dialog", dialog_up).has_value(); }

void E2E::grab_mark_and_add(Program& program, const PrintedLines& out, const std::string& imported,
                            const std::string& second) {
  ASSERT_TRUE(out.printed("timelines: 2\n"));
  screenshot(program);
  click_at(52, 67);
  ASSERT_TRUE(dialog_on_screen(program));
  click_at(428, 412);
  ASSERT_TRUE(out.status(imported));
  click_at(129, 189);
  ASSERT_TRUE(out.status("Marked current timeline as Primary"));
  click_at(33, 292);
  ASSERT_TRUE(out.status("Added timeline '" + second + "' from Resolve"));
}

// The two-timeline road on the stand-in's "recut": grab the Primary "Edit" and mark it, switch
// to "Edit_v2" and grab it, all with clicks; then in Compare link the new shot #4 by its second
// best-match tile, open "Link shots" from a Current thumbnail, and transfer the grades through
// "Timeline Resolution Mismatch" (the recut is 3840 x 2160, the Primary 1920 x 1080). Places
// are those of the 1280 x 720 window; each step waits for the status line it leads to.
TEST_F(E2E, CompareLinksByTileAndTransfersGradesThroughAResolutionMismatch) {
  auto env = program_env(tmp.path(), shots, "recut.json");
  env.push_back("CORVANE_TEST_PRINT_STATUS=1");
  const fs::path output = tmp.path() / "output.txt";
  Program program(CORVANE_TEST_PROGRAM, env, output);
  ASSERT_NO_FATAL_FAILURE(focus_window());
  const PrintedLines out{output};
  const auto status = [&](const std::string& text) { return out.status(text); };
  const auto dialog_shown = [&] { return dialog_on_screen(program); };
  ASSERT_NO_FATAL_FAILURE(
      grab_mark_and_add(program, out, "Imported EDL 'Edit' and attached 6 stills (hashed 6).", "Edit_v2"));
  // "No stills found" offers the grab.
  ASSERT_TRUE(dialog_shown());
  click_at(458, 410);
  // Two frames after the click: the offer has given way to the Reminder.
  screenshot(program);
  screenshot(program);
  ASSERT_TRUE(dialog_shown());
  click_at(428, 412);
  ASSERT_TRUE(status("Imported EDL 'Edit_v2' and attached 7 stills (hashed 7)."));

  // "Compare" of the toolbar: the Current rows on the left, the Primary grid on the right.
  click_at(794, 67);
  const auto compare = screenshot_when(program, "the Primary grid of Compare", [&](const Screen& s) {
    return background_pixels(s, 1070, 238, 1146, 280) < 200;
  });
  ASSERT_TRUE(compare);
  EXPECT_LT(background_pixels(*compare, 250, 232, 374, 300), 200);  // the first Current thumbnail
  EXPECT_LT(background_pixels(*compare, 386, 310, 472, 356), 200);  // its first best match
  EXPECT_GT(compare->text_bands(384, 232, 1040, 250).size(), 0u);  // its match block

  // The second best-match tile of the new shot (row #4, the third shown: "Protect grouped
  // shots" hides the grouped #3 and #5) links it.
  click_at(525, 622);
  ASSERT_TRUE(status("Linked Secondary #4 \xe2\x9e\xa1 Primary #4"));

  // A secondary click on the first Current thumbnail opens "Link shots" with its suggestions.
  click_at(312, 265, 3);
  const auto link_shots = screenshot_when(program, "the Link shots dialog", dialog_up);
  ASSERT_TRUE(link_shots);
  const Screen::Box dialog = link_shots->title_bar(kActiveTitle);
  EXPECT_LT(dialog.right - dialog.left, 400);
  EXPECT_LT(background_pixels(*link_shots, dialog.left + 8, dialog.bottom + 126, dialog.left + 78, dialog.bottom + 160),
            200);  // the first suggestion's thumbnail
  // "Cancel" closes it.
  click_at(664, 190);
  ASSERT_TRUE(screenshot_when(program, "the Link shots dialog to close", no_dialog_up));

  // "Transfer Grades": the recut is larger than the Primary; "Match resolution" sets its size,
  // then the grades follow.
  click_at(575, 131);
  ASSERT_TRUE(screenshot_when(program, "the resolution mismatch dialog", dialog_up));
  click_at(513, 415);
  // The linked new shot takes the grade of Primary #4; the grouped #5 keeps its own. The status
  // tells the resize before the transfer.
  const std::string grades =
      "grades: 6 applied, grouped skipped 1 (warnings): No clip IDT property detected; IDT transfer skipped";
  ASSERT_TRUE(status("Matched 'Edit_v2' to 1920x1080; transferred " + grades)) << test::read_file(output);
  const std::string transferred = "Transferred " + grades;
  // The sizes agree now: a second "Transfer Grades" transfers at once, without the dialog, after
  // the link is undone and redone with the keys.
  xdotool("key ctrl+z");
  ASSERT_TRUE(status("Undo link change")) << test::read_file(output);
  xdotool("key ctrl+y");
  ASSERT_TRUE(status("Redo link change")) << test::read_file(output);
  auto transfers = [&] {
    const std::string text = test::read_file(output);
    std::size_t n = 0;
    for (std::size_t at = text.find(transferred); at != std::string::npos; at = text.find(transferred, at + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(screenshot_when(program, "no dialog on screen", no_dialog_up));
  click_at(575, 131);
  ASSERT_TRUE(wait_for("a second transfer's status", [&] { return transfers() == 1; })) << test::read_file(output);
  const auto after = screenshot(program);
  EXPECT_FALSE(after.title_bar(kActiveTitle).found());

  xdotool("key ctrl+q");
  EXPECT_EQ(program.wait_exit(), 0);
}

// The demo's copy with a grade on every item of the first cut ("grade-v1-01"...), and a Python
// start-up file that writes the recut's grades (layer 1, "-" for none, in record order) to
// `grades` each time the program lists the colour groups, as its re-sync after a transfer does.
// A sitecustomize.py in dir/python that runs `body` (Python indented by eight spaces, with `os`
// and `drs` imported) before each call of `method` in the stand-in, which then answers as it
// would; and the program's Python path with that folder first.
void hook_stand_in(const fs::path& dir, const std::string& method, const std::string& body) {
  fs::create_directories(dir / "python");
  std::ofstream(dir / "python" / "sitecustomize.py")
      << "import os\n"
         "import DaVinciResolveScript as drs\n"
         "def _hook(target, *args):\n"
         "    world = drs.fake.world\n"
         "    mine = [f for f in world.faults if f.hook is _hook]\n"
         "    for f in mine:\n"
         "        world.faults.remove(f)\n"
         "    try:\n"
      << body << "        return getattr(target, '" << method
      << "')(*args)\n"
         "    finally:\n"
         "        world.faults.extend(mine)\n"
         "drs.fake.fault('"
      << method << "', hook=_hook)\n";
}

void put_hooks_first(std::vector<std::string>& env, const fs::path& dir) {
  for (std::string& entry : env) {
    if (entry.starts_with("PYTHONPATH=")) entry = "PYTHONPATH=" + (dir / "python").string() + ":" + entry.substr(11);
  }
}

fs::path graded_demo(const fs::path& dir, const fs::path& grades) {
  std::string scenario = test::read_file(test::source_dir() / "tests/fake_resolve/scenarios/demo.json");
  for (int i = 1; i <= 12; ++i) {
    const std::string uid = std::string(i < 10 ? "v1-0" : "v1-") + std::to_string(i);
    const std::string key = "\"uid\": \"" + uid + "\",";
    const std::size_t at = scenario.find(key);
    EXPECT_NE(at, std::string::npos) << uid;
    if (at != std::string::npos) scenario.insert(at + key.size(), " \"grades\": {\"1\": \"grade-" + uid + "\"},");
  }
  const fs::path copy = dir / "demo.json";
  std::ofstream(copy) << scenario;
  hook_stand_in(dir, "GetColorGroupsList",
                "        items = drs.fake.timeline('Reel 1 v2').items_in_order()\n"
                "        with open('" + grades.string() + ".part', 'w') as out:\n"
                "            out.write(' '.join(i.grades.get('1', '-') for i in items))\n"
                "        os.replace('" + grades.string() + ".part', '" + grades.string() + "')\n");
  return copy;
}

// The stand-in as the program's own Python sees it: once `rename` exists, the next Resolve
// operation renames "Edit" (tl-edit) to its text, as a user would in Resolve; and each operation
// writes which clips of each timeline are in the group "Locked" into `state`.
void watch_locked_group(const fs::path& dir, const fs::path& rename, const fs::path& state) {
  hook_stand_in(dir, "GetCurrentProject",
                "        project = drs.fake.project()\n"
                "        for t in project.timelines:\n"
                "            if t.uid == 'tl-edit' and t.name == 'Edit' and os.path.exists('" + rename.string() + "'):\n"
                "                t.name = open('" + rename.string() + "').read()\n"
                "        line = '|'.join(t.name + ':' + ''.join('L' if i.group is not None and i.group.name == 'Locked' "
                "else '-' for i in t.items_in_order()) for t in project.timelines)\n"
                "        with open('" + state.string() + ".part', 'w') as out:\n"
                "            out.write(line)\n"
                "        os.replace('" + state.string() + ".part', '" + state.string() + "')\n");
}

// "Edit" is grabbed, then renamed in Resolve ("Edit (locked)", still Resolve's current timeline).
// In Groups/Sets two sets are selected by their titles and given the new group "Locked" with
// "Create + assign": their clips on the renamed timeline join it, and none of "Edit_v2".
TEST_F(E2E, ASetJoinsANewGroupOnTheWorkingTimelineRenamedInResolve) {
  const fs::path rename = tmp.path() / "rename";
  const fs::path state = tmp.path() / "groups.txt";
  watch_locked_group(tmp.path(), rename, state);
  auto env = program_env(tmp.path(), shots, "recut.json");
  put_hooks_first(env, tmp.path());
  env.push_back("CORVANE_TEST_PRINT_STATUS=1");
  const fs::path output = tmp.path() / "output.txt";
  Program program(CORVANE_TEST_PROGRAM, env, output);
  ASSERT_NO_FATAL_FAILURE(focus_window());
  const PrintedLines out{output};
  ASSERT_TRUE(out.printed("timelines: 2\n"));
  screenshot(program);
  click_at(52, 67);
  ASSERT_TRUE(dialog_on_screen(program));
  click_at(428, 412);
  ASSERT_TRUE(out.status("Imported EDL 'Edit' and attached 6 stills (hashed 6)."));
  std::ofstream(rename) << "Edit (locked)";

  // Groups/Sets; its re-sync renames the timeline on its way.
  click_at(676, 67);
  ASSERT_TRUE(out.printed("groups: 2\n"));
  ASSERT_TRUE(wait_for("the rename of \"Edit\" in Resolve",
                       [&] { return test::read_file(state).starts_with("Edit (locked):"); }));
  screenshot(program);
  screenshot(program);
  // "Set 1 — 1 clips", then with Shift "Set 3 — 1 clips", in the right panel.
  // A title takes its click when the button is let go, a frame after the press, and reads Shift
  // then: two frames after each click, with Shift held down across the second one's. A loaded
  // machine could otherwise deliver the key's release first.
  click_at(760, 422);
  screenshot(program);
  screenshot(program);
  xdotool("keydown shift");
  screenshot(program);
  click_at(760, 559);
  screenshot(program);
  screenshot(program);
  xdotool("keyup shift");
  click_at(487, 300);
  screenshot(program);
  xdotool("type --delay 60 Locked");
  screenshot(program);
  screenshot(program);
  click_at(644, 300);
  ASSERT_TRUE(out.status("Assigned Resolve group 'Locked' to 2 clip(s)"));
  EXPECT_TRUE(wait_for("the two clips in group \"Locked\"", [&] {
    return test::read_file(state) == "Edit (locked):L-L---|Edit_v2:-------";
  })) << test::read_file(state);

  xdotool("key ctrl+q");
  EXPECT_EQ(program.wait_exit(), 0);
}

// The demo as a new user tries it: grab "Reel 1 v1" and mark it Primary, click "Reel 1 v2" in
// the side panel and grab it with the toolbar (its "No stills found" offer closes), open
// Compare, untick "Protect grouped shots" and transfer the grades. Every recut shot of a clip
// the first cut plays takes that shot's grade: the night street's pictures, whose dark bands
// the preparation trims, included.
TEST_F(E2E, TheDemoRecutTakesTheGradesOfItsPrimaryShots) {
  const fs::path grades = tmp.path() / "grades.txt";
  const fs::path scenario = graded_demo(tmp.path(), grades);
  auto env = program_env(tmp.path(), shots);
  for (std::string& entry : env) {
    if (entry.starts_with("FAKE_RESOLVE_SCENARIO=")) entry = "FAKE_RESOLVE_SCENARIO=" + scenario.string();
  }
  put_hooks_first(env, tmp.path());
  env.push_back("CORVANE_TEST_PRINT_STATUS=1");
  const fs::path output = tmp.path() / "output.txt";
  Program program(CORVANE_TEST_PROGRAM, env, output);
  ASSERT_NO_FATAL_FAILURE(focus_window());
  const PrintedLines out{output};
  const auto status = [&](const std::string& text) { return out.status(text); };
  ASSERT_NO_FATAL_FAILURE(
      grab_mark_and_add(program, out, "Imported EDL 'Reel 1 v1' and attached 12 stills (hashed 12).", "Reel 1 v2"));
  // "No stills found" offers the grab; the toolbar's "Grab stills" and the Reminder's "OK" do it.
  ASSERT_TRUE(dialog_on_screen(program));
  click_at(52, 67);
  // Two frames after the click: the Reminder is up.
  screenshot(program);
  screenshot(program);
  ASSERT_TRUE(dialog_on_screen(program));
  click_at(428, 412);
  ASSERT_TRUE(status("Imported EDL 'Reel 1 v2' and attached 12 stills (hashed 12)."));
  // The offer closed with the grab: no text where it told "No stills are available ...", below
  // the two rows of thumbnails.
  ASSERT_TRUE(
      screenshot_when(program, "the offer to close", [&](const Screen& s) { return !s.text_in(405, 322, 874, 430); }));

  // "Compare": row #1 is the kitchen, whose still is Primary #10's: "(d=0.0)" ends its line.
  click_at(794, 67);
  ASSERT_TRUE(out.printed("groups: 2\n"));
  const auto compare =
      screenshot_when(program, "row #1's match line", [&](const Screen& s) { return s.text_in(800, 231, 850, 245); });
  ASSERT_TRUE(compare);
  // The match lines: whole lines of text (not the lights of the night street's tiles) reaching
  // past x = 760 ("Best matches" and the buttons stop short of it). The font is monospaced and
  // the shot numbers padded, so the distance of every line is drawn in the same columns: the
  // text mask there tells "(d=0.0)" from any other.
  const auto match_lines = [](const Screen& s) {
    std::vector<Screen::Run> lines;
    for (const Screen::Run& band : s.text_bands(384, 225, 1040, 676)) {
      const int height = band.last - band.first + 1;
      if (height >= 9 && height <= 14 && band.last < 670 && s.text_in(760, band.first, 1040, band.last + 1))
        lines.push_back(band);
    }
    return lines;
  };
  const auto line_end = [](const Screen& s, const Screen::Run& line) {
    std::vector<bool> mask;
    for (int y = line.first; y <= line.last; ++y)
      for (int x = 792; x < 1040; ++x) mask.push_back(s.text_pixel(x, y));
    return mask;
  };
  const std::vector<Screen::Run> first_lines = match_lines(*compare);
  ASSERT_FALSE(first_lines.empty());
  const std::vector<bool> at_zero = line_end(*compare, first_lines.front());

  // Untick "Protect grouped shots": the night street's #10 to #12 show, at the end of the list.
  click_at(700, 154);
  // Two frames apart: the click is taken where it was made before the pointer moves on.
  screenshot(program);
  screenshot(program);
  xdotool("mousemove --sync 640 500");
  xdotool("click --repeat 40 --delay 20 5");
  const auto last_shown_at_zero = [&](const Screen& s) {
    const std::vector<Screen::Run> lines = match_lines(s);
    return lines.size() >= 3 && line_end(s, lines.back()) == at_zero;
  };
  const auto bottom = screenshot_when(program, "the list scrolled to its end", last_shown_at_zero);
  ASSERT_TRUE(bottom) << "the last shown match lines do not end in that of #1";
  for (const Screen::Run& line : match_lines(*bottom)) EXPECT_EQ(line_end(*bottom, line), at_zero) << line.first;

  // "Transfer Grades": both timelines are 1920 x 1080, so the grades follow at once.
  click_at(608, 131);
  ASSERT_TRUE(out.printed("status: Transferred grades: ")) << test::read_file(output);
  // In record order: the first cut's shot of each clip; #5 plays a clip the first cut lacks.
  const std::vector<std::string> expected = {"grade-v1-10", "grade-v1-11", "grade-v1-12", "grade-v1-01",
                                             "",            "grade-v1-03", "grade-v1-06", "grade-v1-09",
                                             "grade-v1-07", "grade-v1-04", "grade-v1-05", "grade-v1-08"};
  const auto recut_grades = [&] {
    std::vector<std::string> got;
    std::istringstream words(test::read_file(grades));
    for (std::string word; words >> word;) got.push_back(word);
    for (std::size_t i = 0; i < got.size() && i < expected.size(); ++i)
      if (expected[i].empty()) got[i].clear();
    return got;
  };
  EXPECT_TRUE(wait_for("the grades on the recut", [&] { return recut_grades() == expected; }))
      << test::read_file(grades);

  xdotool("key ctrl+q");
  EXPECT_EQ(program.wait_exit(), 0);
}

// A loopback feed offering 0.5.19: the package, signed by a test key with the trusted comment
// of `signed_version`, and the environment that points the tests' build of the program at it.
struct UpdateFeed {
  static constexpr const char* kFeed = "/api/packages/public/generic/velmora/latest/update.json";
  static constexpr const char* kPackage = "/pkg/Corvane_Velmora-0.5.19.run";
  test::TestKey key;
  test::LoopbackServer server;

  UpdateFeed(const std::string& package, const std::string& signed_version) {
    const std::string platform = update_platform_key();
    server.route(kPackage, {200, package});
    server.route(kFeed, {200, "{\"version\":\"0.5.19\",\"notes\":\"Faster clustering.\",\"platforms\":{\"" +
                                  platform + "\":{\"url\":\"" + server.url(kPackage) + "\",\"signature\":\"" +
                                  test::b64(key.sign(package, test::release_comment(signed_version, platform))) +
                                  "\"}}}"});
  }
  std::vector<std::string> program_env(std::vector<std::string> env) const {
    env.push_back("CORVANE_TEST_UPDATE_ENDPOINTS=" + server.url(kFeed));
    env.push_back("CORVANE_TEST_UPDATE_PUBKEY=" + key.pubkey());
    return env;
  }
};

// The tests' build of the program against a loopback feed that offers 0.5.19, signed by a test
// key: the start-up check opens the update window by itself, and "Install Update" downloads,
// verifies and starts the package.
TEST_F(E2E, UpdateOfferedAtStartIsInstalled) {
  const fs::path marker = tmp.path() / "installed";
  UpdateFeed feed("#!/bin/sh\necho installed > '" + marker.string() + "'\n", "0.5.19");
  Program program(CORVANE_TEST_PROGRAM, feed.program_env(program_env(tmp.path(), shots)));
  ASSERT_NO_FATAL_FAILURE(focus_window());

  const auto offered_shot = screenshot_when(program, "the update window", dialog_up);
  ASSERT_TRUE(offered_shot);
  const Screen offered = *offered_shot;
  const Screen::Box bar = offered.title_bar(kActiveTitle);
  EXPECT_NEAR(bar.right - bar.left, 420, 3);
  EXPECT_FALSE(fs::exists(marker));
  // The window's first line of more than one label is its button row: "Check Now", "Install
  // Update", "Close"; a disabled button's label is grey and not counted.
  auto button_row = [&](const Screen& s) -> std::pair<Screen::Run, std::vector<Screen::Run>> {
    for (const auto& band : s.text_bands(bar.left + 2, bar.bottom + 1, bar.right - 2, 720)) {
      auto labels = s.text_groups(band, bar.left + 2, bar.right - 2);
      if (labels.size() > 1) return {band, labels};
    }
    return {};
  };
  const auto [row, buttons] = button_row(offered);
  ASSERT_EQ(buttons.size(), 3u);
  click_at(buttons[1].centre(), row.centre());

  ASSERT_TRUE(wait_for("the installer to run", [&] { return fs::exists(marker); }));
  EXPECT_EQ(feed.server.requests_for(UpdateFeed::kPackage).size(), 1u);
  // Installed: the window stays, "Install Update" is disabled.
  EXPECT_TRUE(screenshot_when(program, "\"Install Update\" disabled", [&](const Screen& s) {
    return s.title_bar(kActiveTitle).found() && button_row(s).second.size() == 2;
  }));

  xdotool("key ctrl+q");
  EXPECT_EQ(program.wait_exit(), 0);
}

// A feed that offers a package signed as another version: the start-up check refuses it before
// anything is downloaded, and no window comes up.
TEST_F(E2E, HostileFeedOpensNoWindowAndNothingIsFetched) {
  UpdateFeed feed("#!/bin/sh\nexit 0\n", "0.5.17");
  auto env = feed.program_env(program_env(tmp.path(), shots));
  env.push_back("CORVANE_TEST_PRINT_STATUS=1");
  const fs::path output = tmp.path() / "output.txt";
  Program program(CORVANE_TEST_PROGRAM, env, output);
  ASSERT_NO_FATAL_FAILURE(focus_window());
  // The check has ended and its outcome was taken: a window it opened would be drawn by now.
  ASSERT_TRUE(PrintedLines{output}.printed("update check: failed\n"));
  screenshot(program);
  EXPECT_FALSE(screenshot(program).title_bar(kActiveTitle).found());
  EXPECT_FALSE(feed.server.requests_for(UpdateFeed::kFeed).empty());
  EXPECT_TRUE(feed.server.requests_for(UpdateFeed::kPackage).empty());
  xdotool("key ctrl+q");
  EXPECT_EQ(program.wait_exit(), 0);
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
