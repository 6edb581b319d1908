/*
 * Drives the update window against a loopback HTTP server that serves a signed feed and a
 * shell-script package, and a headless ImGui harness that presses buttons and reads what was
 * drawn. State moves either through frames of update_window or through open_update_window and
 * poll_update_channels. These drain the check and install channels into UpdateWindowState.status.
 * Worker functions also run directly on a channel with their events collected, so phase order and
 * refusals are checked without threads. Successful installs leave a marker file written by the
 * script. Refusals must leave no file and no download request.
 */
#include "about/update_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <source_location>
#include <thread>

#include "app/ui/fonts.h"
#include "support/drawn_text.h"
#include "support/imgui_harness.h"
#include "support/loopback_server.h"
#include "signer.h"
#include "support/test_support.h"
#include "support/waits.h"
#include "util/env.h"

namespace corvane {
namespace {

namespace us = update_status;
using test::ImGuiHarness;
using test::TestKey;

// The fixture serves its feed here, and the config test checks that the built-in endpoint ends
// with this path.
constexpr const char* kFeedPath = "/api/packages/public/generic/velmora/latest/update.json";
// The ### prefix gives the window an ID independent of its title, so the harness finds it whatever
// title the status shows.
constexpr const char* kWindow = "###update_window";

// A feed offering 0.5.19 with a package signed by the test key.
struct FeedFixture {
  // Signs every feed's package. Its public key goes into the state that checks and installs use.
  TestKey key;
  test::LoopbackServer server;
  // The installer gets the environment the program started with, so the marker's place is
  // written into the script itself.
  test::TempDir marker_dir;
  // The installer writes this file, so its existence proves the script actually ran.
  std::filesystem::path marker = marker_dir.path() / "installed";
  std::string package = "#!/bin/sh\necho done > '" + marker.string() + "'\n";

