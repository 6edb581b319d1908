/*
 * Tests the Camera Workflow dialog. It checks the label helpers first, then draws the dialog
 * through show_dialogs with two camera groups over a six-shot working timeline. Each group is a
 * CameraWorkflowEntry whose target IDT starts from its detected IDT, or empty without one. The
 * dialog edits these entries in place within App's camera_workflow: Apply hands the record to the
 * apply action, while Cancel and the title-bar close drop it. Widget IDs are rebuilt from the
 * groups child window and the group's int index. Results are read from the entries, status, window
 * visibility and recorded calls.
 */
#include "app/ui/dialogs/camera_workflow_dialog.h"

#include <gtest/gtest.h>

#include "app/ui/dialogs/dialogs.h"
#include "ui_fixtures.h"

namespace corvane {
namespace {

using test::ImGuiHarness;
using test::occurrences;
using test::UiFixture;

TEST(CameraWorkflowRules, Labels) {
  EXPECT_EQ(detected_idt_label(std::string("ARRI LogC3")), "Detected IDT: ARRI LogC3");
  EXPECT_EQ(detected_idt_label(std::nullopt), "Detected IDT: <none>");
  EXPECT_EQ(rule_label(std::string("ARRI ALEXA Mini, LogC3")), "rule: ARRI ALEXA Mini, LogC3");
  EXPECT_EQ(rule_label(std::nullopt), std::nullopt);
  EXPECT_EQ(kClipColours.front(), std::string("Blue"));
  EXPECT_EQ(kClipColours.back(), std::string("Cream"));
}

CameraWorkflowEntry camera(std::string label, std::vector<std::uint64_t> shots, std::optional<std::string> idt,
                           std::optional<std::string> source) {
  CameraWorkflowEntry e;
  e.label = std::move(label);
  e.shots = std::move(shots);
  e.target_idt = idt.value_or("");
  e.detected_idt = std::move(idt);
  e.source = std::move(source);
  return e;
}

// Two cameras of a working timeline of six shots, no warnings.
struct CameraWorkflowTest : ::testing::Test {
  UiFixture f;
  App app;

  CameraWorkflowTest() {
    ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
    test::give_working_timeline(app, 6);
    // "before" lets the tests see that cancelling or closing leaves the status alone.
    app.status = "before";
    app.camera_workflow = CameraWorkflowState{
        {camera("ARRI", {0, 2, 3}, "ARRI LogC3", "ARRI ALEXA Mini"), camera("Sony", {1}, std::nullopt, std::nullopt)},
        {},
        0,
        0};
  }
  std::function<void()> drawer() {
    return [this] { show_dialogs(app, f.ui); };
  }
  void settle() { f.harness.frames(2, drawer()); }
  std::vector<CameraWorkflowEntry>& groups() { return app.camera_workflow->entries; }

