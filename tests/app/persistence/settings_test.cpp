/*
 * Tests the settings file end to end: which folder the environment selects, how each key is
 * normalised or rejected on load, the exact text a save writes, and the helpers that parse words
 * and keep the recent-jobs list. The fixture points APPDATA at a fresh temporary folder and HOME
 * at a fixed path, so every load and save goes through the temporary folder's
 * Corvane_Velmora/settings.json and the default DCTL folder is predictable. load_text writes raw
 * text there before loading it, so each case sees only its own file.
 */
#include "app/persistence/settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/test_support.h"
#include "util/env.h"

namespace corvane {
namespace {

// The default DCTL folder expected when HOME is /home/u, as SetUp sets it; it is the only entry in
// the default gopro_aces_dctl_dirs.
constexpr const char* kDctl = "/home/u/Library/Application Support/Blackmagic Design/DaVinci Resolve/LUT/DCTL";

// Points the application-data folder into a fresh temporary folder.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    env_set("APPDATA", dir_.path().string());
    // Fixing HOME makes the default DCTL folder equal kDctl in every test of this fixture.
    env_set("HOME", "/home/u");
  }
  std::filesystem::path file() const { return dir_.path() / "Corvane_Velmora" / "settings.json"; }
  // Overwrites the settings file with the given text and then loads it, so each call starts from
  // exactly that text.
  AppSettings load_text(std::string_view text) {
    dir_.write("Corvane_Velmora/settings.json", text);
    return load_app_settings();
  }
  test::TempDir dir_;
};

TEST_F(SettingsFile, WithoutAFileEverySettingIsItsDefault) {
  // No file has been written yet, so this load must return exactly the defaults.
  const AppSettings s = load_app_settings();
  EXPECT_EQ(s, default_app_settings());
  EXPECT_TRUE(s.show_bypass_reminder);
  EXPECT_EQ(s.export_suffix, "_perceptual");
  EXPECT_EQ(s.gopro_aces_dctl_dirs, std::vector<std::string>{kDctl});
  EXPECT_TRUE(std::filesystem::is_directory(file().parent_path()));  // computing the path made it
}

TEST_F(SettingsFile, AnEmptyObjectGivesTheMissingKeyValuesNormalised) {
  const AppSettings s = load_text("{}");
  // An object with no keys is not the same as no file: show_bypass_reminder comes back false here
  // while its default is true, yet show_auto_organise_bins still comes back true.
  EXPECT_FALSE(s.show_bypass_reminder);
  EXPECT_TRUE(s.show_auto_organise_bins);
  EXPECT_FALSE(s.use_resolve_interlaced_timeline_handling);
  EXPECT_EQ(s.export_suffix, "_perceptual");
  EXPECT_EQ(s.timeline_suffix, "_graded");
  EXPECT_EQ(s.still_source, "first");
  EXPECT_EQ(s.still_capture_backend, "grab_all_stills");
  EXPECT_EQ(s.resolve_sdi_link_mode, "single");
  EXPECT_EQ(s.video_output_resolutions, (std::vector<std::string>{"1920x1080", "3840x2160"}));
  EXPECT_EQ(s.gopro_aces_dctl_dirs, std::vector<std::string>{kDctl});
  EXPECT_TRUE(s.recent_jobs.empty());
  EXPECT_TRUE(s.workflows.empty());
}