  // A non-empty served_package is served in place of the signed script, which gives a tampered
  // download.
  explicit FeedFixture(const std::string& served_package = "") {
    // The notes carry surrounding whitespace and a newline, which the window trims: the start-up
    // test expects "Faster clustering.".
    serve_feed("0.5.19", R"("notes":"  Faster clustering.\n","pub_date":"2025-03-14T09:05:00Z",)");
    server.route("/dl/Corvane_Velmora-0.5.19.run", {200, served_package.empty() ? package : served_package});
  }
  // A set hold is attached to the feed route. The menu test uses it to keep the user's request
  // waiting until it clears the flag.
  void serve_feed(const std::string& version, const std::string& extra = "",
                  std::shared_ptr<std::atomic<bool>> hold = nullptr) {
    // The download URL and the signed script stay the same whatever version is given.
    // serve_feed("0.5.18") thus offers nothing newer, and the signature's release comment names
    // the given version and this platform.
    test::Route feed(200, "{\"version\":\"" + version + "\"," + extra + "\"platforms\":{\"" + update_platform_key() +
                              "\":{\"url\":\"" + server.url("/dl/Corvane_Velmora-0.5.19.run") + "\",\"signature\":\"" +
                              test::b64(key.sign(package, test::release_comment(version, update_platform_key()))) +
                              "\"}}}");
    feed.hold = std::move(hold);
    server.route(kFeedPath, feed);
  }
  // The current version 0.5.18 makes the fixture's 0.5.19 an update.
  UpdateWindowState state() { return make_update_window_state({{server.url(kFeedPath)}, key.pubkey(), "0.5.18"}); }
};

// Runs frames until `done` holds after one. Its limit only guards against a hang (see
// support/waits.h); a failure names the place of the call.
template <class Frame, class Done>
testing::AssertionResult pump(Frame frame, Done done, std::source_location where = std::source_location::current()) {
  // Each poll runs one frame, then tests the condition, every 10 ms.
  return test::wait_until(
      "the condition pumped at " + test::place_of(where),
      [&] {
        frame();
        return done();
      },
      std::chrono::milliseconds(10));
}

template <class T>
bool is(const UpdateWindowState& s) {
  return std::holds_alternative<T>(s.status);
}

TEST(UpdaterConfig, BuildSettingsGiveAFeedAndAMinisignKey) {
  // The config comes from the build settings.
  const auto config = updater_config("0.5.18");
  ASSERT_TRUE(config);
  ASSERT_EQ(config->endpoints.size(), 1u);
  EXPECT_TRUE(config->endpoints[0].ends_with(kFeedPath));
  EXPECT_EQ(config->pubkey.size(), 152u);
  EXPECT_EQ(config->current_version, "0.5.18");
  const auto state = make_update_window_state(*config);
  // A fresh state is Idle and closed, with a start-up check pending, user_requested set and no
  // channels.
  EXPECT_TRUE(is<us::Idle>(state) && state.user_requested && state.auto_check_pending && !state.open);
  EXPECT_FALSE(state.check_rx || state.install_rx);
}

TEST(UpdateWindow, StartUpCheckOpensTheWindowWhenItFindsAnUpdate) {
  ImGuiHarness ui;
  FeedFixture feed;
  auto state = feed.state();
  const WindowContext ctx;
  // The first frame starts the start-up check. It clears both request flags but does not open the
  // window.
  ui.frame([&] { update_window(state, ctx); });
  EXPECT_TRUE(is<us::Checking>(state));
  EXPECT_FALSE(state.user_requested || state.auto_check_pending || state.open);
  // Frames keep polling until the check's outcome is read off its channel.
  ASSERT_TRUE(pump([&] { ui.frame([&] { update_window(state, ctx); }); }, [&] { return !is<us::Checking>(state); }));
  ASSERT_TRUE(is<us::Available>(state));
  const auto& info = std::get<us::Available>(state.status).info;
  EXPECT_EQ(info.version, "0.5.19");
  EXPECT_EQ(info.published, "2025-03-14 9:05:00.0 +00:00:00");
  EXPECT_EQ(info.notes, "Faster clustering.");
  // Finding an update opens the window by itself. The outcome's channel is dropped once read, and
  // the date is formatted as in format_release_date.
  EXPECT_TRUE(state.open);
  EXPECT_FALSE(state.check_rx);
  ui.frame([&] { update_window(state, ctx); });
  EXPECT_TRUE(ImGuiHarness::window_shown(kWindow));
}

TEST(UpdateWindow, UserCheckDoesNotReopenAClosedWindowAndMenuWaitsWhileChecking) {
  FeedFixture feed;
  auto state = feed.state();
  // This keeps the start-up check out of the way, so only the user's check runs.
  state.auto_check_pending = false;
  // A menu check starts at once, opens the window and marks the check as the user's.
  open_update_window(state);
  EXPECT_TRUE(is<us::Checking>(state) && state.open && state.user_requested);
  state.open = false;  // closed from the title bar
  open_update_window(state);  // ignored while the check runs
  EXPECT_FALSE(state.open);
  // poll_update_channels alone completes the check, with no frames drawn.
  ASSERT_TRUE(pump([&] { poll_update_channels(state); }, [&] { return !is<us::Checking>(state); }));
  EXPECT_TRUE(is<us::Available>(state));
  // The user closed the window, so the result does not reopen it, and the ignored second menu call
  // sent no second request.
  EXPECT_FALSE(state.open);
  EXPECT_EQ(feed.server.requested_paths().size(), 1u);
}

TEST(UpdateWindow, MenuInTheFirstFrameDelaysTheStartUpCheck) {
  ImGuiHarness ui;
  FeedFixture feed;
  // The user's check must still run when the first frame polls.
  const auto hold = std::make_shared<std::atomic<bool>>(true);
  feed.serve_feed("0.5.18", "", hold);
  auto state = feed.state();
  const WindowContext ctx;
  // Calling the menu before any frame starts the user's check, so the first frame leaves the
  // start-up check pending.
  open_update_window(state);
  ui.frame([&] { update_window(state, ctx); });
  EXPECT_TRUE(state.auto_check_pending);
  // The held request keeps the feed it was taken with; the start-up check's, sent once the
  // user's has ended, finds 0.5.19. Changed only after the start-up check began, the feed could
  // reach it too late on a loaded machine.
  ASSERT_TRUE(test::wait_until(
      "the user's check to reach the feed", [&] { return feed.server.requests_for(kFeedPath).size() == 1; },
      std::chrono::milliseconds(10)));
  // Swapping the feed only after the held request arrived means the user's check sees 0.5.18 and
  // the later start-up check sees 0.5.19.
  feed.serve_feed("0.5.19");
  *hold = false;
  // Releasing the hold ends the user's check, which lets the pending start-up check begin.
  ASSERT_TRUE(pump([&] { ui.frame([&] { update_window(state, ctx); }); }, [&] { return !state.auto_check_pending; }));
  // Closing the window here lets the next step show that the start-up result reopens it.
  state.open = false;
  ASSERT_TRUE(pump([&] { ui.frame([&] { update_window(state, ctx); }); }, [&] { return is<us::Available>(state); }));
  EXPECT_FALSE(state.user_requested);
  // The start-up check's find opens the window and is not counted as the user's.
  EXPECT_TRUE(state.open);
}

// The worker reports validation errors before any request. In case 2 both the URL and the key "k"
// are bad, yet the URL is named, and in case 1 the version is named ahead of both.
TEST(UpdateWindow, CheckFailuresNameTheirCause) {
  const struct {
    UpdaterConfig config;
    const char* error;
  } cases[] = {
      {{{"http://127.0.0.1:9/x"}, "k", "x.y"}, "invalid current_version 'x.y': "},
      {{{"not a url"}, "k", "0.5.18"}, "invalid update endpoint 'not a url': "},
      {{{"http://127.0.0.1:9/x"}, "k", "0.5.18"}, "invalid public key"},
  };
  for (const auto& c : cases) {
    auto [tx, rx] = make_channel<CheckOutcome>();
    // The worker runs on this thread, so its single outcome is already queued when try_recv is
    // called.
    update_check_worker(c.config, std::move(tx));
    auto got = rx.try_recv();
    ASSERT_EQ(got.status, RecvStatus::Value);
    ASSERT_TRUE(std::holds_alternative<us::CheckFailed>(*got.value));
    EXPECT_TRUE(std::get<us::CheckFailed>(*got.value).error.starts_with(c.error))
        << std::get<us::CheckFailed>(*got.value).error;
  }
}

TEST(UpdateWindow, InstallButtonRunsTheInstallToInstalled) {
  ImGuiHarness ui;
  FeedFixture feed;
  const auto& marker = feed.marker;
  auto state = feed.state();
  const WindowContext ctx;
  auto frame = [&] { ui.frame([&] { update_window(state, ctx); }); };
  ASSERT_TRUE(pump(frame, [&] { return is<us::Available>(state); }));
  frame();
  // Buttons are pressed by their label with its ## ID suffix inside the window's ID stack.
  ui.press(ImGuiHarness::id_in(kWindow, "Install Update##update_install"));
  frame();
  ASSERT_TRUE(is<us::Installing>(state));
  const auto& first = std::get<us::Installing>(state.status).progress;
  // Right after the press, the state is either still Preparing or already has an open install
  // channel.
  EXPECT_TRUE(first.phase == InstallPhase::Preparing || state.install_rx);
  ASSERT_TRUE(pump(frame, [&] { return !is<us::Installing>(state); }));
  // On failure the message shows the install's error text.
  ASSERT_TRUE(is<us::Installed>(state)) << (is<us::InstallFailed>(state) ? std::get<us::InstallFailed>(state.status).error : "");
  // The install channel is dropped once the install finishes.
  EXPECT_FALSE(state.install_rx);
  EXPECT_TRUE(std::filesystem::exists(marker));  // the install waited for the installer
  // A new check offers the same update again.
  frame();
  // After an install, Check Now starts a fresh check rather than staying at Installed.
  ui.press(ImGuiHarness::id_in(kWindow, "Check Now##update_check"));
  frame();
  EXPECT_TRUE(is<us::Checking>(state));
}

// Runs the install worker to completion on this thread, then drains every queued event until the
// channel has no value.
std::vector<InstallEvent> run_install(const UpdateRecord& update) {
  auto [tx, rx] = make_channel<InstallEvent>();
  update_install_worker(update, std::move(tx));
  std::vector<InstallEvent> events;
  for (auto got = rx.try_recv(); got.status == RecvStatus::Value; got = rx.try_recv()) events.push_back(*got.value);
  return events;
}

TEST(UpdateWindow, InstallThreadSendsItsPhasesInOrder) {
  FeedFixture feed;
  auto record = check_for_update(*parse_semver("0.5.18"), {feed.server.url(kFeedPath)}, feed.key.pubkey());
  // The outer check must succeed and the inner value must hold an update.
  ASSERT_TRUE(record && record->has_value());
  const auto events = run_install(**record);
  // The run must send one event for each of the four phases plus a final InstallFinished.
  ASSERT_GE(events.size(), 5u);
  std::vector<InstallPhase> phases;
  std::chrono::nanoseconds last{0};
  // Every event before the last is progress. Repeated phases collapse into one entry, and elapsed
  // must never decrease.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    const auto& p = std::get<InstallProgress>(events[i]);
    if (phases.empty() || phases.back() != p.phase) phases.push_back(p.phase);
    ASSERT_TRUE(p.elapsed);
    EXPECT_GE(*p.elapsed, last);
    last = *p.elapsed;
  }
  EXPECT_EQ(phases, (std::vector<InstallPhase>{InstallPhase::Preparing, InstallPhase::Downloading,
                                               InstallPhase::Verifying, InstallPhase::Installing}));
  // The second-to-last event is the last Installing progress, with both counts equal to the
  // script's size.
  const auto& installing = std::get<InstallProgress>(events[events.size() - 2]);
  EXPECT_EQ(installing.total, feed.package.size());
  EXPECT_EQ(installing.downloaded, feed.package.size());
  EXPECT_FALSE(std::get<InstallFinished>(events.back()).error);
}

TEST(UpdateWindow, TamperedPackageFailsWithoutInstalling) {
  test::TempDir dir;
  const auto marker = dir.path() / "m";
  // The served script differs from the signed one, so the signature check must fail.
  FeedFixture feed("#!/bin/sh\necho evil > '" + marker.string() + "'\n");
  auto record = check_for_update(*parse_semver("0.5.18"), {feed.server.url(kFeedPath)}, feed.key.pubkey());
  ASSERT_TRUE(record && record->has_value());
  const auto events = run_install(**record);
  for (const auto& e : events)
    if (const auto* p = std::get_if<InstallProgress>(&e)) {
      EXPECT_NE(p->phase, InstallPhase::Installing);
    }
  const auto& finished = std::get<InstallFinished>(events.back());
  ASSERT_TRUE(finished.error);
  EXPECT_TRUE(finished.error->starts_with("signature verification failed"));

  // Replaying the worker's events through a channel shows that poll_update_channels turns the
  // failure into InstallFailed.
  auto state = feed.state();
  state.auto_check_pending = false;
  auto [tx, rx] = make_channel<InstallEvent>();
  for (const auto& e : events) tx.send(e);
  state.install_rx = std::move(rx);
  poll_update_channels(state);
  ASSERT_TRUE(is<us::InstallFailed>(state));
  EXPECT_FALSE(std::filesystem::exists(marker));  // no installer was started
}

// An unreachable feed, and one that offers an older signed package as newer: the start-up
// check fails quietly (no window) and nothing reaches the disk.
TEST(UpdateWindow, UnreachableOrHostileFeedsOpenNoWindowAndWriteNothing) {
  FeedFixture feed;
  test::TempDir tmp;
  // Pointing TMPDIR at an empty directory lets the end of the test show that nothing was written
  // there.
  env_set("TMPDIR", tmp.path().string());
  ImGuiHarness ui;
  // This feed offers 0.5.19 but its signature's release comment names 0.5.17, so it is an older
  // signed package offered as newer.
  feed.server.route("/hostile.json",
                    {200, "{\"version\":\"0.5.19\",\"platforms\":{\"" + update_platform_key() + "\":{\"url\":\"" +
                              feed.server.url("/dl/Corvane_Velmora-0.5.19.run") + "\",\"signature\":\"" +
                              test::b64(feed.key.sign(feed.package, test::release_comment("0.5.17", update_platform_key()))) +
                              "\"}}}"});
  const WindowContext ctx;
  const struct {
    std::string endpoint;
    const char* error;
  } cases[] = {
      {"http://127.0.0.1:9/api/packages/public/generic/velmora/latest/update.json", "failed"},
      {feed.server.url("/hostile.json"), "update refused: the package is signed as version 0.5.17"},
  };
  for (const auto& c : cases) {
    auto state = make_update_window_state({{c.endpoint}, feed.key.pubkey(), "0.5.18"});
    auto frame = [&] { ui.frame([&] { update_window(state, ctx); }); };
    ASSERT_TRUE(pump(frame, [&] { return !is<us::Checking>(state); }));
    ASSERT_TRUE(is<us::CheckFailed>(state));
    EXPECT_NE(std::get<us::CheckFailed>(state.status).error.find(c.error), std::string::npos)
        << std::get<us::CheckFailed>(state.status).error;
    // A failed start-up check neither opens nor shows the window.
    EXPECT_FALSE(state.open);
    frame();
    EXPECT_FALSE(ImGuiHarness::window_shown(kWindow));
  }
  // Neither check got as far as downloading the package.
  EXPECT_TRUE(feed.server.requests_for("/dl/Corvane_Velmora-0.5.19.run").empty());

  // A record that skipped the feed check fails at the install, still before anything is written.
  UpdateRecord forged;
  // The record claims 0.5.19 while its signature names 0.5.17, so the install worker has to refuse
  // it on its own.
  forged.version_text = "0.5.19";
  forged.version = *parse_semver("0.5.19");
  forged.current_version = *parse_semver("0.5.18");
  forged.url = feed.server.url("/dl/Corvane_Velmora-0.5.19.run");
  forged.signature = feed.key.sign(feed.package, test::release_comment("0.5.17", update_platform_key()));
  forged.pubkey = feed.key.pubkey();
  const auto events = run_install(forged);
  ASSERT_FALSE(events.empty());
  const auto& finished = std::get<InstallFinished>(events.back());
  ASSERT_TRUE(finished.error);
  EXPECT_TRUE(finished.error->starts_with("update refused: the package is signed as version 0.5.17")) << *finished.error;
  // The refusal came before any temporary file was created.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// "Install Update" while an installer still runs downloads nothing and starts nothing.
TEST(UpdateWindow, AnInstallWhileAnInstallerRunsIsRefused) {
  FeedFixture feed;
  const auto gate = feed.marker_dir.path() / "gate";
  // Runs until the test creates the gate (for a minute at most, should the test fail first).
  feed.package = "#!/bin/sh\ni=0\nwhile [ ! -e '" + gate.string() + "' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done\n";
  // The feed must be re-served because its signature covers the new script.
  feed.serve_feed("0.5.19");
  feed.server.route("/dl/Corvane_Velmora-0.5.19.run", {200, feed.package});
  auto record = check_for_update(*parse_semver("0.5.18"), {feed.server.url(kFeedPath)}, feed.key.pubkey());
  ASSERT_TRUE(record && record->has_value());
  const UpdateRecord& update = **record;
  auto package = verify_package(update, {feed.package.begin(), feed.package.end()});
  ASSERT_TRUE(package);
  // With a zero wait, install_update returns failure because the installer has not exited yet.
  ASSERT_FALSE(install_update(update, *package, std::chrono::milliseconds(0)));  // still running

  // A second install is refused at once, with a single event and no download request.
  const auto events = run_install(update);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<InstallFinished>(events[0]).error, std::optional<std::string>(kInstallerRunningText));
  EXPECT_TRUE(feed.server.requests_for("/dl/Corvane_Velmora-0.5.19.run").empty());
  // Creating the gate lets the script exit, and the wait keeps the installer from outliving the
  // test.
  feed.marker_dir.write("gate", "");
  wait_for_update_installer();
}

// A check or install thread that cannot start ends like a worker that failed at once.
TEST(UpdateWindow, ThreadsThatCannotStartReportTheCause) {
  // A starter that always fails stands in for the thread that would run the worker.
  const ThreadStarter none = [](std::function<void()>) -> Result<void> { return Error("no threads"); };
  // The returned receiver already holds the failure, with the cause prefixed as a worker's error
  // would be.
  auto check = spawn_update_check({}, none);
  auto outcome = check.try_recv();
  ASSERT_EQ(outcome.status, RecvStatus::Value);
  ASSERT_TRUE(std::holds_alternative<us::CheckFailed>(*outcome.value));
  EXPECT_EQ(std::get<us::CheckFailed>(*outcome.value).error, "could not start a thread: no threads");

  UpdateWindowState state = make_update_window_state({});
  state.install_rx = spawn_update_install({}, none);
  poll_update_channels(state);
  ASSERT_TRUE(is<us::InstallFailed>(state));
  EXPECT_EQ(std::get<us::InstallFailed>(state.status).error, "could not start a thread: no threads");
  // The install channel is dropped after the failure is read.
  EXPECT_FALSE(state.install_rx);
}

// Release notes of any length scroll in their own area; the buttons stay on a 720-point screen.
TEST(UpdateWindow, LongReleaseNotesKeepTheButtonsOnTheScreen) {
  ImGuiHarness ui;
  // A 720-point-high display that the window's bottom edge must stay within.
  ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
  std::string notes;
  // Sixty lines of notes, well over 2000 characters, are far taller than the screen.
  for (int i = 1; i <= 60; ++i) notes += "Line " + std::to_string(i) + ": faster clustering of shots.\n";
  ASSERT_GE(notes.size(), 2000u);
  UpdateWindowState state = make_update_window_state({});
  state.auto_check_pending = false;
  state.open = true;
  state.status = us::Available{UpdateInfo{{}, "0.5.19", std::nullopt, notes}};
  const WindowContext ctx;
  // Several frames let the auto-sized window settle before it is measured.
  ui.frames(3, [&] { update_window(state, ctx); });
  const ImRect window = ImGuiHarness::window_rect(kWindow);
  EXPECT_GT(window.GetHeight(), 100.0f);
  EXPECT_LE(window.Max.y, 720.0f);
}

// A poll drains all 10000 queued progress events, keeps the last one, and holds the channel open
// until InstallFinished arrives.
TEST(UpdateWindow, OneFrameDrainsEveryQueuedInstallEvent) {
  UpdateWindowState state = make_update_window_state({});
  auto [tx, rx] = make_channel<InstallEvent>();
  for (std::uint64_t i = 1; i <= 10000; ++i)
    tx.send(InstallProgress{20000, std::chrono::seconds(1), i, InstallPhase::Downloading});
  state.install_rx = std::move(rx);
  poll_update_channels(state);
  ASSERT_TRUE(is<us::Installing>(state));
  EXPECT_EQ(std::get<us::Installing>(state.status).progress.downloaded, 10000u);
  EXPECT_TRUE(state.install_rx);  // no Finished yet
  tx.send(InstallFinished{});
  poll_update_channels(state);
  // A finish with no error becomes Installed and drops the channel.
  EXPECT_TRUE(is<us::Installed>(state));
  EXPECT_FALSE(state.install_rx);
}

TEST(UpdateWindow, EveryStatusDrawsAndCloseHidesTheWindow) {
  ImGuiHarness ui;
  UpdateWindowState state = make_update_window_state({});
  state.auto_check_pending = false;
  state.open = true;
  int repaints = 0;
  WindowContext ctx;
  // The callback counts how many times the window asks for another frame.
  ctx.request_repaint = [&] { ++repaints; };
  // The CheckFailed text contains format specifiers, so drawing it also covers error text shown as
  // given.
  const UpdateStatus statuses[] = {
      us::Idle{}, us::Checking{}, us::Available{UpdateInfo{{}, "0.5.19", std::nullopt, "notes"}}, us::UpToDate{},
      us::CheckFailed{"boom %s %n"}, us::Installing{{std::nullopt, std::nullopt, 0, InstallPhase::Preparing}},
      us::Installing{{100, std::chrono::seconds(1), 50, InstallPhase::Downloading}}, us::Installed{},
      us::InstallFailed{"bad"}};
  for (const auto& s : statuses) {
    state.status = s;
    ui.frame([&] { update_window(state, ctx); });
    EXPECT_TRUE(ImGuiHarness::window_shown(kWindow));
  }
  // Only the Preparing status lacks a known fraction, which makes it the one animated bar asking
  // for a repaint.
  EXPECT_EQ(repaints, 1);  // only the animated bar asks for frames
  // Close clears open during that frame, and the window is gone from the frame after.
  ui.press(ImGuiHarness::id_in(kWindow, "Close##update_close"));
  ui.frame([&] { update_window(state, ctx); });
  EXPECT_FALSE(state.open);
  ui.frame([&] { update_window(state, ctx); });
  EXPECT_FALSE(ImGuiHarness::window_shown(kWindow));
}

// A bar of work of unknown length shows its text once, inside the bar, in every phase that has one.
TEST(UpdateWindow, AnimatedBarShowsItsTextOnceInsideTheBar) {
  // The application's fonts are loaded so drawn text is measured as it is in the app.
  ImGuiHarness ui([](ImFontAtlas& atlas) { load_ui_fonts(atlas); });
  UpdateWindowState state = make_update_window_state({});
  state.auto_check_pending = false;
  state.open = true;
  const WindowContext ctx;
  // None of these has a fraction (checked below), so each one draws the animated bar with its
  // text.
  const InstallProgress phases[] = {
      {std::nullopt, std::nullopt, 0, InstallPhase::Preparing},
      {std::nullopt, std::chrono::seconds(1), 2048, InstallPhase::Downloading},
      {0, std::chrono::seconds(1), 512, InstallPhase::Downloading},
      {4096, std::chrono::seconds(1), 4096, InstallPhase::Verifying},
      {4096, std::chrono::seconds(1), 4096, InstallPhase::Installing},
  };
  for (const InstallProgress& p : phases) {
    state.status = us::Installing{p};
    ui.frames(2, [&] { update_window(state, ctx); });
    const InstallView view = install_view(p);
    ASSERT_FALSE(view.fraction);
    const auto texts = test::drawn_texts_in(kWindow);
    // The bar's text must be drawn exactly once and be fully visible.
    const auto bar = test::drawn_with(texts, view.bar_text);
    ASSERT_EQ(bar.size(), 1u) << view.bar_text;
    EXPECT_EQ(bar[0].visible_text, view.bar_text);
    // Between the phase line above and the line below, within the window's width.
    const auto above = test::drawn_with(texts, view.phase_line);
    const auto below = test::drawn_with(texts, view.below);
    ASSERT_EQ(above.size(), 1u);
    ASSERT_EQ(below.size(), 1u);
    // The bar sits between the phase line and the line below, inside the window's left and right
    // edges.
    EXPECT_GT(bar[0].rect.Min.y, above[0].rect.Max.y);
    EXPECT_LT(bar[0].rect.Max.y, below[0].rect.Min.y);
    const ImRect window = ImGuiHarness::window_rect(kWindow);
    EXPECT_GT(bar[0].rect.Min.x, window.Min.x);
    EXPECT_LT(bar[0].rect.Max.x, window.Max.x);
  }
}

}  // namespace
}  // namespace corvane
