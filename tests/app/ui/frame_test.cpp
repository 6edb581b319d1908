/*
 * Tests the top-level frame function update(app, ui): the first frame's status, the background
 * timeline poll and its schedule, the resync on entering a view, keyboard shortcuts, and the
 * layout of the toolbar, side, status and central panels. Each test drives frames through the
 * UiFixture harness, which records poll senders, action calls and menu results. Poll replies are
 * sent through the most recently recorded sender and are consumed by the next frame. Several tests
 * set first_frame_done and timeline_poll_in_flight beforehand, so that only the shortcut under
 * test adds recorded calls.
 */
#include "app/ui/frame.h"

#include <gtest/gtest.h>
#include <imgui_stdlib.h>

#include "app/ui/keys.h"
#include "support/drawn_text.h"
#include "ui_fixtures.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::UiFixture;

// An App whose update window does not start its own check.
App quiet_app() {
  App app;
  // Every test and table case below starts from this App.
  app.update_state.auto_check_pending = false;
  return app;
}

struct FrameTest : ::testing::Test {
  UiFixture f;
  App app = quiet_app();

  void frame() {
    f.harness.frame([&] { update(app, f.ui); });
  }
  // This is the sender of the poll started most recently; at least one frame must have run to
  // start a poll.
  Sender<TimelinePollMessage>& last_poll() { return f.recorded.poll_senders.back(); }
};

TEST_F(FrameTest, FirstFrameSetsTheStatusAndStartsTheFirstPollOnce) {
  frame();
  EXPECT_EQ(app.status, "Ready. Import an EDL to begin.");
  EXPECT_TRUE(app.first_frame_done);
  // The first frame starts the poll and marks it as the first one.
  EXPECT_TRUE(app.timeline_poll_in_flight);
  EXPECT_TRUE(app.first_timeline_poll);
  frame();
  frame();
  // While a poll is in flight, later frames start no other.
  EXPECT_EQ(f.recorded.poll_senders.size(), 1u);  // never two polls at a time
}

TEST_F(FrameTest, PollResults) {
  struct Case {
    const char* name;
    bool first;
    std::optional<TimelinePollMessage> message;  // none: the thread ends without a message
    bool dialog;
    std::string status;
    std::chrono::seconds next;
    std::vector<std::string> names;
  };
  // Only a first poll that fails, by an error or by ending without a message, opens the dialog; a
  // later error only sets the status. Failures and an empty list retry after 5s, and a non-empty
  // listing waits 15s. An empty listing clears the names; a lost poll keeps "old". Duplicate names
  // are kept as given.
  const std::vector<Case> cases = {
      {"first lost", true, std::nullopt, true, "Ready. Import an EDL to begin.", 5s, {"old"}},
      {"first error", true, TimelinePollMessage{std::string("x")}, true, "Resolve timeline list failed: x", 5s, {"old"}},
      {"later error", false, TimelinePollMessage{std::string("y")}, false, "Resolve timeline list failed: y", 5s, {"old"}},
      {"empty list", true, TimelinePollMessage{TimelineListing{{}, std::nullopt}}, false, "Ready. Import an EDL to begin.",
       5s, {}},
      {"names", false, TimelinePollMessage{TimelineListing{{"A", "B", "A"}, "B"}}, false,
       "Ready. Import an EDL to begin.", 15s, {"A", "B", "A"}},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each case, so senders, recorded calls and clock don't carry over.
    UiFixture fx;
    App a = quiet_app();
    a.resolve_timelines = {"old"};
    fx.harness.frame([&] { update(a, fx.ui); });
    // Set after the first frame, because that frame itself sets first_timeline_poll.
    a.first_timeline_poll = c.first;
    if (c.message) {
      fx.recorded.poll_senders.back().send(*c.message);
    } else {
      // Destroying the recorded sender ends the poll without any message.
      fx.recorded.poll_senders.clear();
    }
    fx.harness.frame([&] { update(a, fx.ui); });
    EXPECT_EQ(a.resolve_not_open_dialog_open, c.dialog) << c.name;
    EXPECT_EQ(a.status, c.status) << c.name;
    // The clock has not moved, so the next poll is timed from the frame that took the reply.
    EXPECT_EQ(a.next_timeline_poll_at, fx.window.clock + c.next) << c.name;
    EXPECT_EQ(a.resolve_timelines, c.names) << c.name;
    EXPECT_FALSE(a.timeline_poll_in_flight) << c.name;
    // After any outcome the receiver is released and the first-poll mark is cleared.
    EXPECT_FALSE(a.timeline_list_rx) << c.name;
    EXPECT_FALSE(a.first_timeline_poll) << c.name;
  }
}