TEST_F(SettingsFile, ValuesAreNormalisedOnLoad) {
  struct Case {
    const char* json;
    std::function<void(const AppSettings&)> check;
  };
  // Each case is one small file, and its check looks only at the field it touches. Blank suffixes,
  // including one made of a single U+3000 space, fall back to their default while any other text
  // is kept untouched. Backend and link-mode words are matched without regard to case and stored
  // as their canonical word, but a leading space or "dual link" is not recognised. Resolutions are
  // kept unchecked, ten recent jobs are kept because the cap of eight applies only when pushing,
  // and an empty DCTL list is replaced by the default folder.
  const Case cases[] = {
      {R"({"export_suffix": " \t "})", [](const AppSettings& s) { EXPECT_EQ(s.export_suffix, "_perceptual"); }},
      {R"({"export_suffix": " x "})", [](const AppSettings& s) { EXPECT_EQ(s.export_suffix, " x "); }},
      {R"({"timeline_suffix": "\u3000"})", [](const AppSettings& s) { EXPECT_EQ(s.timeline_suffix, "_graded"); }},
      {R"({"still_source": "Middle "})", [](const AppSettings& s) { EXPECT_EQ(s.still_source, "Middle "); }},
      {R"({"still_capture_backend": "GetCurrentClipThumbnailImage"})",
       [](const AppSettings& s) { EXPECT_EQ(s.still_capture_backend, "thumbnail_api_experimental"); }},
      {R"({"still_capture_backend": "THUMBNAIL_API"})",
       [](const AppSettings& s) { EXPECT_EQ(s.still_capture_backend, "thumbnail_api_experimental"); }},
      {R"({"still_capture_backend": " getcurrentclipthumbnailimage"})",
       [](const AppSettings& s) { EXPECT_EQ(s.still_capture_backend, "grab_all_stills"); }},
      {R"({"resolve_sdi_link_mode": "QUAD"})", [](const AppSettings& s) { EXPECT_EQ(s.resolve_sdi_link_mode, "quad"); }},
      {R"({"resolve_sdi_link_mode": "dual link"})",
       [](const AppSettings& s) { EXPECT_EQ(s.resolve_sdi_link_mode, "single"); }},
      {R"({"video_output_resolutions": ["bogus"]})",
       [](const AppSettings& s) { EXPECT_EQ(s.video_output_resolutions, std::vector<std::string>{"bogus"}); }},
      {R"({"recent_jobs": ["1","2","3","4","5","6","7","8","9","10"]})",
       [](const AppSettings& s) { EXPECT_EQ(s.recent_jobs.size(), 10u); }},
      {R"({"gopro_aces_dctl_dirs": []})",
       [](const AppSettings& s) { EXPECT_EQ(s.gopro_aces_dctl_dirs, std::vector<std::string>{kDctl}); }},
      {R"({"workflows": [{"name": "W", "steps": ["MatchTimelineResolution", "Bogus", "Unknown",
           {"CreateTimelinesFromCurrentBin": null}, "inheritprojectcolorsettings"], "extra": 1}]})",
       [](const AppSettings& s) {
         // Step names must match exactly, so Bogus, Unknown and the lower-case spelling are
         // dropped. A step written as an object whose value is null is accepted, and the
         // workflow's unknown extra key is ignored.
         ASSERT_EQ(s.workflows.size(), 1u);
         EXPECT_EQ(s.workflows[0], (WorkflowDef{"W", {WorkflowStep::MatchTimelineResolution,
                                                      WorkflowStep::CreateTimelinesFromCurrentBin}}));
       }},
      {R"({"workflows": [["Pair", ["InheritProjectColorSettings"]], {}, []]})",
       [](const AppSettings& s) {
         // A workflow may also be an array holding a name and then its steps. An empty object or
         // an empty array gives a workflow with an empty name and no steps; it is not dropped.
         EXPECT_EQ(s.workflows, (std::vector<WorkflowDef>{{"Pair", {WorkflowStep::InheritProjectColorSettings}},
                                                          {"", {}}, {"", {}}}));
       }},
      {R"({"unknown_key": {"deep": [1, 2, null]}, "show_bypass_reminder": true})",
       [](const AppSettings& s) { EXPECT_TRUE(s.show_bypass_reminder); }},
      {R"(["_a", "_b", "both"])",
       [](const AppSettings& s) {
         // A top-level array is read by position, so its three strings fill the first three fields
         // in the written key order. The fields it does not reach take the same values as in an
         // empty object.
         EXPECT_EQ(s.export_suffix, "_a");
         EXPECT_EQ(s.timeline_suffix, "_b");
         EXPECT_EQ(s.still_source, "both");
         EXPECT_FALSE(s.show_bypass_reminder);
         EXPECT_TRUE(s.show_auto_organise_bins);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    c.check(load_text(c.json));
  }
}

