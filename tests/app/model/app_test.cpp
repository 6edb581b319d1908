/*
 * Covers building the App with new_app, either from defaults or from a settings file, and the
 * actions that change or persist those settings: parsing setting words, the recent-jobs list,
 * saving from the settings dialog, reloading, and switching off the bypass reminder. Before each
 * test the AppState fixture points APPDATA at a fresh temporary folder. Every new_app, save and
 * load_app_settings in a test therefore reads and writes Corvane_Velmora/settings.json under that
 * folder. Tests seed the file with write_settings before calling new_app, and check what a save
 * wrote with stored_settings or load_app_settings.
 */
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/app_settings.h"
#include "app/slots.h"
#include "support/test_support.h"
#include "util/env.h"

namespace corvane {
namespace {

class AppState : public ::testing::Test {
 protected:
  // Runs before each test, so settings never touch a real user folder; HOME gets a fixed value
  // here, and one test later unsets it with APPDATA and XDG_CONFIG_HOME to leave no config folder
  // at all.
  void SetUp() override {
    env_set("APPDATA", dir_.path().string());
    env_set("HOME", "/home/u");
  }
  // Writes the text as given, so a test can store any JSON; the path is the one stored_settings
  // reads back.
  void write_settings(const std::string& text) const {
    dir_.write("Corvane_Velmora/settings.json", text);
  }
  std::string stored_settings() const {
    return test::read_file(dir_.path() / "Corvane_Velmora" / "settings.json");
  }
  test::TempDir dir_;
};

TEST_F(AppState, NewWithoutSettingsFileHasTheDefaults) {
  // Taken before new_app so the two checks below can bracket next_timeline_poll_at: the first
  // timeline poll is due at once, not after a delay.
  const auto before = std::chrono::steady_clock::now();
  App app = new_app();
  EXPECT_EQ(app.export_suffix, "_perceptual");
  EXPECT_EQ(app.timeline_suffix, "_graded");
  EXPECT_EQ(app.still_source, StillSource::FirstFrame);
  EXPECT_EQ(app.still_capture_backend, StillCaptureBackend::GrabAllStills);
  EXPECT_EQ(app.resolve_sdi_link_mode, SdiLinkMode::Single);
  EXPECT_TRUE(app.recent_jobs.empty());
  EXPECT_TRUE(app.workflows.empty());
  EXPECT_EQ(app.video_output_resolutions, (std::vector<std::string>{"1920x1080", "3840x2160"}));
  EXPECT_TRUE(app.show_bypass_reminder);
  EXPECT_LE(app.next_timeline_poll_at, std::chrono::steady_clock::now());
  EXPECT_GE(app.next_timeline_poll_at, before);
  // An empty next_autosave_at means the first drive_autosave call only schedules the save; see the
  // autosave tests.
  EXPECT_FALSE(app.next_autosave_at);
  EXPECT_EQ(app.cluster_threshold, 50u);
  EXPECT_EQ(app.thumb_width, 256u);
  EXPECT_EQ(app.thumb_height, 144u);
  EXPECT_EQ(app.match_cutoff, 128u);
  EXPECT_TRUE(app.protect_grouped_shots);
  EXPECT_TRUE(app.compare_dirty);
  EXPECT_EQ(app.sets_revision, 1u);
  EXPECT_EQ(app.sets_display, SetsDisplay::List);
  EXPECT_EQ(app.view_mode, ViewMode::TimelineEditList);
  EXPECT_TRUE(app.side_panel_visible);
  EXPECT_EQ(app.update_state.config.current_version, "0.5.18");
  EXPECT_TRUE(app.update_state.auto_check_pending);
  EXPECT_FALSE(app.update_state.open);
  EXPECT_FALSE(app.update_state.check_rx);
  EXPECT_FALSE(app.about_state.about_open);
  EXPECT_FALSE(app.about_state.third_party_open);
  EXPECT_FALSE(app.about_state.logo_texture);
  EXPECT_TRUE(app.status.empty());
  EXPECT_FALSE(app.current_edl);

  // With one EDL stored into an empty slot list, the first slot gets id 1, so slot ids start at 1,
  // not 0.
  app.current_edl = EdlData{};
  store_current_timeline(app);
  EXPECT_EQ(app.current_slot_id, 1u);
}

TEST_F(AppState, NewParsesTheSettingWords) {
  struct Case {
    const char* still_source;
    StillSource expected;
  };
  // Words match without regard to case ("BOTH", "Middle"), but a leading space is not trimmed: "
  // both" is not recognised and falls back to the default FirstFrame.
  for (const Case& c : {Case{"BOTH", StillSource::Both}, Case{" both", StillSource::FirstFrame},
                        Case{"Middle", StillSource::MiddleFrame}}) {
    // The other two words, "Thumbnail_API" and "QUAD", are checked on every pass, alongside each
    // still_source word.
    write_settings(std::string("{\"still_source\": \"") + c.still_source +
                   "\", \"still_capture_backend\": \"Thumbnail_API\", \"resolve_sdi_link_mode\": \"QUAD\"}");
    const App app = new_app();
    EXPECT_EQ(app.still_source, c.expected) << c.still_source;
    EXPECT_EQ(app.still_capture_backend, StillCaptureBackend::ThumbnailApiExperimental);
    EXPECT_EQ(app.resolve_sdi_link_mode, SdiLinkMode::Quad);
    EXPECT_FALSE(app.show_bypass_reminder);  // a parsable file without the key
  }
}

TEST_F(AppState, DctlFolderTextJoinsWithOneLineFeed) {
  write_settings(R"({"gopro_aces_dctl_dirs": ["/a", "/b"]})");
  // The stored folder list becomes one line per folder in the editable text, and an empty list
  // joins to an empty string.
  EXPECT_EQ(new_app().gopro_aces_dctl_dirs_text, "/a\n/b");
  EXPECT_EQ(join_dctl_dirs({}), "");
}

TEST_F(AppState, RecentJobsKeepTheEightNewestAndAreSaved) {
  App app = new_app();
  // Nine pushes leave eight entries, newest first: /jobs/9 at the front and /jobs/1 dropped off
  // the end.
  for (int i = 1; i <= 9; ++i) push_recent_job(app, "/jobs/" + std::to_string(i));
  ASSERT_EQ(app.recent_jobs.size(), 8u);
  EXPECT_EQ(app.recent_jobs.front(), "/jobs/9");
  EXPECT_EQ(app.recent_jobs.back(), "/jobs/2");
  // Pushing a path already in the list moves it to the front instead of adding a second copy.
  push_recent_job(app, "/jobs/5");
  EXPECT_EQ(app.recent_jobs.front(), "/jobs/5");
  EXPECT_EQ(std::count(app.recent_jobs.begin(), app.recent_jobs.end(), "/jobs/5"), 1);
  forget_recent_job(app, "/jobs/9");
  EXPECT_EQ(std::count(app.recent_jobs.begin(), app.recent_jobs.end(), "/jobs/9"), 0);
  // Push and forget both write the list to settings.json, so the stored list equals the one in
  // memory.
  EXPECT_EQ(load_app_settings().recent_jobs, app.recent_jobs);
}

TEST_F(AppState, SaveSettingsDialogTrimsAndReportsTheSdiOutcome) {
  struct Case {
    Result<bool> answer;
    const char* status;
  };
  // Each outcome of the SDI callback gives its own status: true means applied, false means the
  // setup lacks the option, and an error defers it to the next import.
  const Case cases[] = {
      {true, "Settings saved; SDI link applied"},
      {false, "Settings saved; SDI link setting not available in current Resolve setup"},
      {Error("no Resolve"), "Settings saved; SDI link will apply on next import"},
  };
  for (const Case& c : cases) {
    App app = new_app();
    // Untidy input: the export suffix is trimmed to "_p2", a blank timeline suffix falls back to
    // "_graded", and an empty resolution list falls back to the two defaults.
    app.export_suffix = "  _p2 ";
    app.timeline_suffix = "   ";
    app.video_output_resolutions.clear();
    // The folder text is split on line breaks, trimmed, and its blank lines dropped, so " /x
    // \r\n\n\t\n/y" becomes {"/x", "/y"}.
    app.gopro_aces_dctl_dirs_text = " /x \r\n\n\t\n/y";
    app.resolve_sdi_link_mode = SdiLinkMode::Dual;
    std::optional<SdiLinkMode> asked;
    save_settings_dialog(app, [&](SdiLinkMode mode) {
      asked = mode;
      return c.answer;
    });
    EXPECT_EQ(app.status, c.status);
    EXPECT_EQ(asked, SdiLinkMode::Dual);
    EXPECT_EQ(app.export_suffix, "_p2");
    EXPECT_EQ(app.timeline_suffix, "_graded");
    EXPECT_EQ(app.video_output_resolutions, (std::vector<std::string>{"1920x1080", "3840x2160"}));
    EXPECT_EQ(app.gopro_aces_dctl_dirs, (std::vector<std::string>{"/x", "/y"}));
    const AppSettings stored = load_app_settings();
    EXPECT_EQ(stored.export_suffix, "_p2");
    // The link mode is stored as the lowercase word "dual".
    EXPECT_EQ(stored.resolve_sdi_link_mode, "dual");
  }
}

TEST_F(AppState, SaveSettingsDialogWithoutFolderKeepsTheEditsAndSaysSo) {
  App app = new_app();
  // With APPDATA, XDG_CONFIG_HOME and HOME all unset there is no config folder to save into.
  env_unset("APPDATA");
  env_unset("XDG_CONFIG_HOME");
  env_unset("HOME");
  app.export_suffix = " new ";
  bool called = false;
  save_settings_dialog(app, [&](SdiLinkMode) {
    called = true;
    return Result<bool>(true);
  });
  // The save fails and says so, yet the trimmed edit stays in the app, and the SDI callback is
  // never reached.
  EXPECT_EQ(app.status, "Save settings failed: No config dir");
  EXPECT_EQ(app.export_suffix, "new");
  EXPECT_FALSE(called);
}

TEST_F(AppState, ReloadSettingsPutsTheFileBackButKeepsRecentJobs) {
  write_settings(R"({"export_suffix": "_e", "still_source": "middle", "show_bypass_reminder": true,
                     "gopro_aces_dctl_dirs": ["/d1", "/d2"]})");
  App app = new_app();
  app.export_suffix = "_changed";
  app.still_source = StillSource::Both;
  app.gopro_aces_dctl_dirs_text = "edited";
  app.show_bypass_reminder = false;
  app.recent_jobs = {"/kept"};
  // reload_settings puts every field from the file back, rebuilding the folder text from the
  // stored list, but leaves the in-memory recent_jobs as they are.
  reload_settings(app);
  EXPECT_EQ(app.export_suffix, "_e");
  EXPECT_EQ(app.still_source, StillSource::MiddleFrame);
  EXPECT_EQ(app.gopro_aces_dctl_dirs_text, "/d1\n/d2");
  EXPECT_TRUE(app.show_bypass_reminder);
  EXPECT_EQ(app.recent_jobs, (std::vector<std::string>{"/kept"}));
}

TEST_F(AppState, DisableBypassReminderOnlyWhenTicked) {
  App app = new_app();
  // Passing false changes nothing and writes no file at all.
  disable_bypass_reminder(app, false);
  EXPECT_TRUE(app.show_bypass_reminder);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "Corvane_Velmora" / "settings.json"));
  disable_bypass_reminder(app, true);
  EXPECT_FALSE(app.show_bypass_reminder);
  EXPECT_FALSE(load_app_settings().show_bypass_reminder);
  // The file holds the key with a false value, which is the form a later new_app reads back.
  EXPECT_NE(stored_settings().find("\"show_bypass_reminder\": false"), std::string::npos);
}

}  // namespace
}  // namespace corvane
