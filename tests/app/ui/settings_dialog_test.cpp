/*
 * Tests the settings dialog in two parts. The first part calls the list helpers directly: toggling
 * resolutions and workflow steps, adding workflows, and the SDI link labels. The second part draws
 * the whole dialog through the dialog dispatcher in an ImGui harness, with APPDATA pointing into a
 * fresh temp folder. In the fixture, settle draws three frames, press activates a widget by its ID
 * inside the "Settings" window and then draws two more frames, and texts logs one direct draw of
 * the dialog. The tests cover four behaviours: edits take effect at once, Cancel restores earlier
 * values, the close button keeps edits without writing, and Save tidies values, writes the file
 * and sends the SDI link mode to Resolve.
 */
#include "app/ui/dialogs/settings_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/app_settings.h"
#include "app/ui/dialogs/dialogs.h"
#include "support/test_support.h"
#include "ui_fixtures.h"
#include "util/env.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::ImGuiHarness;
using test::UiFixture;

// Ticking a resolution appends it only if it is absent, and unticking removes every copy of it.
// Entries the dialog does not offer, such as "999x1", stay where they are; in the third case both
// copies of "1920x1080" go and only "999x1" is left.
TEST(SettingsLists, ResolutionToggles) {
  const struct {
    std::vector<std::string> before;
    std::vector<std::pair<const char*, bool>> toggles;
    std::vector<std::string> after;
  } cases[] = {
      {{"1920x1080"}, {{"3840x2160", true}, {"1280x720", true}}, {"1920x1080", "3840x2160", "1280x720"}},
      {{"1920x1080"}, {{"1920x1080", true}}, {"1920x1080"}},
      {{"1920x1080", "999x1", "1920x1080"}, {{"1920x1080", false}}, {"999x1"}},
      {{"999x1", "3840x2160"}, {{"3840x2160", false}, {"1280x720", true}}, {"999x1", "1280x720"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> list = c.before;
    // Toggles are applied in order, so the result depends on their sequence as well as on their
    // values.
    for (const auto& [text, ticked] : c.toggles) toggle_resolution(list, text, ticked);
    EXPECT_EQ(list, c.after);
  }
}

// Ticking appends a step once, and ticking it again adds no duplicate.
TEST(SettingsLists, StepTogglesKeepTheOrderOfTicking) {
  using S = WorkflowStep;
  std::vector<S> steps;
  toggle_workflow_step(steps, S::InheritProjectColorSettings, true);
  toggle_workflow_step(steps, S::CreateTimelinesFromCurrentBin, true);
  toggle_workflow_step(steps, S::InheritProjectColorSettings, true);
  EXPECT_EQ(steps, (std::vector<S>{S::InheritProjectColorSettings, S::CreateTimelinesFromCurrentBin}));
  // A duplicate is pushed by hand to show that unticking removes every copy of the step, not just
  // the first.
  steps.push_back(S::InheritProjectColorSettings);
  toggle_workflow_step(steps, S::InheritProjectColorSettings, false);
  EXPECT_EQ(steps, std::vector<S>{S::CreateTimelinesFromCurrentBin});
}

// The new name is "Workflow N", where N is the list length after adding. A list of three gets
// "Workflow 4" even though one already has that name, so names can repeat.
TEST(SettingsLists, AddedWorkflowsCountFromTheListLength) {
  std::vector<WorkflowDef> workflows;
  add_workflow(workflows);
  EXPECT_EQ(workflows.back(), (WorkflowDef{"Workflow 1", {}}));
  workflows = {{"Workflow 4", {}}, {"b", {}}, {"", {}}};
  add_workflow(workflows);
  EXPECT_EQ(workflows.back().name, "Workflow 4");
  EXPECT_EQ(workflows.size(), 4u);
}

TEST(SettingsLists, SdiLinkLabels) {
  EXPECT_STREQ(sdi_link_mode_label(SdiLinkMode::Single), "Single link");
  EXPECT_STREQ(sdi_link_mode_label(SdiLinkMode::Dual), "Dual link");
  EXPECT_STREQ(sdi_link_mode_label(SdiLinkMode::Quad), "Quad link");
}

// The dialog in a fresh application-data folder, drawn by the dispatcher.
struct SettingsDialogTest : ::testing::Test {
  test::TempDir dir;
  // Where the tests expect the dialog to save, under the temp APPDATA folder.
  fs::path file = dir.path() / "Corvane_Velmora" / "settings.json";
  UiFixture f;
  App app;

  // The environment is set before new_app runs, so the App is built with APPDATA already inside
  // the temp folder. The dialog starts open.
  SettingsDialogTest() {
    env_set("APPDATA", dir.path().string());
    env_set("HOME", "/home/u");
    app = new_app();
    app.settings_dialog_open = true;
  }
  // Only APPDATA is unset; HOME keeps the test value.
  ~SettingsDialogTest() override { env_unset("APPDATA"); }

  // Each frame goes through the dispatcher, which is what opens or closes the dialog from
  // settings_dialog_open.
  std::function<void()> drawer() {
    return [this] { show_dialogs(app, f.ui); };
  }
  void settle() { f.harness.frames(3, drawer()); }
  // The two extra frames let a press be drawn and its effect reach the App before the test checks
  // it.
  void press(const char* label) {
    f.harness.press(ImGuiHarness::id_in("Settings", label));
    f.harness.frames(2, drawer());
  }
  // The card index adds an ID level, so that "Delete" or a step label in one card is told apart
  // from the same label in another card.
  void press_in_card(int card, const char* label) {
    f.harness.press(ImGuiHarness::id_in("Settings", card, label));
    f.harness.frames(2, drawer());
  }
  // Draws the dialog body once inside its own window and logs its text. The local close flag is
  // thrown away, so this read never closes the dialog.
  std::string texts() {
    std::string text;
    f.harness.frame([&] {
      bool close = false;
      ImGui::Begin("Settings body");
      text = ImGuiHarness::logged([&] { show_settings_dialog(app, f.ui, close); });
      ImGui::End();
    });
    return text;
  }
};

TEST_F(SettingsDialogTest, TypedSuffixIsLiveCancelRestoresAndCloseKeepsItUnwritten) {
  settle();
  ASSERT_TRUE(ImGuiHarness::window_shown("Settings"));
  // Keyboard activation puts the navigation on the field, which tells where to click it.
  f.harness.press(ImGuiHarness::id_in("Settings", "##settings_export_suffix"));
  f.harness.frames(2, drawer());
  ImGuiWindow* window = ImGui::FindWindowByName("Settings");
  // NavRectRel is relative to the start of the window's content, so CursorStartPos is added to get
  // screen coordinates.
  const ImRect field = window->NavRectRel[0];  // from the start of the window's content
  const ImVec2 origin = window->DC.CursorStartPos;
  // The click lands 4 px inside the field's right edge, putting the caret after the existing text,
  // so typing "_v2" appends to "_perceptual".
  f.harness.click(ImVec2(origin.x + field.Max.x - 4.0f, origin.y + field.GetCenter().y), 0, drawer());
  f.harness.type("_v2", drawer());
  EXPECT_EQ(app.export_suffix, "_perceptual_v2");
  press("Cancel");
  EXPECT_EQ(app.export_suffix, "_perceptual");
  EXPECT_FALSE(app.settings_dialog_open);
  EXPECT_FALSE(fs::exists(file));

  // The title bar's close button: the edit stays in effect, nothing is written.
  app.settings_dialog_open = true;
  app.export_suffix = "_typed";
  settle();
  // "#CLOSE" is the ID of ImGui's title-bar close button inside the window.
  press("#CLOSE");
  EXPECT_FALSE(app.settings_dialog_open);
  EXPECT_EQ(app.export_suffix, "_typed");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(f.recorded.calls.empty());
}

// Save trims both suffixes and replaces a blank timeline suffix with "_graded". It replaces an
// empty resolution list with 1920x1080 and 3840x2160. It splits the folder text by lines, trims
// each line and drops the blank ones, and sends the SDI mode to Resolve.
TEST_F(SettingsDialogTest, SaveTidiesWritesTheFileAndSendsTheSdiLinkMode) {
  settle();
  app.export_suffix = "  _p2 ";
  app.timeline_suffix = "   ";
  app.gopro_aces_dctl_dirs_text = " /dctl a \n\n/dctl b";
  // Both resolutions start ticked, so these two presses leave the list empty and the hint appears.
  press("1920x1080");
  press("3840x2160");
  EXPECT_TRUE(app.video_output_resolutions.empty());
  EXPECT_NE(texts().find("Select at least one resolution to enable output sizing"), std::string::npos);
  app.resolve_sdi_link_mode = SdiLinkMode::Quad;
  f.recorded.sdi_answer = true;
  press("Save");
  EXPECT_FALSE(app.settings_dialog_open);
  // Quad mode is sent as the number 2, and sdi_answer set to true yields "SDI link applied".
  EXPECT_EQ(f.recorded.calls, std::vector<std::string>{"set_sdi_link 2"});
  EXPECT_EQ(app.status, "Settings saved; SDI link applied");
  EXPECT_EQ(app.export_suffix, "_p2");
  EXPECT_EQ(app.timeline_suffix, "_graded");
  EXPECT_EQ(app.video_output_resolutions, (std::vector<std::string>{"1920x1080", "3840x2160"}));
  EXPECT_EQ(app.gopro_aces_dctl_dirs, (std::vector<std::string>{"/dctl a", "/dctl b"}));
  // Only the parsed list is tidied; the text box keeps what was typed.
  EXPECT_EQ(app.gopro_aces_dctl_dirs_text, " /dctl a \n\n/dctl b");  // as typed until reloaded

  ASSERT_TRUE(fs::exists(file));
  const AppSettings stored = load_app_settings();
  EXPECT_EQ(stored.export_suffix, "_p2");
  EXPECT_EQ(stored.timeline_suffix, "_graded");
  EXPECT_EQ(stored.resolve_sdi_link_mode, "quad");
  EXPECT_EQ(stored.gopro_aces_dctl_dirs, app.gopro_aces_dctl_dirs);

  // Cancel after a later edit reads the saved file back, the folder text included.
  app.settings_dialog_open = true;
  app.export_suffix = "_other";
  // recent_jobs is set here to show that Cancel does not reset it.
  app.recent_jobs = {"/jobs/kept.corvanevelmora"};
  settle();
  press("Cancel");
  EXPECT_EQ(app.export_suffix, "_p2");
  // After Cancel the text is rebuilt from the saved list, one folder per line.
  EXPECT_EQ(app.gopro_aces_dctl_dirs_text, "/dctl a\n/dctl b");
  EXPECT_EQ(app.recent_jobs, std::vector<std::string>{"/jobs/kept.corvanevelmora"});
}

// Each case reopens the dialog. An answer of false and an error each give their own status, and
// the dialog still closes after saving.
TEST_F(SettingsDialogTest, SdiOutcomesReachTheStatusLine) {
  const struct {
    Result<bool> answer;
    const char* status;
  } cases[] = {
      {false, "Settings saved; SDI link setting not available in current Resolve setup"},
      {Error("Resolve is not running"), "Settings saved; SDI link will apply on next import"},
  };
  for (const auto& c : cases) {
    app.settings_dialog_open = true;
    f.recorded.sdi_answer = c.answer;
    settle();
    press("Save");
    EXPECT_EQ(app.status, c.status);
    EXPECT_FALSE(app.settings_dialog_open);
  }
}

// An application-data folder that cannot be written (as root a mode bit would not stop the
// write, so the file's place is taken by a folder): the failure is said, the dialog closes and
// the tidied values stay in effect.
TEST_F(SettingsDialogTest, UnwritableFolderSaysSaveSettingsFailed) {
  // A folder takes the settings file's place, so the write fails even when running as root.
  fs::create_directories(file / "in the way");
  settle();
  app.export_suffix = " _kept ";
  press("Save");
  EXPECT_TRUE(app.status.starts_with("Save settings failed: ")) << app.status;
  EXPECT_GT(app.status.size(), std::string("Save settings failed: ").size());
  EXPECT_FALSE(app.settings_dialog_open);
  EXPECT_EQ(app.export_suffix, "_kept");
  EXPECT_TRUE(f.recorded.calls.empty());  // nothing is sent to Resolve
  // The folder holds only the obstructing entry, so a failed save leaves no stray file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

// Toggles and the still-source choice apply at once, with the dialog still open and nothing saved.
TEST_F(SettingsDialogTest, FlagsAndStillSourceChangeAtOnce) {
  settle();
  press("Show Auto-organise bins in Utilities menu");
  EXPECT_FALSE(app.show_auto_organise_bins);
  press("Use Resolve interlaced timeline handling");
  EXPECT_TRUE(app.use_resolve_interlaced_timeline_handling);
  press("Both (first + middle)");
  EXPECT_EQ(app.still_source, StillSource::Both);
  EXPECT_TRUE(app.settings_dialog_open);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(SettingsDialogTest, WorkflowCards) {
  settle();
  EXPECT_NE(texts().find("No custom workflows"), std::string::npos);
  // Three adds give "Workflow 1" to "Workflow 3", since each name counts from the list length.
  press("Add workflow");
  press("Add workflow");
  press("Add workflow");
  ASSERT_EQ(app.workflows.size(), 3u);
  EXPECT_EQ(app.workflows[2].name, "Workflow 3");
  EXPECT_EQ(texts().find("No custom workflows"), std::string::npos);

  press_in_card(0, "Inherit project color settings");
  press_in_card(0, "Create timelines from current bin");
  using S = WorkflowStep;
  EXPECT_EQ(app.workflows[0].steps, (std::vector<S>{S::InheritProjectColorSettings, S::CreateTimelinesFromCurrentBin}));
  EXPECT_TRUE(app.workflows[1].steps.empty());

  // Deleting card 1 removes "Workflow 2", and the remaining workflows keep their names without
  // being renumbered.
  press_in_card(1, "Delete");
  ASSERT_EQ(app.workflows.size(), 2u);
  EXPECT_EQ(app.workflows[0].name, "Workflow 1");
  EXPECT_EQ(app.workflows[1].name, "Workflow 3");
}

// At the program's window size the dialog, with its defaults, lies inside the window.
TEST_F(SettingsDialogTest, FitsTheProgramWindow) {
  // The display is set to the program's window size before the first frame.
  ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
  settle();
  const ImRect rect = ImGuiHarness::window_rect("Settings");
  EXPECT_GE(rect.Min.x, 0.0f);
  EXPECT_GE(rect.Min.y, 0.0f);
  EXPECT_LE(rect.Max.x, 1280.0f);
  EXPECT_LE(rect.Max.y, 720.0f);
  ImGuiWindow* window = ImGui::FindWindowByName("Settings");
  ASSERT_NE(window, nullptr);
  // No vertical scrollbar means the dialog's contents fit without scrolling.
  EXPECT_FALSE(window->ScrollbarY);
}

}  // namespace
}  // namespace corvane