// A file that is torn, empty, binary or hand-edited with wrong types gives every default.
TEST_F(SettingsFile, AnUnusableFileGivesEveryDefault) {
  const std::string full = format_app_settings(default_app_settings());
  // Each case is rejected as a whole; none is partly read. The cases are empty or blank text, half
  // of a valid file, binary bytes, a leading byte-order mark, null or wrongly typed values,
  // duplicate keys, a step object with a non-null value or with two keys, a workflow array with a
  // third item, trailing text or a second object, a trailing comma, invalid UTF-8, a top-level
  // array longer than the settings, and bare scalars.
  const std::string cases[] = {
      "",
      "   ",
      full.substr(0, full.size() / 2),
      std::string("\x89PNG\r\n\x1a\n\0\0\0", 11),
      "\xEF\xBB\xBF{}",
      R"({"recent_jobs": null})",
      R"({"show_bypass_reminder": "yes"})",
      R"({"show_bypass_reminder": 1})",
      R"({"export_suffix": 5})",
      R"({"recent_jobs": ["a", 3]})",
      R"({"export_suffix": "a", "export_suffix": "b"})",
      R"({"workflows": [{"name": "x", "name": "y"}]})",
      R"({"workflows": [{"steps": [5]}]})",
      R"({"workflows": [{"steps": [{"MatchTimelineResolution": 1}]}]})",
      R"({"workflows": [{"steps": [{"A": null, "B": null}]}]})",
      R"({"workflows": [["x", [], "extra"]]})",
      R"({"workflows": [null]})",
      R"({} x)",
      R"({}{})",
      R"({"export_suffix": "_a",})",
      "{\"export_suffix\": \"\xC3\x28\"}",
      "[\"a\",\"b\",\"c\",\"d\",[],true,false,[],[],\"e\",true,[],\"extra\"]",
      "42",
      "null",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(load_text(text), default_app_settings());
  }
}

TEST_F(SettingsFile, DefaultsAreWrittenAsThisExactText) {
  // The key order, two-space indentation, one array item per line, [] for empty arrays and the
  // lack of a final newline are all fixed, so any change to the writer fails here.
  const std::string golden = R"({
  "export_suffix": "_perceptual",
  "timeline_suffix": "_graded",
  "still_source": "first",
  "still_capture_backend": "grab_all_stills",
  "recent_jobs": [],
  "show_bypass_reminder": true,
  "use_resolve_interlaced_timeline_handling": false,
  "workflows": [],
  "video_output_resolutions": [
    "1920x1080",
    "3840x2160"
  ],
  "resolve_sdi_link_mode": "single",
  "show_auto_organise_bins": true,
  "gopro_aces_dctl_dirs": [
    "/home/u/Library/Application Support/Blackmagic Design/DaVinci Resolve/LUT/DCTL"
  ]
})";
  ASSERT_TRUE(save_app_settings(default_app_settings()).ok());
  EXPECT_EQ(test::read_file(file()), golden);
}

TEST_F(SettingsFile, WorkflowsAndEscapesAreWrittenAndReadBack) {
  AppSettings s = default_app_settings();
  // The suffix holds a quote, a backslash, a newline and a control byte to test escaping, and it
  // ends in a non-ASCII UTF-8 character.
  s.export_suffix = "_\"q\" \\ \n\x01 \xC3\xA9";
  s.workflows = {{"Prep", {WorkflowStep::CreateTimelinesFromCurrentBin, WorkflowStep::InheritProjectColorSettings}}};
  s.recent_jobs = {"/jobs/a.corvanevelmora"};
  const std::string text = format_app_settings(s);
  EXPECT_NE(text.find(R"("export_suffix": "_\"q\" \\ \n\u0001 )" "\xC3\xA9\""), std::string::npos) << text;
  EXPECT_NE(text.find(R"(  "workflows": [
    {
      "name": "Prep",
      "steps": [
        "CreateTimelinesFromCurrentBin",
        "InheritProjectColorSettings"
      ]
    }
  ],)"),
            std::string::npos)
      << text;
  ASSERT_TRUE(save_app_settings(s).ok());
  // Loading what was saved must give back equal settings, including the escaped suffix and the
  // workflow steps.
  EXPECT_EQ(load_app_settings(), s);
}

