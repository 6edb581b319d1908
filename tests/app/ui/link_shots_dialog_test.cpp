/*
 * Tests the Link shots dialog in two ways: the pure rules `link_shots_target` and
 * `link_candidate_label` are checked as tables, and the dialog is drawn through `show_dialogs` and
 * checked by the action calls the fixture records. The tests show the layout of `LinkShotsState`:
 * a Secondary shot index, then a Primary shot index, then the typed text, then the candidates as
 * index and distance pairs, and last a flag that is true when the dialog was opened from the
 * Primary side. A finished dialog resets `app.link_shots_state`, so the window is gone from the
 * next frame on.
 */
#include "app/ui/dialogs/link_shots_dialog.h"

#include <gtest/gtest.h>

#include "app/ui/dialogs/dialogs.h"
#include "ui_fixtures.h"

namespace corvane {
namespace {

using test::ImGuiHarness;
using test::UiFixture;

// Seven working shots against twenty Primary shots.
App linked_app() {
  // Seven working shots, and each of them gets one `no_link_marks` entry.
  App app;
  test::give_working_timeline(app, 7);
  app.primary_edl = test::edl_of(20);
  // All the marks start false, which keeps "No link" enabled unless a test sets one.
  app.no_link_marks.assign(7, false);
  return app;
}

// Typed numbers count from one and give back a zero-based index on the other timeline, bounded by
// that timeline's shot count. For example, "12" gives 11 against 20 Primary shots, but nothing
// against 7 Secondary shots. Surrounding spaces and a leading '+' are accepted. Letters, a minus
// sign, zero, empty text and any value past the range are refused, and that includes the largest
// 64-bit value.
TEST(LinkShotsRules, TypedNumbers) {
  const App app = linked_app();
  const struct {
    const char* text;
    std::optional<std::uint64_t> from_secondary;  // a Primary shot of 20
    std::optional<std::uint64_t> from_primary;    // a Secondary shot of 7
  } cases[] = {
      {"12", 11, std::nullopt},
      {" +12 ", 11, std::nullopt},
      {"7", 6, 6},
      {"1", 0, 0},
      {"20", 19, std::nullopt},
      {"21", std::nullopt, std::nullopt},  // beyond the Primary shots: refused
      {"12a", std::nullopt, std::nullopt},
      {"-3", std::nullopt, std::nullopt},
      {"0", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"18446744073709551615", std::nullopt, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt},  // 2^64
  };
  for (const auto& c : cases) {
    // Opened from Secondary shot 4, so the number names a Primary shot. The second state below is
    // opened from Primary shot 3, so it names one of the 7 working shots.
    LinkShotsState state{4, std::nullopt, c.text, {}, false};
    EXPECT_EQ(link_shots_target(state, app), c.from_secondary) << c.text;
    state = LinkShotsState{std::nullopt, 3, c.text, {}, true};
    EXPECT_EQ(link_shots_target(state, app), c.from_primary) << c.text;
  }
  // Without a Primary timeline no number names a Primary shot.
  App alone = linked_app();
  alone.primary_edl.reset();
  EXPECT_EQ(link_shots_target(LinkShotsState{4, std::nullopt, "1", {}, false}, alone), std::nullopt);
}

// The index is shown plus one, padded to at least three digits and never cut, so 1233 gives
// "#1234". The distance is shown with one decimal, so 0.05f gives "0.1".
TEST(LinkShotsRules, CandidateLabels) {
  EXPECT_EQ(link_candidate_label(6, 12.34f), "#007 d=12.3");
  EXPECT_EQ(link_candidate_label(1233, 0.05f), "#1234 d=0.1");
  EXPECT_EQ(link_candidate_label(0, 128.0f), "#001 d=128.0");
}

// Each press runs the whole dialog dispatcher. `texts()` instead draws only the dialog body in its
// own window, on a copy of the state with a local done flag, so that reading the texts leaves
// `app.link_shots_state` untouched.
struct LinkShotsDialogTest : ::testing::Test {
  UiFixture f;
  App app = linked_app();

