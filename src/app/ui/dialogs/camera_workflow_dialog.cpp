// Sections: labels, one camera's frame, the body.
#include "app/ui/dialogs/camera_workflow_dialog.h"

#include <imgui_stdlib.h>

#include <string>

#include "app/ui/widgets.h"

namespace corvane {
namespace {

constexpr float kClipColourComboWidth = 160.0f;

// ---- one camera's frame

void clip_colour_row(CameraWorkflowEntry& group) {
  // The colour combo shows only while the box is ticked; unticking keeps the chosen name in
  // clip_color.
  ImGui::Checkbox("Apply clip color", &group.apply_clip_color);
  if (!group.apply_clip_color) return;
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kClipColourComboWidth);
  // BeginCombo returns false while the list is closed, and EndCombo is then not called.
  if (!ImGui::BeginCombo("##camera_workflow_color", group.clip_color.c_str())) return;
  for (const char* name : kClipColours) {
    // Marks the current colour by string comparison; a name not in kClipColours shows in the
    // preview but matches no entry.
    if (ImGui::Selectable(name, group.clip_color == name)) group.clip_color = name;
  }
  ImGui::EndCombo();
}

void camera_frame(CameraWorkflowEntry& group, const UiFonts& fonts) {
  // The caller's PushID makes "##target_idt" and the combo ID distinct for each camera frame.
  ui::begin_group_frame();
  ui::strong_text(fonts, group.label);
  ImGui::SameLine();
  ui::text("shots: " + std::to_string(group.shots.size()));
  if (auto rule = rule_label(group.source)) {
    ImGui::SameLine();
    ui::text(*rule);
  }
  ui::text(detected_idt_label(group.detected_idt));
  ImGui::AlignTextToFramePadding();
  ui::text("Target IDT:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kTargetIdtFieldWidth);
  ImGui::InputText("##target_idt", &group.target_idt);
  clip_colour_row(group);
  ui::end_group_frame();
  // Six pixels between consecutive camera frames.
  ui::space(6.0f);
}

}  // namespace

// ---- labels

std::string detected_idt_label(const std::optional<std::string>& detected_idt) {
  return "Detected IDT: " + (detected_idt ? *detected_idt : std::string("<none>"));
}

std::optional<std::string> rule_label(const std::optional<std::string>& source) {
  if (!source) return std::nullopt;
  return "rule: " + *source;
}

// ---- the body

void camera_workflow_dialog(std::vector<CameraWorkflowEntry>& groups, const std::vector<std::string>& warnings,
                            bool& apply, bool& close, const UiFonts& fonts) {
  ui::text("Detected camera groups from auto-source inference. Choose target IDT per group and optionally assign clip "
           "colors.");
  ImGui::Separator();
  if (!warnings.empty()) {
    ui::text_coloured(kDetectionWarningColour, "Detection warnings: " + std::to_string(warnings.size()));
    // Closed each time the dialog opens.
    ImGui::SetNextItemOpen(false, ImGuiCond_Appearing);
    if (ImGui::CollapsingHeader("Show warnings")) {
      for (const std::string& warning : warnings) ui::text(warning);
    }
    ImGui::Separator();
  }

  // The groups scroll; the separator and the button row stay below them.
  const ImGuiStyle& style = ImGui::GetStyle();
  // Room below the list for two item gaps, the 1 px separator and one button row. With 4 px
  // spacing and a 19 px frame this is 28, and the negative height tells BeginChild to leave that
  // much.
  const float footer = style.ItemSpacing.y * 2.0f + 1.0f + ImGui::GetFrameHeight();
  if (ImGui::BeginChild("##camera_groups", ImVec2(0.0f, -footer))) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
      // Index IDs keep each frame's widgets apart even when two groups share a label.
      ImGui::PushID(static_cast<int>(g));
      camera_frame(groups[g], fonts);
      ImGui::PopID();
    }
  }
  ImGui::EndChild();

  ImGui::Separator();
  if (ImGui::Button("Apply")) {
    // Apply also closes, so the dispatcher both hands the record on and stops keeping it open.
    apply = true;
    close = true;
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) close = true;
}

}  // namespace corvane