TEST_F(SettingsFile, AnUnknownStepIsGoneAfterTheNextSave) {
  // The unknown step is dropped while loading, so the settings in memory no longer hold it and the
  // save cannot write it back.
  AppSettings s = load_text(R"({"workflows": [{"name": "W", "steps": ["MatchTimelineResolution", "Bogus"]}]})");
  ASSERT_TRUE(save_app_settings(s).ok());
  EXPECT_EQ(test::read_file(file()).find("Bogus"), std::string::npos);
  EXPECT_EQ(load_app_settings().workflows[0].steps, std::vector<WorkflowStep>{WorkflowStep::MatchTimelineResolution});
}

TEST_F(SettingsFile, ASaveReplacesATornFileWithAWholeOne) {
  // A file cut off in the middle of a key counts as unusable, so even the export suffix written
  // before the cut is not kept.
  dir_.write("Corvane_Velmora/settings.json", "{\"export_suffix\": \"_x\", \"recent_j");
  AppSettings s = load_app_settings();
  ASSERT_EQ(s, default_app_settings());
  s.recent_jobs = {"/a"};
  ASSERT_TRUE(save_app_settings(s).ok());
  // The save writes exactly the formatted text in place of the torn content.
  EXPECT_EQ(test::read_file(file()), format_app_settings(s));
  EXPECT_EQ(load_app_settings(), s);
  // Counting the folder's entries checks that settings.json is the only file left after the save.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(file().parent_path())) ++entries;
  EXPECT_EQ(entries, 1);  // no temporary file left behind
}

TEST_F(SettingsFile, WithoutHomeThereIsNoDefaultDctlFolder) {
  // With HOME unset there is nothing to build the default DCTL folder from. The default list is
  // therefore empty, and an empty list in the file stays empty.
  env_unset("HOME");
  EXPECT_TRUE(default_app_settings().gopro_aces_dctl_dirs.empty());
  EXPECT_TRUE(load_text(R"({"gopro_aces_dctl_dirs": []})").gopro_aces_dctl_dirs.empty());
}