  LinkShotsDialogTest() { ImGui::GetIO().DisplaySize = ImVec2(1280, 720); }
  std::function<void()> drawer() {
    return [this] { show_dialogs(app, f.ui); };
  }
  // Two frames give a newly opened window time to appear and lay out its items before a test
  // presses them.
  void settle() { f.harness.frames(2, drawer()); }
  void press(ImGuiID id) {
    // After a press, two more frames run, so the press is handled and the window is drawn again in
    // its new state.
    f.harness.press(id);
    f.harness.frames(2, drawer());
  }
  void press_button(const char* label) { press(ImGuiHarness::id_in("Link shots", label)); }
  std::string texts() {
    std::string text;
    f.harness.frame([&] {
      bool done = false;
      ImGui::Begin("Link body");
      LinkShotsState state = *app.link_shots_state;
      text = ImGuiHarness::logged([&] { link_shots_dialog(state, app, f.ui, done); });
      ImGui::End();
    });
    return text;
  }
};

TEST_F(LinkShotsDialogTest, AssignLinksTheTypedPrimaryShotAndCloses) {
  app.link_shots_state = LinkShotsState{4, std::nullopt, "", {}, false};
  settle();
  EXPECT_TRUE(ImGuiHarness::window_shown("Link shots"));
  EXPECT_NE(texts().find("Link Secondary #5 to Primary #"), std::string::npos);
  // While the dialog is open, every frame asks the window for at least one more repaint.
  const int repaints = f.window.repaints;
  f.harness.frame(drawer());
  EXPECT_GT(f.window.repaints, repaints);  // redrawn every frame while open

  // Refused numbers: nothing happens, the dialog and its text stay.
  for (const char* refused : {"12a", "-3", "0", "21", "18446744073709551616", ""}) {
    app.link_shots_state->entry_text = refused;
    press_button("Assign");
    ASSERT_TRUE(app.link_shots_state) << refused;
    EXPECT_EQ(app.link_shots_state->entry_text, refused);
  }
  EXPECT_TRUE(f.recorded.calls.empty());
  EXPECT_TRUE(app.status.empty());

  app.link_shots_state->entry_text = " +12 ";
  press_button("Assign");
  // The call is "link <Secondary index> <Primary index>", so " +12 " becomes Primary index 11.
  EXPECT_EQ(f.recorded.calls, std::vector<std::string>{"link 4 11"});
  EXPECT_FALSE(app.link_shots_state);
  f.harness.frame(drawer());
  EXPECT_FALSE(ImGuiHarness::window_shown("Link shots"));
}

TEST_F(LinkShotsDialogTest, FromAPrimaryShotTheSecondaryIsTyped) {
  app.link_shots_state = LinkShotsState{std::nullopt, 2, "8", {}, true};
  settle();
  const std::string text = texts();
  EXPECT_NE(text.find("Link Primary #3 to Secondary #"), std::string::npos);
  EXPECT_EQ(text.find("No link"), std::string::npos);  // only "Assign" and "Cancel"
  // When the dialog is opened from Primary index 2, the number is bounded by the 7 working shots.
  // So "8" is refused, and "7" links Secondary 6 to Primary 2, with the Secondary index still
  // given first.
  press_button("Assign");  // 8 of 7 working shots
  EXPECT_TRUE(app.link_shots_state);
  app.link_shots_state->entry_text = "7";
  press_button("Assign");
  EXPECT_EQ(f.recorded.calls, std::vector<std::string>{"link 6 2"});
  EXPECT_FALSE(app.link_shots_state);
}

TEST_F(LinkShotsDialogTest, NoLinkIsDisabledForAMarkedShot) {
  app.no_link_marks[4] = true;
  app.link_shots_state = LinkShotsState{4, std::nullopt, "", {}, false};
  settle();
  // While shot 4 carries a no-link mark, the button records nothing and the dialog stays open.
  press_button("No link");
  EXPECT_TRUE(app.link_shots_state);
  EXPECT_TRUE(f.recorded.calls.empty());
  app.no_link_marks[4] = false;
  press_button("No link");
  EXPECT_EQ(f.recorded.calls, std::vector<std::string>{"mark_no_link 4"});
  EXPECT_FALSE(app.link_shots_state);
}

TEST_F(LinkShotsDialogTest, CancelOnlyCloses) {
  app.link_shots_state = LinkShotsState{4, std::nullopt, "3", {}, false};
  settle();
  press_button("Cancel");
  EXPECT_FALSE(app.link_shots_state);
  EXPECT_TRUE(f.recorded.calls.empty());
}

TEST_F(LinkShotsDialogTest, CandidateTilesLinkWithOrWithoutAPicture) {
  // Only Primary shot 6 has a thumbnail texture, so the second candidate, shot 15, is drawn as an
  // empty box.
  app.primary_thumb_textures.assign(20, std::nullopt);
  app.primary_thumb_textures[6] = TextureHandle{9, 4, 4, nullptr};
  app.link_shots_state = LinkShotsState{1, std::nullopt, "", {{6, 12.34f}, {15, 20.0f}, {30, 21.0f}}, false};
  settle();
  const std::string text = texts();
  EXPECT_NE(text.find("Suggestions:"), std::string::npos);
  EXPECT_NE(text.find("#007 d=12.3"), std::string::npos);
  EXPECT_NE(text.find("#016 d=20.0"), std::string::npos);
  // The second candidate has no picture yet: its empty box still links.
  press(ImGuiHarness::id_in("Link shots", 1, "##candidate"));
  EXPECT_EQ(f.recorded.calls, std::vector<std::string>{"link 1 15"});
  EXPECT_FALSE(app.link_shots_state);

  // From the Primary side a candidate is the Secondary shot.
  app.link_shots_state = LinkShotsState{std::nullopt, 9, "", {{3, 1.0f}}, true};
  settle();
  press(ImGuiHarness::id_in("Link shots", 0, "##candidate"));
  EXPECT_EQ(f.recorded.calls.back(), "link 3 9");
}

TEST_F(LinkShotsDialogTest, NoCandidatesNoSuggestions) {
  app.link_shots_state = LinkShotsState{std::nullopt, 9, "", {}, true};
  settle();
  EXPECT_EQ(texts().find("Suggestions:"), std::string::npos);
}

}  // namespace
}  // namespace corvane
