// The "Camera Workflow" dialog's body: the shots of the working timeline grouped by detected
// camera, one frame per camera with its target IDT and optional clip colour, edited in place in
// the dialog's record (App::camera_workflow, built by the camera-workflow preview). Apply and
// Cancel only set the frame's flags; the dispatcher puts the record back, drops it or hands it
// to the apply action.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/ui/ui_context.h"

namespace corvane {

// The clip colours, in the order the combo box offers them.
inline constexpr std::array<const char*, 16> kClipColours = {
    "Blue", "Cyan", "Green", "Yellow", "Red", "Pink", "Purple", "Fuchsia",
    "Rose", "Lavender", "Sky", "Mint", "Lemon", "Sand", "Cocoa", "Cream"};

inline constexpr ImU32 kDetectionWarningColour = IM_COL32(220, 170, 90, 255);
inline constexpr float kCameraWorkflowWidth = 760.0f;
inline constexpr float kCameraWorkflowHeight = 520.0f;
inline constexpr float kTargetIdtFieldWidth = 420.0f;

// "Detected IDT: {}", or "Detected IDT: <none>".
std::string detected_idt_label(const std::optional<std::string>& detected_idt);
// "rule: {}" with the group's source label; none without one.
std::optional<std::string> rule_label(const std::optional<std::string>& source);

// Draws the body; `apply` and `close` start false each frame. "Apply" sets both, "Cancel"
// sets `close`.
void camera_workflow_dialog(std::vector<CameraWorkflowEntry>& groups, const std::vector<std::string>& warnings,
                            bool& apply, bool& close, const UiFonts& fonts);

}  // namespace corvane
