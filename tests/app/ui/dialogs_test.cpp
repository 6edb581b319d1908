/*
 * Tests the dialogs drawn by show_dialogs and their single-dialog helpers through an ImGui harness
 * that draws frames, clicks buttons by window-qualified id and records the calls the fake actions
 * receive. Each fixture test sets flags on a fresh App, draws two frames so the dialogs are up,
 * then presses buttons and checks App fields, recorded calls and repaint counts. The plain tests
 * cover pure text helpers and the program's command dispatcher.
 */
#include "app/ui/dialogs/dialogs.h"

#include <gtest/gtest.h>

#include "app/ui/keys.h"
#include "ui_fixtures.h"

namespace corvane {
namespace {

using test::ImGuiHarness;
using test::UiFixture;

// A fresh UiFixture and App per test; the fixture owns the harness, the ui handle, the fake window
// and the call recorder used below.
struct DialogsTest : ::testing::Test {
  UiFixture f;
  App app;

  std::function<void()> drawer() {
    return [this] { show_dialogs(app, f.ui); };
  }
  // Draws two frames so that every dialog whose flag is set has been drawn and can be found or
  // pressed.
  void settle() { f.harness.frames(2, drawer()); }
  // The texts of the Import dialog's body, drawn in a window of its own.
  std::string import_texts() {
    std::string text;
    // The body is drawn in a plain window rather than the popup, so the logged text holds only
    // that body; confirmed is discarded.
    f.harness.frame([&] {
      bool confirmed = false;
      ImGui::Begin("Import body");
      text = ImGuiHarness::logged([&] { import_dialog(app, f.ui, confirmed); });
      ImGui::End();
    });
    return text;
  }
  // Two frames after the click let the press be handled and its effects reach the next draw.
  void press(const char* window, const char* label) {
    f.harness.press(ImGuiHarness::id_in(window, label));
    f.harness.frames(2, drawer());
  }
};

TEST_F(DialogsTest, ReminderOkWithDoNotShowAgainSavesAndGrabs) {
  app.reminder_dialog_open = true;
  app.reminder_still_source = StillSource::Both;
  settle();
  EXPECT_TRUE(ImGuiHarness::window_shown("Reminder"));
  press("Reminder", "Do not show again");
  EXPECT_TRUE(app.reminder_do_not_show_again);
  press("Reminder", "OK");
  // OK first records the checkbox choice, then starts the grab that was waiting on the reminder.
  EXPECT_EQ(f.recorded.calls, (std::vector<std::string>{"disable_bypass_reminder", "start_resolve_pipeline 2"}));
  EXPECT_FALSE(app.reminder_dialog_open);
  // Closing resets all three reminder fields, so the pending still source no longer holds a value.
  EXPECT_FALSE(app.reminder_do_not_show_again);
  EXPECT_FALSE(app.reminder_still_source);
}

// With no pending still source, OK makes no action call.
TEST_F(DialogsTest, ReminderOkWithoutPendingGrabOnlyCloses) {
  app.reminder_dialog_open = true;
  settle();
  press("Reminder", "OK");
  EXPECT_TRUE(f.recorded.calls.empty());
  EXPECT_FALSE(app.reminder_dialog_open);
}

TEST_F(DialogsTest, OpenDialogsAskForRedrawsAndEscapeClosesNone) {
  app.reminder_dialog_open = true;
  app.no_stills_dialog_open = true;
  app.resolve_not_open_dialog_open = true;
  app.import_dialog_open = true;
  settle();
  // Four dialogs open over two frames give 6 repaints, so exactly one of the four asks for none.
  EXPECT_EQ(f.window.repaints, 6);  // three of the four, each frame
  // Escape is pressed with the dialogs drawn, and every one of them stays open.
  f.harness.press_key(keys::Escape, {}, drawer());
  for (const char* title : {"Reminder", "No stills found", "Resolve not Open", "Import"})
    EXPECT_TRUE(ImGuiHarness::window_shown(title)) << title;
}

TEST_F(DialogsTest, NoStillsText) {
  EXPECT_EQ(no_stills_text(std::string("Cut A")),
            "No stills are available for 'Cut A'. Grab stills now?\n\nBefore grabbing stills for 'Cut A', make sure "
            "all items are on a single track and grades are bypassed for best results.");
  // Without a timeline name, both sentences fall back to 'this timeline'.
  const std::string none = no_stills_text(std::nullopt);
  EXPECT_NE(none.find("available for 'this timeline'"), std::string::npos);
  EXPECT_NE(none.find("stills for 'this timeline'"), std::string::npos);
}

TEST_F(DialogsTest, NotNowRemembersTheAnsweredTimeline) {
  app.no_stills_dialog_open = true;
  app.no_stills_timeline = "A";
  settle();
  press("No stills found", "Not now");
  EXPECT_FALSE(app.no_stills_dialog_open);
  // Not now stores the answered timeline in no_stills_prompted_for and keeps no_stills_timeline as
  // it was.
  EXPECT_EQ(app.no_stills_prompted_for, "A");
  EXPECT_EQ(app.no_stills_timeline, "A");
  EXPECT_TRUE(f.recorded.calls.empty());
}

TEST_F(DialogsTest, GrabStillsFromNoStillsOpensTheReminderFromTheNextFrame) {
  app.no_stills_dialog_open = true;
  app.show_bypass_reminder = true;
  app.reminder_do_not_show_again = true;
  app.still_source = StillSource::MiddleFrame;
  settle();
  f.harness.press(ImGuiHarness::id_in("No stills found", "Grab stills"));
  // Only one frame follows the press, so the in-between state can be checked.
  f.harness.frame(drawer());
  EXPECT_FALSE(app.no_stills_dialog_open);
  EXPECT_TRUE(app.reminder_dialog_open);
  // Opening the reminder clears a do-not-show-again choice left over from before and copies
  // app.still_source as the pending source.
  EXPECT_FALSE(app.reminder_do_not_show_again);
  EXPECT_EQ(app.reminder_still_source, StillSource::MiddleFrame);
  EXPECT_FALSE(ImGuiHarness::window_shown("Reminder"));  // opened by a later dialog in the order
  f.harness.frame(drawer());
  EXPECT_TRUE(ImGuiHarness::window_shown("Reminder"));
  // Nothing is grabbed yet; the grab waits for the reminder's OK.
  EXPECT_TRUE(f.recorded.calls.empty());
}

TEST_F(DialogsTest, GrabStillsFromNoStillsWithoutTheReminderGrabs) {
  app.no_stills_dialog_open = true;
  app.show_bypass_reminder = false;
  settle();
  press("No stills found", "Grab stills");
  // With the reminder turned off, Grab stills starts the pipeline at once.
  EXPECT_EQ(f.recorded.calls, std::vector<std::string>{"start_resolve_pipeline 0"});
}

TEST_F(DialogsTest, ResolveNotOpenClosesOnlyOnASuccessfulRefresh) {
  app.resolve_not_open_dialog_open = true;
  app.status = "before";
  settle();
  press("Resolve not Open", "Refresh");
  // The recorder's default reload answer is a failed refresh, which leaves the dialog open and the
  // status untouched.
  EXPECT_TRUE(app.resolve_not_open_dialog_open);
  EXPECT_EQ(app.status, "before");
  // A reload answer with a count makes the refresh succeed, which closes the dialog.
  f.recorded.reload_answer = std::size_t{2};
  press("Resolve not Open", "Refresh");
  EXPECT_FALSE(app.resolve_not_open_dialog_open);
  app.resolve_not_open_dialog_open = true;
  settle();
  // Close shuts the dialog without a refresh.
  press("Resolve not Open", "Close");
  EXPECT_FALSE(app.resolve_not_open_dialog_open);
}

TEST(ImportDialog, FileLabel) {
  // A missing path and a path ending in a slash both show as not selected; otherwise the last path
  // component is shown.
  EXPECT_EQ(import_file_label(std::nullopt), "Not selected");
  EXPECT_EQ(import_file_label(std::string("/cuts/Reel 1.edl")), "Reel 1.edl");
  EXPECT_EQ(import_file_label(std::string("/cuts/")), "Not selected");
  // An invalid UTF-8 byte in the name becomes the replacement character U+FFFD.
  EXPECT_EQ(import_file_label(std::string("/cuts/bad\xff.edl")), "bad\xef\xbf\xbd.edl");
}

TEST_F(DialogsTest, ImportBrowseThenImport) {
  app.import_dialog_open = true;
  settle();
  EXPECT_NE(import_texts().find("Not selected"), std::string::npos);
  // The button is disabled without a file, so the click makes no call.
  press("Import", "Import EDL");  // disabled without a file
  EXPECT_TRUE(f.recorded.calls.empty());

  // The queued answer is what the Browse file dialog returns.
  f.window.dialog_answers.push_back(std::string("/cuts/a.edl"));
  press("Import", "Browse");
  ASSERT_EQ(f.window.open_filters.size(), 1u);
  EXPECT_EQ(f.window.open_filters[0].name, "EDL");
  EXPECT_EQ(f.window.open_filters[0].extensions, std::vector<std::string>{"edl"});
  EXPECT_EQ(app.import_edl_path, "/cuts/a.edl");
  // No answer is queued now, so Browse behaves as cancelled and the earlier choice stays.
  press("Import", "Browse");  // cancelled: the choice stays
  EXPECT_EQ(app.import_edl_path, "/cuts/a.edl");
  EXPECT_NE(import_texts().find("a.edl"), std::string::npos);

  f.recorded.import_answer = Error("EDL import error: open EDL: no such file");
  press("Import", "Import EDL");
  // A failed import leaves the dialog open and shows the error in status.
  EXPECT_TRUE(app.import_dialog_open);
  EXPECT_EQ(app.status, "EDL import error: open EDL: no such file");

  f.recorded.import_answer = Result<void>();
  // The status is set beforehand and checked afterwards to be unchanged, so a successful import
  // does not rewrite it here.
  app.status = "Imported EDL:\n/cuts/a.edl";
  press("Import", "Import EDL");
  EXPECT_FALSE(app.import_dialog_open);
  EXPECT_EQ(app.status, "Imported EDL:\n/cuts/a.edl");
  // Both the failed and the successful press called the import action.
  EXPECT_EQ(std::count(f.recorded.calls.begin(), f.recorded.calls.end(), "import_edl_file /cuts/a.edl"), 2);
}

TEST_F(DialogsTest, ImportCancelCloses) {
  app.import_dialog_open = true;
  settle();
  press("Import", "Cancel");
  EXPECT_FALSE(app.import_dialog_open);
}

TEST_F(DialogsTest, DeleteResolveGroupConfirmsWithTheNameAsWritten) {
  // The percent sign and the double hash check that the name is shown literally, not as a format
  // string or an ImGui id suffix.
  app.group_to_delete = "Night %s ##ext";
  settle();
  ASSERT_TRUE(ImGuiHarness::window_shown("Delete Resolve group?"));
  std::string text;
  f.harness.frame([&] {
    bool done = false;
    ImGui::Begin("Delete body");
    text = ImGuiHarness::logged([&] { delete_group_dialog(*app.group_to_delete, done, app, f.ui); });
    ImGui::End();
  });
  EXPECT_NE(text.find("Delete Resolve group 'Night %s ##ext' and remove it from all clips?"), std::string::npos);
  press("Delete Resolve group?", "Cancel");
  // Cancel clears group_to_delete without calling any action.
  EXPECT_FALSE(app.group_to_delete);
  EXPECT_TRUE(f.recorded.calls.empty());

  // "Delete" closes whatever Resolve answers; the action reports it.
  app.group_to_delete = "Night %s ##ext";
  settle();
  press("Delete Resolve group?", "Delete");
  EXPECT_FALSE(app.group_to_delete);
  EXPECT_EQ(f.recorded.calls, std::vector<std::string>{"delete_resolve_group Night %s ##ext"});
}

TEST_F(DialogsTest, DialogsOpenTogetherAreAllShownAndOnlySomeAskForRedraws) {
  app.settings_dialog_open = true;
  test::give_working_timeline(app, 3);
  app.assign_set_dialog = AssignSetState{{0}, {}, {}};
  app.group_to_delete = "G";
  app.import_dialog_open = true;
  settle();
  for (const char* title : {"Settings", "Assign to set", "Delete Resolve group?", "Import"})
    EXPECT_TRUE(ImGuiHarness::window_shown(title)) << title;
  // Of the four open dialogs only Assign to set asks for a repaint, once per frame.
  EXPECT_EQ(f.window.repaints, 2);  // Assign to set, each frame
  // Cancelling one dialog leaves the other three open.
  press("Delete Resolve group?", "Cancel");
  EXPECT_TRUE(app.settings_dialog_open);
  EXPECT_TRUE(app.assign_set_dialog);
  EXPECT_TRUE(app.import_dialog_open);
}

// The program's dispatcher until the actions' one is wired: the windows that need no action.
TEST(ProgramDispatch, OpensSettingsUpdatesAndAbout) {
  App app;
  app.update_state = make_update_window_state({{"http://127.0.0.1:9/feed.json"}, "key", "0.5.18"});
  test::FakeWindow window;
  MenuActions menu;
  menu.open_settings = true;
  menu.check_for_updates = true;
  menu.show_about = true;
  // The three menu flags together open Settings, About and the update window; Checking status and
  // check_rx show that a check has started, and none of them closes the window.
  default_action_calls().dispatch_command(app, window, menu);
  EXPECT_TRUE(app.settings_dialog_open);
  EXPECT_TRUE(app.about_state.about_open);
  EXPECT_TRUE(app.update_state.open);
  EXPECT_TRUE(app.update_state.user_requested);
  EXPECT_TRUE(std::holds_alternative<update_status::Checking>(app.update_state.status));
  EXPECT_TRUE(app.update_state.check_rx);
  EXPECT_FALSE(window.closed);
}

}  // namespace
}  // namespace corvane
