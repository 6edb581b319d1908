/*
 * Covers the timed autosave that drive_autosave runs each time it is called with the current time.
 * When next_autosave_at is due and job_has_content finds something, the call starts a background
 * save and keeps its receiver in autosave_rx. A later call takes the finished result, clears
 * autosave_rx and writes any failure into status. The fixture points APPDATA at a temporary
 * folder, so the save lands in Corvane_Velmora/autosave.corvanevelmora there and can be loaded
 * back with load_project_file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "app/autosave.h"
#include "app/persistence/job_file.h"
#include "model_fixtures.h"
#include "support/test_support.h"
#include "util/env.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

class Autosave : public ::testing::Test {
 protected:
  void SetUp() override { env_set("APPDATA", dir_.path().string()); }

  // Waits for the running autosave's report, then takes it like the frame function.
  static void wait_for_result(App& app, Instant now) {
    ASSERT_TRUE(app.autosave_rx);
    app.autosave_rx->wait_ready();
    // Called once the result is ready, this takes it; the check after it proves the receiver was
    // emptied.
    drive_autosave(app, now);
    ASSERT_FALSE(app.autosave_rx);
  }

  std::filesystem::path file() const { return dir_.path() / "Corvane_Velmora" / "autosave.corvanevelmora"; }

  test::TempDir dir_;
};

TEST_F(Autosave, SavesSixtySecondsAfterTheFirstFrame) {
  App app;
  app.current_edl = test::edl_with_events(2);
  app.current_name = "Work";
  const Instant t0 = std::chrono::steady_clock::now();
  // The first call only schedules: an empty next_autosave_at becomes t0 + 60s and nothing is saved
  // yet.
  drive_autosave(app, t0);
  EXPECT_EQ(app.next_autosave_at, t0 + 60s);
  drive_autosave(app, t0 + 59s);
  EXPECT_FALSE(app.autosave_rx);
  // Due exactly at t0 + 60s; the next save is scheduled a full interval after this one, at t0 +
  // 120s.
  drive_autosave(app, t0 + 60s);
  EXPECT_TRUE(app.autosave_rx);
  EXPECT_EQ(app.next_autosave_at, t0 + 120s);
  ASSERT_NO_FATAL_FAILURE(wait_for_result(app, t0 + 61s));
  EXPECT_TRUE(app.status.empty());
  const Result<JobSnapshot> saved = load_project_file(file().string());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->current_name, "Work");
}

TEST_F(Autosave, RetriesWhileOneRunsAndSkipsAnEmptyJob) {
  App app;
  const Instant t0 = std::chrono::steady_clock::now();
  app.next_autosave_at = t0;
  // Due, but an empty App has nothing to save, so no thread starts and the next try is a full 60s
  // later.
  drive_autosave(app, t0);
  EXPECT_FALSE(app.autosave_rx);  // nothing to save
  EXPECT_EQ(app.next_autosave_at, t0 + 60s);

  app.hash_pairs = {std::nullopt};
  // A receiver whose sender never sends looks like a save still running.
  auto [sender, receiver] = make_channel<Result<void>>();
  app.autosave_rx = std::move(receiver);
  // While a save runs, a due call starts no second one and tries again 5s later, at t0 + 65s.
  drive_autosave(app, t0 + 60s);
  EXPECT_EQ(app.next_autosave_at, t0 + 65s);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST(AutosaveContent, AnyTimelinesEdlHashesOrTexturesCount) {
  const struct {
    const char* name;
    std::function<void(App&)> give;
  } cases[] = {
      {"EDL", [](App& app) { app.current_edl = test::edl_with_events(1); }},
      {"hash pairs", [](App& app) { app.hash_pairs = {std::nullopt}; }},
      {"textures", [](App& app) { app.thumb_textures = {std::nullopt}; }},
      {"Primary textures", [](App& app) { app.primary_thumb_textures = {std::nullopt}; }},
  };
  // Any one of the four lists being non-empty counts as content, even when its only entry is
  // nullopt.
  EXPECT_FALSE(job_has_content(App{}));
  for (const auto& c : cases) {
    App app;
    c.give(app);
    EXPECT_TRUE(job_has_content(app)) << c.name;
  }
}

TEST_F(Autosave, AThreadThatCannotStartSaysSo) {
  App app;
  app.current_edl = test::edl_with_events(1);
  const Instant t0 = std::chrono::steady_clock::now();
  app.next_autosave_at = t0;
  // The third argument replaces the thread starter; here it fails, so no receiver is kept, the
  // error text goes into status, and the next try waits a full interval.
  drive_autosave(app, t0, [](std::function<void()>) -> Result<void> { return Error("no threads"); });
  EXPECT_FALSE(app.autosave_rx);
  EXPECT_EQ(app.status, "Autosave failed: could not start a thread: no threads");
  EXPECT_EQ(app.next_autosave_at, t0 + kAutosaveInterval);
}

TEST_F(Autosave, AFailedSaveSetsTheStatus) {
  std::filesystem::create_directories(file());  // a folder where the file should be
  App app;
  app.current_edl = test::edl_with_events(1);
  const Instant t0 = std::chrono::steady_clock::now();
  app.next_autosave_at = t0;
  drive_autosave(app, t0);
  ASSERT_TRUE(app.autosave_rx);
  ASSERT_NO_FATAL_FAILURE(wait_for_result(app, t0));
  // Only the prefix is checked, because the rest of the message comes from the filesystem error.
  EXPECT_EQ(app.status.rfind("Autosave failed: ", 0), 0u) << app.status;
}

}  // namespace
}  // namespace corvane