  // The body's texts, drawn in a window of its own.
  std::string texts() {
    std::string text;
    // Unlike the assign dialog's helper, this one draws on App's live state, with local apply and
    // close flags. Anything the body edits lands in App.
    CameraWorkflowState& state = *app.camera_workflow;
    f.harness.frame([&] {
      bool apply = false, close = false;
      // The fixed window size gives the body a stable width while its texts are logged.
      ImGui::SetNextWindowSize(ImVec2(760, 520));
      ImGui::Begin("Camera body");
      text = ImGuiHarness::logged([&] { camera_workflow_dialog(state.entries, state.warnings, apply, close, f.ui.fonts); });
      ImGui::End();
    });
    return text;
  }
  static ImGuiWindow* groups_area() {
    // The groups scroll in a child named "##camera_groups" under the dialog, found here by its
    // name prefix.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (std::string_view(w->Name).starts_with("Camera Workflow/##camera_groups")) return w;
    return nullptr;
  }
  // A widget of group g's frame; the groups scroll in a child window.
  static ImGuiID in_group(int g, const char* label) {
    ImGuiWindow* w = groups_area();
    // Group g's widgets are scoped by g's int bytes under that child, so the same label yields a
    // distinct ID in each group.
    return w == nullptr ? 0 : ImHashStr(label, 0, ImHashData(&g, sizeof g, w->ID));
  }
  void press(ImGuiID id) {
    f.harness.press(id);
    f.harness.frames(2, drawer());
  }
};

// The body should show one frame per group. Sony has no source, so no "rule" follows its shot
// count, while both groups get a target field and a clip-colour checkbox.
TEST_F(CameraWorkflowTest, OneFramePerCamera) {
  settle();
  EXPECT_TRUE(ImGuiHarness::window_shown("Camera Workflow"));
  const std::string text = texts();
  EXPECT_NE(text.find("Detected camera groups from auto-source inference. Choose target IDT per group and optionally "
                      "assign clip colors."),
            std::string::npos);
  EXPECT_NE(text.find("ARRI shots: 3 rule: ARRI ALEXA Mini"), std::string::npos) << text;
  EXPECT_NE(text.find("Detected IDT: ARRI LogC3"), std::string::npos);
  EXPECT_NE(text.find("Sony shots: 1"), std::string::npos);
  EXPECT_EQ(text.find("Sony shots: 1 rule"), std::string::npos);  // no source, no rule
  EXPECT_NE(text.find("Detected IDT: <none>"), std::string::npos);
  EXPECT_EQ(occurrences(text, "Target IDT:"), 2u);
  EXPECT_EQ(occurrences(text, "Apply clip color"), 2u);
  EXPECT_NE(text.find("[ Apply ]"), std::string::npos);
  EXPECT_NE(text.find("[ Cancel ]"), std::string::npos);
  // Without warnings there is neither their count nor their section.
  EXPECT_EQ(text.find("Detection warnings"), std::string::npos);
  EXPECT_EQ(text.find("Show warnings"), std::string::npos);
  // Drawing alone records no action call.
  EXPECT_TRUE(f.recorded.calls.empty());
}

// Two warnings give a count of 2 in the header, and the warnings section starts closed. After
// "Show warnings" is pressed, the dialog's draw list holds vertices in kDetectionWarningColour.
TEST_F(CameraWorkflowTest, WarningsAreCountedAndShownOnRequest) {
  app.camera_workflow->warnings = {"Shot #004 'C003' has ambiguous source inference and was skipped",
                                   "Camera 'ARRI' has multiple detected transforms: ARRI LogC3 (2), ARRI LogC4 (1)"};
  settle();
  std::string text = texts();
  EXPECT_NE(text.find("Detection warnings: 2"), std::string::npos);
  EXPECT_NE(text.find("Show warnings"), std::string::npos);
  EXPECT_EQ(text.find("ambiguous source inference"), std::string::npos);  // closed at first
  press(ImGuiHarness::id_in("Camera Workflow", "Show warnings"));
  ImGuiWindow* dialog = ImGui::FindWindowByName("Camera Workflow");
  ASSERT_NE(dialog, nullptr);
  int warning_colour = 0;
  for (const ImDrawVert& v : dialog->DrawList->VtxBuffer) warning_colour += v.col == kDetectionWarningColour ? 1 : 0;
  EXPECT_GT(warning_colour, 0);
  // The body is redrawn inside the window named "Camera Workflow", so it picks up the section's
  // stored open state and logs the warning texts.
  f.harness.frame([&] {
    ImGui::Begin("Camera Workflow");
    text = ImGuiHarness::logged([&] {
      bool apply = false, close = false;
      camera_workflow_dialog(app.camera_workflow->entries, app.camera_workflow->warnings, apply, close, f.ui.fonts);
    });
    ImGui::End();
  });
  EXPECT_NE(text.find("Shot #004 'C003' has ambiguous source inference and was skipped"), std::string::npos);
  EXPECT_NE(text.find("ARRI LogC3 (2), ARRI LogC4 (1)"), std::string::npos);
}

// Only group 1 receives the typing. Group 0 keeps the target it took from its detected IDT, which
// shows each field is bound to its own entry.
TEST_F(CameraWorkflowTest, EditsStayInTheRecordFromFrameToFrame) {
  settle();
  // Activation as the keyboard's text-input key gives it: the field takes the typing.
  f.harness.press(in_group(1, "##target_idt"));
  // The PreferInput activation flag makes the pressed field start text input, so the following
  // type() goes into it.
  ImGui::GetCurrentContext()->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
  f.harness.frame(drawer());
  f.harness.type("S-Log3", drawer());
  f.harness.frames(2, drawer());
  ASSERT_TRUE(app.camera_workflow);
  EXPECT_EQ(groups()[1].target_idt, "S-Log3");
  EXPECT_EQ(groups()[0].target_idt, "ARRI LogC3");
}

// Each group keeps its own colour and its own popup; unticking hides the colour, not forgets it.
TEST_F(CameraWorkflowTest, ClipColoursPerGroup) {
  settle();
  // While "Apply clip color" is unticked no colour combo is drawn, so no colour name appears.
  EXPECT_EQ(texts().find("Blue"), std::string::npos);  // no combo box while unticked
  press(in_group(0, "Apply clip color"));
  press(in_group(1, "Apply clip color"));
  EXPECT_TRUE(groups()[0].apply_clip_color);
  const ImGuiID combo0 = in_group(0, "##camera_workflow_color");
  const ImGuiID combo1 = in_group(1, "##camera_workflow_color");
  // Each group's combo gets its own ID, which is why opening one opens only that group's popup.
  EXPECT_NE(combo0, combo1);

  // Open group 0's list and choose "Red".
  press(combo0);
  ImGuiWindow* popup = ImGui::GetCurrentContext()->OpenPopupStack.empty()
                           ? nullptr
                           : ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.size(), 1u);  // only this group's
  // The "Red" item's ID is hashed under the popup window's ID.
  press(ImHashStr("Red", 0, popup->ID));
  EXPECT_EQ(groups()[0].clip_color, "Red");
  EXPECT_EQ(groups()[1].clip_color, "Blue");