TEST_F(FrameTest, ListingKeepsTheCurrentTimelineName) {
  frame();
  // The listing's second field names the timeline that is current in Resolve.
  last_poll().send(TimelineListing{{"Cut A", "Cut B"}, "Cut B"});
  frame();
  EXPECT_EQ(app.resolve_current_timeline, "Cut B");
}

TEST_F(FrameTest, PollRunsAgainWhenDueAndNotBefore) {
  frame();
  last_poll().send(TimelineListing{{"A"}, std::nullopt});
  frame();
  // One millisecond short of the 15s interval set by a non-empty listing.
  f.window.advance(14999ms);
  frame();
  EXPECT_EQ(f.recorded.poll_senders.size(), 1u);
  f.window.advance(1ms);
  frame();
  ASSERT_EQ(f.recorded.poll_senders.size(), 2u);
  // The second poll is not a first poll, so a failure here cannot open the dialog.
  EXPECT_FALSE(app.first_timeline_poll);
  // A later failure only updates the status line.
  last_poll().send(std::string("gone"));
  frame();
  EXPECT_FALSE(app.resolve_not_open_dialog_open);
  EXPECT_EQ(app.status, "Resolve timeline list failed: gone");
}

TEST_F(FrameTest, EnteringAViewStartsOneResyncPerStay) {
  // A repeated mode is a second frame in the same view and must not resync. The three syncs come
  // from entering GroupsSets, Compare and GroupsSets again; the edit list gives none.
  const std::vector<ViewMode> modes = {ViewMode::TimelineEditList, ViewMode::GroupsSets, ViewMode::GroupsSets,
                                       ViewMode::Compare,          ViewMode::Compare,    ViewMode::GroupsSets};
  for (ViewMode mode : modes) {
    app.view_mode = mode;
    frame();
  }
  const auto syncs = std::count(f.recorded.calls.begin(), f.recorded.calls.end(), "sync_resolve_groups");
  EXPECT_EQ(syncs, 3);
}

TEST_F(FrameTest, EscapeClearsASelectionOnly) {
  frame();
  // With nothing selected, Escape leaves the status untouched.
  f.harness.press_key(keys::Escape, {}, [&] { update(app, f.ui); });
  EXPECT_EQ(app.status, "Ready. Import an EDL to begin.");
  // Taken before the selection case, so that the repaint it asks for shows.
  const int repaints = f.window.repaints;

  app.selected_shots = {1, 4};
  f.harness.press_key(keys::Escape, {}, [&] { update(app, f.ui); });
  EXPECT_TRUE(app.selected_shots.empty());
  EXPECT_EQ(app.status, "Selection cleared");
  EXPECT_GT(f.window.repaints, repaints);
}

TEST_F(FrameTest, UndoAndRedoKeys) {
  using M = test::ImGuiHarness::Modifiers;
  struct Case {
    const char* name;
    int key;
    M mods;
    std::vector<std::string> calls;
  };
  // Alt does not block undo, plain Z does nothing, and Super+Z does nothing here, as the case name
  // notes for systems other than macOS.
  const std::vector<Case> cases = {
      {"Ctrl+Z", keys::Z, {.ctrl = true}, {"undo"}},
      {"Ctrl+Shift+Z", keys::Z, {.ctrl = true, .shift = true}, {"redo"}},
      {"Ctrl+Y", keys::Y, {.ctrl = true}, {"redo"}},
      {"Ctrl+Alt+Z", keys::Z, {.ctrl = true, .alt = true}, {"undo"}},
      {"Z", keys::Z, {}, {}},
      {"Super+Z off macOS", keys::Z, {.super = true}, {}},
  };
  for (const Case& c : cases) {
    UiFixture fx;
    App a = quiet_app();
    // Skips the first frame's status and poll, so that only the shortcut's calls are recorded.
    a.first_frame_done = true;
    a.timeline_poll_in_flight = true;  // no poll in this test
    fx.harness.press_key(c.key, c.mods, [&] { update(a, fx.ui); });
    EXPECT_EQ(fx.recorded.calls, c.calls) << c.name;
  }
}

