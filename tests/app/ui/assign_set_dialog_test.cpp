/*
 * Tests the assign-to-set dialog in two layers. The first layer checks its pure rules: parsing a
 * typed set number, the scroll height and anchor, and finding a set's first textured shot. The
 * second layer draws the dialog headless through show_dialogs on a 1280 x 720 display. The fixture
 * builds a twelve-shot working timeline whose set ids cycle 0..4, selects shots 2 and 5, and opens
 * the dialog on them. Helpers rebuild widget IDs from the dialog's child windows, so a test can
 * press a button and then draw frames. Results are read back from App's dialog state, status, set
 * ids, selection, undo stack and recorded action calls.
 */
#include "app/ui/dialogs/assign_set_dialog.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/sets.h"
#include "app/ui/dialogs/dialogs.h"
#include "ui_fixtures.h"

namespace corvane {
namespace {

using test::ImGuiHarness;
using test::UiFixture;

// The cases pin the accepted form: a positive decimal that fits in 64 bits, with outer spaces and
// one leading '+' allowed. Zero, a bare sign, a minus, an inner space, trailing letters and 2^64
// (one past the maximum) all give nullopt.
TEST(AssignSetRules, TypedNumbers) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> number;
  } cases[] = {
      {"12", 12},
      {" +12 ", 12},
      {"1", 1},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
      {"12a", std::nullopt},
      {"-3", std::nullopt},
      {"0", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"1 2", std::nullopt},
  };
  // Streaming the text makes a failing case name itself in the output.
  for (const auto& c : cases) EXPECT_EQ(parse_typed_number(c.text), c.number) << c.text;
}

// The height is the available height less 56, floored at 120: 322 gives 266 and 177 gives 121,
// while 176 and 0 both clamp to 120. The anchor sits 16 in from the viewport's right edge and 64
// down from its top, so a viewport moved to (10, 20) moves the corner by the same amount.
TEST(AssignSetRules, Geometry) {
  EXPECT_FLOAT_EQ(assign_set_scroll_height(322.0f), 266.0f);
  EXPECT_FLOAT_EQ(assign_set_scroll_height(177.0f), 121.0f);
  EXPECT_FLOAT_EQ(assign_set_scroll_height(176.0f), 120.0f);
  EXPECT_FLOAT_EQ(assign_set_scroll_height(0.0f), 120.0f);
  const ImVec2 corner = assign_set_anchor(ImVec2(0, 0), ImVec2(1280, 720));
  EXPECT_FLOAT_EQ(corner.x, 1264.0f);
  EXPECT_FLOAT_EQ(corner.y, 64.0f);
  const ImVec2 moved = assign_set_anchor(ImVec2(10, 20), ImVec2(1280, 720));
  EXPECT_FLOAT_EQ(moved.x, 1274.0f);
  EXPECT_FLOAT_EQ(moved.y, 84.0f);
}

// Set 2 holds shots 0, 2 and 3; only shot 3 of these has a texture, so the answer is 3. Set 7's
// only shot is 4, past the four-entry texture list, so it yields nullopt instead of reading beyond
// the list. Set 5 has no shots at all.
TEST(AssignSetRules, FirstTexturedShotOfASet) {
  App app;
  app.set_ids = {2, 1, 2, 2, 7};
  app.thumb_textures = {std::nullopt, TextureHandle{1, 4, 4, {}}, std::nullopt, TextureHandle{2, 4, 4, {}}};
  EXPECT_EQ(first_textured_shot_of_set(app, 2), 3u);
  EXPECT_EQ(first_textured_shot_of_set(app, 1), 1u);
  EXPECT_EQ(first_textured_shot_of_set(app, 7), std::nullopt);  // beyond the texture list
  EXPECT_EQ(first_textured_shot_of_set(app, 5), std::nullopt);
}

// Twelve working shots in sets 0..4; shots 2 and 5 selected and in the dialog.
struct AssignSetDialogTest : ::testing::Test {
  UiFixture f;
  App app;