  // Unticking hides the combo, but clip_color still holds "Red", and re-ticking shows it again.
  press(in_group(0, "Apply clip color"));
  EXPECT_FALSE(groups()[0].apply_clip_color);
  EXPECT_EQ(texts().find("Red"), std::string::npos);
  press(in_group(0, "Apply clip color"));
  EXPECT_NE(texts().find("Red"), std::string::npos);
  EXPECT_EQ(groups()[0].clip_color, "Red");
}

// Cancel resets camera_workflow and hides the window. A fresh state then shows the dialog again,
// and the title-bar close ("#CLOSE") resets it too. Neither path calls an action or changes the
// status.
TEST_F(CameraWorkflowTest, CancelAndTheCloseButtonDropTheRecord) {
  settle();
  press(ImGuiHarness::id_in("Camera Workflow", "Cancel"));
  EXPECT_FALSE(app.camera_workflow);
  EXPECT_FALSE(ImGuiHarness::window_shown("Camera Workflow"));

  app.camera_workflow = CameraWorkflowState{{camera("RED", {4}, "RED Log3G10", std::nullopt)}, {}, 0, 0};
  settle();
  EXPECT_TRUE(ImGuiHarness::window_shown("Camera Workflow"));
  press(ImGuiHarness::id_in("Camera Workflow", "#CLOSE"));
  EXPECT_FALSE(app.camera_workflow);
  EXPECT_TRUE(f.recorded.calls.empty());
  EXPECT_EQ(app.status, "before");
}

TEST_F(CameraWorkflowTest, ApplyHandsTheEditedRecordToTheAction) {
  std::optional<CameraWorkflowState> seen;
  // The test's apply action copies the record and resets it, as a successful apply would. The copy
  // shows what the dialog handed over.
  f.recorded.camera_apply = [&](App& a) {
    seen = a.camera_workflow;
    a.camera_workflow.reset();
    a.status = "Camera workflow applied: IDT 4 (skipped 0, unmatched 0, missing IDT 0)";
  };
  settle();
  press(in_group(1, "Apply clip color"));
  press(ImGuiHarness::id_in("Camera Workflow", "Apply"));
  EXPECT_EQ(f.recorded.calls, std::vector<std::string>{"apply_camera_workflow_choices"});
  ASSERT_TRUE(seen);
  // The tick made on group 1 is already in the record when Apply runs.
  EXPECT_TRUE(seen->entries[1].apply_clip_color);
  EXPECT_FALSE(app.camera_workflow);
  EXPECT_FALSE(ImGuiHarness::window_shown("Camera Workflow"));
}

// Apply after the working EDL went: the action only reports, and the dialog stays with its edits.
TEST_F(CameraWorkflowTest, ApplyWithoutAnEdlKeepsTheDialogOpen) {
  // This action only reports a missing EDL and leaves camera_workflow set. The dialog therefore
  // stays open with the clip-colour tick still in place.
  f.recorded.camera_apply = [](App& a) {
    if (!a.current_edl) a.status = "Current EDL not loaded";
  };
  settle();
  press(in_group(0, "Apply clip color"));
  app.current_edl.reset();
  press(ImGuiHarness::id_in("Camera Workflow", "Apply"));
  EXPECT_EQ(app.status, "Current EDL not loaded");
  ASSERT_TRUE(app.camera_workflow);
  EXPECT_TRUE(groups()[0].apply_clip_color);
  EXPECT_TRUE(ImGuiHarness::window_shown("Camera Workflow"));
}

}  // namespace
}  // namespace corvane