TEST_F(FrameTest, UndoAndRedoInOneFrameUndoFirst) {
  app.first_frame_done = true;
  app.timeline_poll_in_flight = true;
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = true;
  // Both keys are held in the same frame, set directly on the IO state rather than through the
  // harness; undo must come before redo.
  io.KeysDown[keys::Z] = true;
  io.KeysDown[keys::Y] = true;
  frame();
  EXPECT_EQ(f.recorded.calls, (std::vector<std::string>{"undo", "redo"}));
}

// Ctrl+Z typed into a focused text field undoes the job, not the text: the press is consumed
// before any widget is drawn.
TEST_F(FrameTest, UndoKeyNeverReachesAFocusedTextField) {
  app.first_frame_done = true;
  app.timeline_poll_in_flight = true;
  std::string field;
  ImRect field_rect;
  // update runs before the field window is drawn, so a shortcut it consumes never reaches the text
  // field.
  auto draw = [&] {
    update(app, f.ui);
    ImGui::SetNextWindowPos(ImVec2(700, 400));
    ImGui::Begin("Field window");
    ImGui::InputText("##field", &field);
    field_rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::End();
  };
  f.harness.frames(2, draw);
  // The click focuses the field, so the typing and Ctrl+Z go to it.
  f.harness.click(field_rect.GetCenter(), 0, draw);
  f.harness.type("abc", draw);
  ASSERT_EQ(field, "abc");
  f.harness.press_key(keys::Z, {.ctrl = true}, draw);
  // The text is unchanged because the press went to undo instead.
  EXPECT_EQ(field, "abc");
  EXPECT_EQ(f.recorded.calls, std::vector<std::string>{"undo"});
}

TEST_F(FrameTest, PanelsTileTheWindow) {
  // Three frames, so the panel sizes have settled before they are read.
  f.harness.frames(3, [&] { update(app, f.ui); });
  const ImRect toolbar = test::ImGuiHarness::window_rect(kToolbarWindow);
  const ImRect side = test::ImGuiHarness::window_rect(kSideWindow);
  const ImRect status = test::ImGuiHarness::window_rect(kStatusWindow);
  const ImRect central = test::ImGuiHarness::window_rect(kCentralWindow);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  EXPECT_GE(toolbar.Min.y, 20.0f);  // below a menu bar of at least 20 points
  // The side panel runs from under the toolbar to the bottom of the display. The status and
  // central panels start at its right edge, and the central panel ends where the status panel
  // begins.
  EXPECT_FLOAT_EQ(side.Min.y, toolbar.Max.y);
  EXPECT_FLOAT_EQ(side.GetWidth(), kSidePanelWidth);
  EXPECT_FLOAT_EQ(side.Max.y, display.y);
  EXPECT_FLOAT_EQ(status.Min.x, side.Max.x);
  EXPECT_FLOAT_EQ(status.Max.y, display.y);
  EXPECT_FLOAT_EQ(status.Max.x, display.x);
  EXPECT_FLOAT_EQ(central.Min.x, side.Max.x);
  EXPECT_FLOAT_EQ(central.Min.y, side.Min.y);
  EXPECT_FLOAT_EQ(central.Max.y, status.Min.y);
}

// The rightmost point of a line a window drew in the separator's colour between two heights
// (outlines have their corner points elsewhere).
float rightmost_separator_stroke(const char* window, float from_y, float to_y) {
  const ImGuiWindow* w = ImGui::FindWindowByName(window);
  // The masks drop the top byte, which holds alpha in ImGui's default packing, so strokes of the
  // same colour match at any alpha.
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Separator);
  // It stays -1 when no matching vertex lies between the two heights.
  float right = -1.0f;
  for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
    if ((v.col & 0x00FFFFFF) == (colour & 0x00FFFFFF) && v.pos.y >= from_y && v.pos.y <= to_y)
      right = std::max(right, v.pos.x);
  }
  return right;
}