  AssignSetDialogTest() {
    ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
    test::give_working_timeline(app, 12);
    // i % 5 puts shot 2 in set id 2 and shot 5 in set id 0. It also puts shot 8 in set id 3, which
    // the suggestion test relies on.
    for (std::uint64_t i = 0; i < 12; ++i) app.set_ids.push_back(i % 5);
    app.selected_shots = {2, 5};
    // The third member lists set ids 3 and 1. The suggestion test finds them drawn 1-based, as
    // "Set 4" and "Set 2", with set id 3 in row 0.
    app.assign_set_dialog = AssignSetState{{2, 5}, {}, {3, 1}};
  }
  std::function<void()> drawer() {
    return [this] { show_dialogs(app, f.ui); };
  }
  // Two frames let the dialog and its child windows exist, so the ID helpers below can find them
  // before a press.
  void settle() { f.harness.frames(2, drawer()); }
  // A child window of the dialog, by the name it was begun with.
  static ImGuiWindow* child(std::string_view name) {
    // A child's window name is the dialog name, '/', the child name, '_' and an eight-digit hex
    // ID. The length check keeps a name from matching a longer one that only begins with it.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
      const std::string_view full(w->Name);
      if (!full.starts_with("Assign to set/")) continue;
      const std::string_view last = full.substr(full.rfind('/') + 1);
      if (last.starts_with(name) && last.size() == name.size() + 9) return w;  // "_" and the ID in hex
    }
    return nullptr;
  }
  // A widget in the scroll area's two columns (the table scopes their IDs).
  static ImGuiID in_columns(const char* label) {
    ImGuiWindow* body = child("##assign_scroll");
    if (body == nullptr) return 0;
    // Seeding ImHashStr with the table's ID inside the scroll child reproduces the ID the widget
    // gets in that scope. The harness can then press it without hovering.
    return ImHashStr(label, 0, body->GetID("##assign_columns"));
  }
  // A widget of row `row` of one of the lists.
  static ImGuiID in_list(const char* list, int row, const char* label) {
    ImGuiWindow* w = child(list);
    // Each list row is pushed with its int index, so the chain is: child window ID, then the row's
    // bytes, then the label.
    return w == nullptr ? 0 : ImHashStr(label, 0, ImHashData(&row, sizeof row, w->ID));
  }
  void press(ImGuiID id) {
    f.harness.press(id);
    f.harness.frames(2, drawer());
  }
  void press_button(const char* label) { press(ImGuiHarness::id_in("Assign to set", label)); }
  void type_set(const char* text) {
    // The target text is written straight into the state and drawn for one frame, with no
    // keystrokes. The next Assign press reads it.
    app.assign_set_dialog->target_text = text;
    f.harness.frame(drawer());
  }
  std::string texts() {
    std::string text;
    f.harness.frame([&] {
      bool done = false;
      ImGui::Begin("Assign body");
      // The body is drawn on a copy of the state with a local done flag. Logging its texts
      // therefore neither edits nor closes App's dialog.
      AssignSetState state = *app.assign_set_dialog;
      text = ImGuiHarness::logged([&] { assign_to_set_dialog(state, app, f.ui, done); });
      ImGui::End();
    });
    return text;
  }
};

TEST_F(AssignSetDialogTest, AnchoredTopRightAtItsSizeAndRedrawnEveryFrame) {
  settle();
  ASSERT_TRUE(ImGuiHarness::window_shown("Assign to set"));
  const ImRect rect = ImGuiHarness::window_rect("Assign to set");
  // These values match assign_set_anchor for this display: the right edge sits at 1264 and the top
  // at 64.
  EXPECT_FLOAT_EQ(rect.Max.x, 1264.0f);
  EXPECT_FLOAT_EQ(rect.Min.y, 64.0f);
  EXPECT_FLOAT_EQ(rect.GetWidth(), 560.0f);
  EXPECT_FLOAT_EQ(rect.GetHeight(), 360.0f);
  EXPECT_TRUE(ImGui::FindWindowByName("Assign to set")->Flags & ImGuiWindowFlags_NoMove);
  // One repaint is requested for each of settle's two frames.
  EXPECT_EQ(f.window.repaints, 2);
  // Escape closes no dialog.
  f.harness.press_key(256, {}, drawer());
  EXPECT_TRUE(app.assign_set_dialog.has_value());
}