TEST(SettingsFolder, FollowsAppDataThenXdgThenHome) {
  struct Case {
    std::optional<std::string> appdata, xdg, home;
    std::optional<std::string> expected;
  };
  // Cases run in order. A non-empty APPDATA wins, and an empty APPDATA falls through to
  // XDG_CONFIG_HOME. A relative XDG_CONFIG_HOME is passed over in favour of HOME/.config, and with
  // none of the three set there is no folder.
  const Case cases[] = {
      {"/r/AppData", "/x", "/h", "/r/AppData/Corvane_Velmora"},
      {"", "/x", "/h", "/x/Corvane_Velmora"},
      {std::nullopt, "relative", "/h", "/h/.config/Corvane_Velmora"},
      {std::nullopt, std::nullopt, "/h", "/h/.config/Corvane_Velmora"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  auto set = [](const char* name, const std::optional<std::string>& value) {
    if (value) env_set(name, *value);
    else env_unset(name);
  };
  for (const Case& c : cases) {
    set("APPDATA", c.appdata);
    set("XDG_CONFIG_HOME", c.xdg);
    set("HOME", c.home);
    const auto dir = app_data_dir();
    EXPECT_EQ(dir ? std::optional(dir->string()) : std::nullopt, c.expected);
  }
  // No folder: loading gives the defaults and saving names the reason.
  EXPECT_EQ(load_app_settings(), default_app_settings());
  auto saved = save_app_settings(default_app_settings());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().full(), "No config dir");
}

TEST(SettingsWords, ParseRules) {
  // Still-source words ignore case but not surrounding spaces, so " both" falls back to
  // FirstFrame, as the empty word does.
  EXPECT_EQ(parse_still_source("BOTH"), StillSource::Both);
  EXPECT_EQ(parse_still_source(" both"), StillSource::FirstFrame);
  EXPECT_EQ(parse_still_source("Middle"), StillSource::MiddleFrame);
  EXPECT_EQ(parse_still_source(""), StillSource::FirstFrame);
  // The backend and link-mode parsers trim spaces and ignore case. The link mode also accepts
  // "Dual_Link" and "quad link", and any unknown word gives GrabAllStills or Single.
  EXPECT_EQ(parse_thumbnail_method("  Thumbnail_API "), StillCaptureBackend::ThumbnailApiExperimental);
  EXPECT_EQ(parse_thumbnail_method("GetCurrentClipThumbnailImage"), StillCaptureBackend::ThumbnailApiExperimental);
  EXPECT_EQ(parse_thumbnail_method("thumbnails"), StillCaptureBackend::GrabAllStills);
  EXPECT_EQ(parse_sdi_link_mode("  Dual_Link "), SdiLinkMode::Dual);
  EXPECT_EQ(parse_sdi_link_mode("quad link"), SdiLinkMode::Quad);
  EXPECT_EQ(parse_sdi_link_mode("QUAD"), SdiLinkMode::Quad);
  EXPECT_EQ(parse_sdi_link_mode("triple"), SdiLinkMode::Single);
  EXPECT_EQ(parse_sdi_link_mode(""), SdiLinkMode::Single);
  // Each enum value, written as its word, must parse back to itself, so the word functions and the
  // parsers stay in step.
  for (StillSource v : {StillSource::FirstFrame, StillSource::MiddleFrame, StillSource::Both})
    EXPECT_EQ(parse_still_source(still_source_word(v)), v);
  for (SdiLinkMode v : {SdiLinkMode::Single, SdiLinkMode::Dual, SdiLinkMode::Quad})
    EXPECT_EQ(parse_sdi_link_mode(sdi_link_mode_word(v)), v);
  for (StillCaptureBackend v : {StillCaptureBackend::GrabAllStills, StillCaptureBackend::ThumbnailApiExperimental})
    EXPECT_EQ(parse_thumbnail_method(still_capture_backend_word(v)), v);
}

TEST(RecentJobs, NewestFirstWithoutDuplicatesAtMostEight) {
  std::vector<std::string> recent;
  // Pushing nine paths into a list capped at eight keeps the newest first and drops /j/1, the
  // oldest.
  for (int i = 1; i <= 9; ++i) push_recent_job_path(recent, "/j/" + std::to_string(i));
  EXPECT_EQ(recent, (std::vector<std::string>{"/j/9", "/j/8", "/j/7", "/j/6", "/j/5", "/j/4", "/j/3", "/j/2"}));
  // Pushing a path that is already present moves it to the front without adding a copy, so the
  // length stays eight.
  push_recent_job_path(recent, "/j/5");
  EXPECT_EQ(recent, (std::vector<std::string>{"/j/5", "/j/9", "/j/8", "/j/7", "/j/6", "/j/4", "/j/3", "/j/2"}));
  // An empty path is ignored.
  push_recent_job_path(recent, "");
  EXPECT_EQ(recent.front(), "/j/5");
  push_recent_job_path(recent, "/J/5");  // case matters
  EXPECT_EQ(recent[0], "/J/5");
  EXPECT_EQ(recent[1], "/j/5");
  // Forgetting removes only an exact-case match, and forgetting an absent path changes nothing,
  // which leaves seven entries.
  forget_recent_job_path(recent, "/j/5");
  forget_recent_job_path(recent, "/not/there");
  EXPECT_EQ(recent, (std::vector<std::string>{"/J/5", "/j/9", "/j/8", "/j/7", "/j/6", "/j/4", "/j/3"}));
}

}  // namespace
}  // namespace corvane