// At 1280 points wide: the separator before "View:" ends with the Mode group, and the
// threshold's value is drawn beside its slider, not inside it.
TEST_F(FrameTest, ToolbarSeparatorEndsWithItsGroupAndTheThresholdShowsBesideItsSlider) {
  // The display is 1280 points wide, set before any frame lays out the toolbar.
  ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
  app.view_mode = ViewMode::GroupsSets;
  app.cluster_threshold = 42;
  f.harness.frames(3, [&] { update(app, f.ui); });
  const auto texts = test::drawn_texts_in(kToolbarWindow);
  const auto view = test::drawn_with(texts, "View:");
  const auto last_mode = test::drawn_with(texts, "IDT/Colour Management");
  ASSERT_EQ(view.size(), 1u);
  ASSERT_EQ(last_mode.size(), 1u);
  // The last mode label ends at least 20 points inside the toolbar, so its outline is not clipped
  // at the window edge.
  ASSERT_LT(last_mode[0].rect.Max.x + 20.0f, test::ImGuiHarness::window_rect(kToolbarWindow).Max.x);
  // The group's outline lies a few points right of its widest row.
  const float right = rightmost_separator_stroke(kToolbarWindow, last_mode[0].rect.Max.y, view[0].rect.Min.y);
  EXPECT_GT(right, last_mode[0].rect.Max.x);
  EXPECT_LE(right, last_mode[0].rect.Max.x + 12.0f);

  const auto label = test::drawn_with(texts, "Cluster threshold");
  ASSERT_EQ(label.size(), 1u);
  std::vector<test::DrawnText> value;
  // Matches the exact text "42", the threshold's value.
  for (const auto& t : texts)
    if (t.text == "42") value.push_back(t);
  ASSERT_EQ(value.size(), 1u);
  // Past the slider, which ends the value's width and one spacing before the 160 points that
  // slider and value share.
  const float slider_end = label[0].rect.Max.x + 160.0f - ImGui::CalcTextSize("100").x;
  EXPECT_GE(value[0].rect.Min.x, slider_end);
  EXPECT_NEAR(value[0].rect.GetCenter().y, label[0].rect.GetCenter().y, 3.0f);
}

// A status of many lines keeps the panels' places: the status panel shows a few lines, the
// central panel keeps its room, and hovering the status shows all of it.
TEST_F(FrameTest, LongStatusKeepsThePanelsInPlace) {
  ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
  auto draw = [&] { update(app, f.ui); };
  f.harness.frame(draw);  // the first frame sets its own status
  app.status.clear();
  // Sixty lines, joined without a trailing newline.
  for (int i = 1; i <= 60; ++i) app.status += "line " + std::to_string(i) + (i < 60 ? "\n" : "");
  f.harness.frames(3, draw);
  const ImRect toolbar = test::ImGuiHarness::window_rect(kToolbarWindow);
  const ImRect status = test::ImGuiHarness::window_rect(kStatusWindow);
  const ImRect central = test::ImGuiHarness::window_rect(kCentralWindow);
  const float line = ImGui::GetTextLineHeight();
  // At most three text lines, 2 points, top and bottom padding, and 1 point of slack.
  EXPECT_LE(status.GetHeight(), 3.0f * line + 2.0f + ImGui::GetStyle().WindowPadding.y * 2.0f + 1.0f);
  EXPECT_GE(status.Min.y, toolbar.Max.y + 300.0f);
  EXPECT_GE(central.GetHeight(), 300.0f);
  const auto texts = test::drawn_texts_in(kStatusWindow);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front().visible_text, "line 1");
  // The third visible line ends with an ellipsis because the rest of the status is cut.
  EXPECT_EQ(texts.back().visible_text, "line 3…");

  // Hovering the first status line opens the tooltip; the two extra frames let it appear.
  f.harness.move_mouse(texts.front().rect.GetCenter(), draw);
  f.harness.frames(2, draw);
  ImGuiWindow* tip = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) tip = w;
  ASSERT_NE(tip, nullptr);
  const auto tip_texts = test::drawn_texts_in(tip);
  EXPECT_TRUE(std::any_of(tip_texts.begin(), tip_texts.end(), [](const auto& t) { return t.text == "line 4"; }));
  // The tooltip is tall enough for all 60 lines.
  EXPECT_GE(tip->ContentSize.y, 60.0f * line);
}

