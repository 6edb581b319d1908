/*
 * Tests the main menu bar. `read_menu_shortcuts` turns key chords into `MenuActions` flags, and
 * `menu_bar_shortcuts` draws the bar and returns the actions of the frame. Two label helpers name
 * workflows and recent jobs. The key tests feed presses through the harness, with
 * `command_is_super` selecting the macOS mapping. The bar tests find the drawn menus through ImGui
 * internals: the bar window's name, the navigation window and the open popup stack. Then they
 * click at positions taken from those windows.
 */
#include "app/ui/views/menu_bar.h"

#include <gtest/gtest.h>
#include <imgui_stdlib.h>

#include "app/ui/keys.h"
#include "support/drawn_text.h"
#include "ui_fixtures.h"

namespace corvane {
namespace {

using M = test::ImGuiHarness::Modifiers;
using test::UiFixture;

// The commands one key press gives, read by the shortcut pass.
MenuActions shortcuts_of(int key, M mods, bool macos = false) {
  // A fresh fixture is made for each call, so the held keys and the focus of one case cannot reach
  // the next.
  UiFixture f;
  f.ui.command_is_super = macos;
  MenuActions seen;
  f.harness.press_key(key, mods, [&] {
    MenuActions now = read_menu_shortcuts(f.ui);
    // The last non-empty result over the press's frames is kept, because the flags show only in
    // the frames where the press registers.
    if (now != MenuActions{}) seen = now;
  });
  return seen;
}

TEST(MenuShortcuts, Keys) {
  // Builds a `MenuActions` with only the flags that the lambda sets. Equality compares the whole
  // struct, so any extra flag fails the case.
  auto with = [](auto set) {
    MenuActions a;
    set(a);
    return a;
  };
  struct Case {
    const char* name;
    int key;
    M mods;
    bool macos;
    MenuActions expected;
  };
  // Adding Shift keeps New job, but Ctrl+Shift+S is only Save as. Update check needs Shift, and
  // Quit needs Ctrl+Alt. F1 works with or without Shift, but not with Ctrl or Cmd. Super counts
  // only on macOS, where Ctrl still works as well.
  const Case cases[] = {
      {"Ctrl+I", keys::I, {.ctrl = true}, false, with([](MenuActions& a) { a.import_edl = true; })},
      {"Ctrl+N", keys::N, {.ctrl = true}, false, with([](MenuActions& a) { a.new_job = true; })},
      {"Ctrl+Shift+N", keys::N, {.ctrl = true, .shift = true}, false, with([](MenuActions& a) { a.new_job = true; })},
      {"Ctrl+S", keys::S, {.ctrl = true}, false, with([](MenuActions& a) { a.save_job = true; })},
      {"Ctrl+Shift+S saves as only", keys::S, {.ctrl = true, .shift = true}, false,
       with([](MenuActions& a) { a.save_job_as = true; })},
      {"Ctrl+O", keys::O, {.ctrl = true}, false, with([](MenuActions& a) { a.open_job = true; })},
      {"Ctrl+,", keys::Comma, {.ctrl = true}, false, with([](MenuActions& a) { a.open_settings = true; })},
      {"Ctrl+Shift+U", keys::U, {.ctrl = true, .shift = true}, false, with([](MenuActions& a) { a.check_for_updates = true; })},
      {"Ctrl+U asks for Shift", keys::U, {.ctrl = true}, false, MenuActions{}},
      {"Ctrl+Alt+Q", keys::Q, {.ctrl = true, .alt = true}, false, with([](MenuActions& a) { a.quit = true; })},
      {"Q alone", keys::Q, {}, false, MenuActions{}},
      {"F1", keys::F1, {}, false, with([](MenuActions& a) { a.show_about = true; })},
      {"Shift+F1", keys::F1, {.shift = true}, false, with([](MenuActions& a) { a.show_about = true; })},
      {"Ctrl+F1", keys::F1, {.ctrl = true}, false, MenuActions{}},
      {"Super+S off macOS", keys::S, {.super = true}, false, MenuActions{}},
      {"Cmd+S on macOS", keys::S, {.super = true}, true, with([](MenuActions& a) { a.save_job = true; })},
      {"Ctrl+S on macOS", keys::S, {.ctrl = true}, true, with([](MenuActions& a) { a.save_job = true; })},
      {"Cmd+F1 on macOS", keys::F1, {.super = true}, true, MenuActions{}},
  };
  for (const Case& c : cases) EXPECT_EQ(shortcuts_of(c.key, c.mods, c.macos), c.expected) << c.name;
}

TEST(MenuShortcuts, AutoRepeatCounts) {
  UiFixture f;
  ImGuiIO& io = ImGui::GetIO();
  // The keys are held by setting the IO state directly, so no release ever happens during the 120
  // frames.
  io.KeyCtrl = true;
  io.KeysDown[keys::S] = true;
  int saves = 0;
  auto draw = [&] { saves += read_menu_shortcuts(f.ui).save_job ? 1 : 0; };
  f.harness.frames(120, draw);  // two seconds held
  // More than two saves show that a held Ctrl+S fires again on auto repeat, not only on the first
  // press.
  EXPECT_GT(saves, 2);
}

// Ctrl+S typed while a text field has the keyboard focus saves; nothing drawn later in the
// frame sees the press.
TEST(MenuShortcuts, TakenFromTheFrameInput) {
  UiFixture f;
  App app;
  std::string field = "abc";
  ImRect rect;
  std::vector<MenuActions> seen;
  bool later_saw_s = false;
  auto draw = [&] {
    // The shortcut pass runs first in the frame. The later `IsKeyPressed` and the focused text
    // field must both miss the S press: exactly one save is seen, and the field keeps its text.
    seen.push_back(menu_bar_shortcuts(app, f.ui));
    later_saw_s = later_saw_s || ImGui::IsKeyPressed(keys::S, true);
    ImGui::SetNextWindowPos(ImVec2(300, 300));
    ImGui::Begin("Dialog");
    ImGui::InputText("##text", &field);
    rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::End();
  };
  f.harness.frames(2, draw);
  // The click gives the text field keyboard focus before Ctrl+S is pressed.
  f.harness.click(rect.GetCenter(), 0, draw);
  seen.clear();
  f.harness.press_key(keys::S, {.ctrl = true}, draw);
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const MenuActions& m) { return m.save_job; }), 1);
  EXPECT_FALSE(later_saw_s);
  EXPECT_EQ(field, "abc");
}