// Each refused text leaves the dialog open and the status empty, so Assign was disabled rather
// than pressed and rejected. " 3 " is accepted, and Set 3 is stored as set id 2.
TEST_F(AssignSetDialogTest, AssignIsEnabledOnlyForANumber) {
  settle();
  for (const char* text : {"", "0", "x", "-1"}) {
    type_set(text);
    press_button("Assign");
    EXPECT_TRUE(app.assign_set_dialog.has_value()) << text;
    EXPECT_TRUE(app.status.empty()) << text;
  }
  type_set(" 3 ");
  press_button("Assign");
  EXPECT_FALSE(app.assign_set_dialog.has_value());
  EXPECT_EQ(app.set_ids[2], 2u);
  EXPECT_EQ(app.set_ids[5], 2u);
  EXPECT_EQ(app.status, "Assigned 2 shot(s) to Set 3");
  EXPECT_TRUE(app.selected_shots.empty());
  // A successful assign clears the selection and pushes exactly one undo entry.
  ASSERT_EQ(app.undo_stack.size(), 1u);
}

// With twelve shots the set number must lie in 1..12. The three texts parse as numbers, so Assign
// is enabled, but the press is refused with a status and leaves ids, selection and undo untouched.
// "12" is then accepted and stored as set id 11.
TEST_F(AssignSetDialogTest, NumberAboveTheShotCountIsRefusedAndTheDialogStays) {
  settle();
  const auto before = app.set_ids;
  for (const char* text : {"13", "1000000000", "18446744073709551615"}) {
    type_set(text);
    press_button("Assign");
    EXPECT_TRUE(app.assign_set_dialog.has_value()) << text;
    EXPECT_EQ(app.status, "Enter a set number from 1 to 12") << text;
  }
  EXPECT_EQ(app.set_ids, before);
  EXPECT_EQ(app.selected_shots, (std::set<std::uint64_t>{2, 5}));
  EXPECT_TRUE(app.undo_stack.empty());
  type_set("12");
  press_button("Assign");
  EXPECT_FALSE(app.assign_set_dialog.has_value());
  EXPECT_EQ(app.set_ids[5], 11u);
}

// With no working timeline the press still closes the dialog, but it writes no status and pushes
// no undo entry.
TEST_F(AssignSetDialogTest, WithoutAWorkingTimelineNothingIsAssignedOrSaid) {
  app.current_edl.reset();
  settle();
  type_set("3");
  press_button("Assign");
  EXPECT_FALSE(app.assign_set_dialog.has_value());
  EXPECT_TRUE(app.status.empty());
  EXPECT_TRUE(app.undo_stack.empty());
}

// Set ids 0..4 are in use, so the new set takes id 5, reported as Set 6. With set_ids emptied no
// id is used, so shot 0 gets id 0 ("Set 1"). set_ids[0] is read afterwards, so the assignment must
// have grown the emptied list.
TEST_F(AssignSetDialogTest, CreateNewSetTakesTheFirstIdNoOtherShotUses) {
  settle();
  press_button("Create new set");
  EXPECT_FALSE(app.assign_set_dialog.has_value());
  EXPECT_EQ(app.set_ids[2], 5u);
  EXPECT_EQ(app.status, "Assigned 2 shot(s) to new Set 6");
  EXPECT_TRUE(app.selected_shots.empty());

  app.set_ids.clear();
  app.assign_set_dialog = AssignSetState{{0}, {}, {}};
  settle();
  press_button("Create new set");
  EXPECT_EQ(app.set_ids[0], 0u);
  EXPECT_EQ(app.status, "Assigned 1 shot(s) to new Set 1");
}