TEST_F(FrameTest, SidePanelWidthStaysBetween200And320) {
  auto draw = [&] { update(app, f.ui); };
  f.harness.frames(3, draw);
  const ImRect side = test::ImGuiHarness::window_rect(kSideWindow);
  // One point inside the right edge at mid-height, where the drag resizes the panel.
  const ImVec2 edge(side.Max.x - 1.0f, (side.Min.y + side.Max.y) * 0.5f);
  ImGuiIO& io = ImGui::GetIO();
  f.harness.move_mouse(edge, draw);
  io.MouseDown[0] = true;
  f.harness.frame(draw);
  // Drags 300 points to the right in 20-point steps, past the maximum width.
  for (float x = edge.x; x < edge.x + 300.0f; x += 20.0f) f.harness.move_mouse(ImVec2(x, edge.y), draw);
  EXPECT_FLOAT_EQ(test::ImGuiHarness::window_rect(kSideWindow).GetWidth(), kSidePanelMaxWidth);
  // Drags back towards the left edge, past the minimum width.
  for (float x = edge.x + 300.0f; x > 0.0f; x -= 20.0f) f.harness.move_mouse(ImVec2(x, edge.y), draw);
  EXPECT_FLOAT_EQ(test::ImGuiHarness::window_rect(kSideWindow).GetWidth(), kSidePanelMinWidth);
  io.MouseDown[0] = false;
  f.harness.frame(draw);
  // The panels beside it follow.
  EXPECT_FLOAT_EQ(test::ImGuiHarness::window_rect(kCentralWindow).Min.x, kSidePanelMinWidth);
}

TEST_F(FrameTest, CtrlQGivesTheQuitCommand) {
  app.first_frame_done = true;
  app.timeline_poll_in_flight = true;
  f.harness.press_key(keys::Q, {.ctrl = true}, [&] { update(app, f.ui); });
  // press_key drew two frames here, and each recorded a menu result; only the frame of the press
  // asks to quit.
  ASSERT_EQ(f.recorded.menus.size(), 2u);
  EXPECT_TRUE(f.recorded.menus[0].quit);
  EXPECT_FALSE(f.recorded.menus[1].quit);
}

// With the program's dispatcher, F1 opens the About window and Ctrl+, the Settings, both drawn
// by the frame from then on; the Help menu's update check opens its window.
TEST_F(FrameTest, F1AndCtrlCommaOpenTheirWindows) {
  app.first_frame_done = true;
  app.timeline_poll_in_flight = true;
  app.update_state = make_update_window_state({{"http://127.0.0.1:9/feed.json"}, "key", "0.5.18"});
  // Cleared again after the state is rebuilt, so no automatic check starts.
  app.update_state.auto_check_pending = false;
  ActionCalls calls = f.actions;
  // The program's real dispatcher replaces the recording one, so commands change the App's window
  // state.
  calls.dispatch_command = default_action_calls().dispatch_command;
  // A context of its own, with these calls; the window, textures and fonts come from the fixture.
  UiContext ui{f.window, f.textures, calls, {}, f.ui.fonts, false, {}};
  auto draw = [&] { update(app, ui); };
  f.harness.press_key(keys::F1, {}, draw);
  EXPECT_TRUE(app.about_state.about_open);
  // The "###" part fixes the window's ID, whatever its visible title.
  EXPECT_TRUE(test::ImGuiHarness::window_shown("About Corvane Velmora###about_window"));
  f.harness.press_key(keys::Comma, {.ctrl = true}, draw);
  EXPECT_TRUE(test::ImGuiHarness::window_shown("Settings"));
  f.harness.press_key(keys::U, {.ctrl = true, .shift = true}, draw);
  EXPECT_TRUE(app.update_state.open);
  EXPECT_TRUE(test::ImGuiHarness::window_shown("Check for Updates###update_window"));
}

}  // namespace
}  // namespace corvane