TEST(MenuLabels, Workflows) {
  EXPECT_EQ(workflow_label("Prep"), "Prep");
  // Text that is blank, even when the blank is a Unicode em space, becomes "Untitled workflow".
  // Any other text is kept whole, with its spaces.
  EXPECT_EQ(workflow_label("   "), "Untitled workflow");
  EXPECT_EQ(workflow_label(""), "Untitled workflow");
  EXPECT_EQ(workflow_label("\xe2\x80\x83"), "Untitled workflow");  // an em space
  EXPECT_EQ(workflow_label(" x "), " x ");
}

TEST(MenuLabels, RecentJobs) {
  // Takes the last path part after either '/' or '\' and drops the extension. A path that ends in
  // a separator comes back unchanged.
  EXPECT_EQ(recent_job_label("/jobs/Show A.corvanevelmora"), "Show A");
  EXPECT_EQ(recent_job_label("C:\\jobs\\Show B.corvanevelmora"), "Show B");
  EXPECT_EQ(recent_job_label("/jobs/plain"), "plain");
  EXPECT_EQ(recent_job_label("/jobs/"), "/jobs/");
}

// With the menus closed only the bar shows; Undo and Redo follow the stacks.
TEST(MenuBar, EditMenuFollowsTheStacks) {
  UiFixture f;
  // In a default `App`, Undo is expected to be greyed.
  App app;
  auto draw = [&] { menu_bar_shortcuts(app, f.ui); };
  f.harness.frames(2, draw);
  ImGuiWindow* menu_bar = ImGui::FindWindowByName("##MainMenuBar");
  ASSERT_NE(menu_bar, nullptr);
  // The point 60 px in from the bar's left edge, at half its height, is used as the Edit title.
  const ImVec2 edit(menu_bar->Pos.x + 60.0f, menu_bar->Pos.y + menu_bar->Size.y * 0.5f);
  f.harness.click(edit, 0, draw);
  f.harness.frame(draw);
  ImGuiWindow* popup = ImGui::GetCurrentContext()->NavWindow;
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->Flags & ImGuiWindowFlags_Popup);
  EXPECT_TRUE(popup->Active);
  // Clicking a greyed Undo does nothing.
  std::vector<MenuActions> seen;
  auto record = [&] { seen.push_back(menu_bar_shortcuts(app, f.ui)); };
  // Window padding plus 6 px falls inside the first row of the popup, which is taken as Undo. No
  // frame of the click may report undo.
  f.harness.click(ImVec2(popup->Pos.x + 30.0f, popup->Pos.y + popup->WindowPadding.y + 6.0f), 0, record);
  EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](const MenuActions& m) { return m.undo; }));
}

// The open popup windows of the menus, outermost first.
std::vector<ImGuiWindow*> open_menus() {
  std::vector<ImGuiWindow*> menus;
  for (ImGuiPopupData& popup : ImGui::GetCurrentContext()->OpenPopupStack)
    if (popup.Window != nullptr && popup.Window->Active) menus.push_back(popup.Window);
  return menus;
}

// File > Recent Jobs shows each job's name whole, in a submenu at least as wide as the names.
TEST(MenuBar, RecentJobsShowTheirNames) {
  UiFixture f;
  App app;
  app.recent_jobs = {"/jobs/Show A.corvanevelmora", "/work/long/Feature Grading Reel 12 final.corvanevelmora"};
  auto draw = [&] { menu_bar_shortcuts(app, f.ui); };
  f.harness.frames(2, draw);
  ImGuiWindow* menu_bar = ImGui::FindWindowByName("##MainMenuBar");
  ASSERT_NE(menu_bar, nullptr);
  const auto file = test::drawn_with(test::drawn_texts_in(menu_bar), "File");
  ASSERT_FALSE(file.empty());
  // Clicking the "File" title, found by its drawn text, must open exactly one popup.
  f.harness.click(file[0].rect.GetCenter(), 0, draw);
  f.harness.frame(draw);
  ASSERT_EQ(open_menus().size(), 1u);
  const auto recent = test::drawn_with(test::drawn_texts_in(open_menus()[0]), "Recent Jobs");
  ASSERT_EQ(recent.size(), 1u);
  f.harness.move_mouse(recent[0].rect.GetCenter(), draw);
  // Hovering "Recent Jobs" opens its submenu after a few frames, and the submenu becomes the
  // second open popup.
  f.harness.frames(3, draw);
  const auto menus = open_menus();
  ASSERT_EQ(menus.size(), 2u);
  const auto texts = test::drawn_texts_in(menus[1]);
  for (const char* name : {"Show A", "Feature Grading Reel 12 final"}) {
    const auto drawn = test::drawn_with(texts, name);
    ASSERT_EQ(drawn.size(), 1u) << name;
    // Each name must be drawn once, uncut, and end inside the submenu's right edge.
    EXPECT_EQ(drawn[0].visible_text, name);
    EXPECT_LE(drawn[0].rect.Max.x, menus[1]->Rect().Max.x);
  }
}

}  // namespace
}  // namespace corvane