TEST_F(AssignSetDialogTest, CancelOnlyCloses) {
  settle();
  press_button("Cancel");
  EXPECT_FALSE(app.assign_set_dialog.has_value());
  EXPECT_EQ(app.selected_shots.size(), 2u);
  EXPECT_TRUE(app.status.empty());
}

TEST_F(AssignSetDialogTest, SuggestionFillsTheNumberAndPreviewsTheSet) {
  // Shot 8 sits in set id 3, so only the suggested Set 4 has a textured shot.
  app.thumb_textures[8] = TextureHandle{7, 256, 144, {}};  // shot 8 is in set id 3
  const std::string shown = texts();
  EXPECT_NE(shown.find("Selected: 2 shot(s)"), std::string::npos);
  EXPECT_NE(shown.find("[ Set 4 ]"), std::string::npos);
  EXPECT_NE(shown.find("[ Set 2 ]"), std::string::npos);
  // No preview is drawn until a set number is filled in.
  EXPECT_EQ(shown.find("Preview"), std::string::npos);
  settle();
  // Row 0 of the suggestions list is Set 4. Pressing it copies "4" into the target text, and the
  // preview then finds shot 8's texture.
  press(in_list("##assign_suggestions", 0, "Set 4##suggested"));
  EXPECT_EQ(app.assign_set_dialog->target_text, "4");
  const std::string preview = texts();
  EXPECT_NE(preview.find("Preview: Set 4"), std::string::npos);
  EXPECT_EQ(preview.find("No thumbnail available in this set."), std::string::npos);
  type_set("2");  // set id 1: none of its shots has a texture
  EXPECT_NE(texts().find("No thumbnail available in this set."), std::string::npos);
}

// The group list starts empty, and its refresh button only records the refresh call.
TEST_F(AssignSetDialogTest, ResolveGroupsAssignAndKeepTheDialogOpen) {
  settle();
  EXPECT_NE(texts().find("No Resolve groups loaded"), std::string::npos);
  press(in_columns("Refresh Resolve groups"));
  EXPECT_EQ(f.recorded.calls, std::vector<std::string>{"refresh_resolve_groups"});

  // Outside names are shown literally and each button is its own, whatever the name holds.
  app.resolve_group_names = {"A##x", "A##y", "%s%n"};
  const std::string shown = texts();
  for (const char* name : {"A##x", "A##y", "%s%n"}) EXPECT_NE(shown.find(name), std::string::npos) << name;
  settle();
  // Row 1 is "A##y". The call carries the dialog's shots, 2 and 5, and clears the selection, yet
  // the dialog stays open.
  press(in_list("##assign_groups", 1, "##group"));
  EXPECT_EQ(f.recorded.calls.back(), "assign_resolve_group A##y 2 5");
  EXPECT_TRUE(app.selected_shots.empty());
  ASSERT_TRUE(app.assign_set_dialog.has_value());
  // The dialog still reports two shots because it keeps its own shot list, apart from the
  // now-empty selection.
  EXPECT_NE(texts().find("Selected: 2 shot(s)"), std::string::npos);
}

// The secondary click reaches the dialog as an AssignToSet view action. The dialog opens with the
// whole selection in ascending order, not only the clicked shot, and its target text starts empty.
TEST_F(AssignSetDialogTest, OpensFromASecondaryClickWithTheSelection) {
  app.assign_set_dialog.reset();
  app.selected_shots = {5, 2};
  ViewActions actions{AssignToSet{5}};
  const ActionCalls program = default_action_calls();
  program.apply_view_actions(app, f.window, actions);
  ASSERT_TRUE(app.assign_set_dialog.has_value());
  EXPECT_EQ(app.assign_set_dialog->shots, (std::vector<std::uint64_t>{2, 5}));
  EXPECT_TRUE(app.assign_set_dialog->target_text.empty());
}

}  // namespace
}  // namespace corvane
