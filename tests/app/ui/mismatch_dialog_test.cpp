#include <gtest/gtest.h>

#include "app/ui/dialogs/dialogs.h"
#include "ui_fixtures.h"

namespace corvane {
namespace {

using test::ImGuiHarness;
using test::UiFixture;

constexpr const char* kTitle = "Timeline Resolution Mismatch";

// The working timeline "Cut B" at 3840 x 2160 receives the grades of "Cut A" at 1920 x 1080.
struct MismatchDialogTest : ::testing::Test {
  UiFixture f;
  App app;

  MismatchDialogTest() {
    app.status = "before";
    app.resolution_mismatch = ResolutionMismatchState{"Cut B", "Cut A", std::nullopt, 3840, 2160, 1920, 1080};
  }
  std::function<void()> drawer() {
    return [this] { show_dialogs(app, f.ui); };
  }
  void settle() { f.harness.frames(2, drawer()); }
  void press(const char* label) {
    f.harness.press(ImGuiHarness::id_in(kTitle, label));
    f.harness.frame(drawer());
  }
  // The body's texts as the dispatcher's window draws them this frame.
  std::string texts() {
    std::string text;
    f.harness.frame([&] {
      ImGui::Begin(kTitle);
      ResolutionMismatchState copy = *app.resolution_mismatch;
      bool done = false;
      text = ImGuiHarness::logged([&] { resolution_mismatch_dialog(copy, app, f.ui, done); });
      ImGui::End();
    });
    return text;
  }
  static int red_vertices() {
    ImGuiWindow* w = ImGui::FindWindowByName(kTitle);
    int n = 0;
    if (w != nullptr)
      for (const ImDrawVert& v : w->DrawList->VtxBuffer) n += v.col == kMismatchErrorColour ? 1 : 0;
    return n;
  }
};

TEST(MismatchRules, ResolutionLabel) {
  EXPECT_EQ(resolution_label("Current resolution", 3840, 2160), "Current resolution: 3840x2160");
  EXPECT_EQ(resolution_label("Source resolution", 0, 4294967295u), "Source resolution: 0x4294967295");
}

// "Target timeline" is the working timeline that receives the grades, "Source timeline" the
// one they come from.
TEST_F(MismatchDialogTest, ShowsBothTimelinesAndAsksForRedraws) {
  settle();
  EXPECT_TRUE(ImGuiHarness::window_shown(kTitle));
  EXPECT_EQ(f.window.repaints, 2);
  const std::string text = texts();
  const std::size_t target = text.find("Target timeline: 'Cut B'");
  const std::size_t current = text.find("Current resolution: 3840x2160");
  const std::size_t source = text.find("Source timeline: 'Cut A'");
  const std::size_t source_size = text.find("Source resolution: 1920x1080");
  ASSERT_NE(target, std::string::npos) << text;
  ASSERT_NE(source_size, std::string::npos);
  EXPECT_LT(target, current);
  EXPECT_LT(current, source);
  EXPECT_LT(source, source_size);
  EXPECT_NE(text.find("[ Match resolution ] [ Continue without change ] [ Cancel ]"), std::string::npos) << text;
  EXPECT_EQ(red_vertices(), 0);
}

TEST_F(MismatchDialogTest, AFailedMatchShowsItsTextInRedFromTheNextFrame) {
  f.recorded.match_error = "Resolution update failed: timeline 'Cut B' refused 1920x1080";
  settle();
  f.harness.press(ImGuiHarness::id_in(kTitle, "Match resolution"));
  f.harness.frame(drawer());  // the click's frame
  ASSERT_TRUE(app.resolution_mismatch);
  EXPECT_EQ(app.resolution_mismatch->error, *f.recorded.match_error);
  EXPECT_EQ(red_vertices(), 0);
  f.harness.frame(drawer());
  EXPECT_GT(red_vertices(), 0);
  EXPECT_NE(texts().find("Resolution update failed: timeline 'Cut B' refused 1920x1080"), std::string::npos);
  EXPECT_EQ(f.recorded.calls, std::vector<std::string>{"match_resolution_then_transfer"});

  // The user goes on without the match: the grades are transferred and the dialog closes.
  press("Continue without change");
  EXPECT_EQ(f.recorded.calls, (std::vector<std::string>{"match_resolution_then_transfer", "transfer_grades"}));
  EXPECT_FALSE(app.resolution_mismatch);
  f.harness.frame(drawer());
  EXPECT_FALSE(ImGuiHarness::window_shown(kTitle));
}

// The record was made for the timelines an action replaced while the dialog drew: it is not
// put back, also when the action failed.
TEST_F(MismatchDialogTest, AnActionThatReplacesTheTimelinesEndsTheDialog) {
  f.actions.match_resolution_then_transfer = [](App& a, ResolutionMismatchState& state) {
    begin_timeline_generation(a);
    state.error = "Resolution update failed: Resolve is not running";
    return false;
  };
  settle();
  press("Match resolution");
  EXPECT_FALSE(app.resolution_mismatch);
}

TEST_F(MismatchDialogTest, ASuccessfulMatchCloses) {
  settle();
  press("Match resolution");
  EXPECT_EQ(f.recorded.calls, std::vector<std::string>{"match_resolution_then_transfer"});
  EXPECT_FALSE(app.resolution_mismatch);
}

TEST_F(MismatchDialogTest, CancelTransfersNothingAndKeepsTheStatus) {
  settle();
  press("Cancel");
  EXPECT_TRUE(f.recorded.calls.empty());
  EXPECT_FALSE(app.resolution_mismatch);
  EXPECT_EQ(app.status, "before");
}

}  // namespace
}  // namespace corvane
