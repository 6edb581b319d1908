// Sections: list edits, the rows, the workflow cards, the dialog.
#include "app/ui/dialogs/settings_dialog.h"

#include <imgui_stdlib.h>

#include <algorithm>
#include <optional>

#include "app/app_settings.h"
#include "app/ui/widgets.h"

namespace corvane {
namespace {

// Visible text lines of the DCTL directories field.
constexpr float kDctlRows = 3.0f;

// Pairs a checkbox label with the step it toggles; the order of kStepBoxes is the order of the
// boxes on each card.
struct StepBox {
  const char* label;
  WorkflowStep step;
};
constexpr StepBox kStepBoxes[] = {
    {"Create timelines from current bin", WorkflowStep::CreateTimelinesFromCurrentBin},
    {"Match timeline resolution to source", WorkflowStep::MatchTimelineResolution},
    {"Inherit project color settings", WorkflowStep::InheritProjectColorSettings},
};

// Shared by both list toggles: a tick appends only when the value is absent, so ticking twice
// keeps one entry; an untick erases every equal entry and leaves the rest in order.
template <class T>
void toggle_in(std::vector<T>& list, const T& value, bool ticked) {
  if (!ticked) {
    std::erase(list, value);
  } else if (std::find(list.begin(), list.end(), value) == list.end()) {
    list.push_back(value);
  }
}

// ---- the rows

void suffix_field(const char* label, const char* id, std::string& value) {
  ui::text(label);
  ImGui::InputText(id, &value);
}

void still_capture_row(App& app) {
  ui::text("Still capture position:");
  const struct {
    const char* label;
    StillSource source;
  } choices[] = {{"First frame", StillSource::FirstFrame},
                 {"Middle frame", StillSource::MiddleFrame},
                 {"Both (first + middle)", StillSource::Both}};
  for (std::size_t i = 0; i < std::size(choices); ++i) {
    // From the second choice on, SameLine keeps the three radios on one row; a click only assigns
    // app.still_source.
    if (i > 0) ImGui::SameLine();
    if (ImGui::RadioButton(choices[i].label, app.still_source == choices[i].source)) app.still_source = choices[i].source;
  }
}

void output_resolutions_editor(App& app) {
  ui::text("Video output sizing resolutions:");
  for (const char* text : kOutputResolutions) {
    // The tick is derived from the list each frame, so the box follows the list even when it is
    // changed elsewhere, such as by "Cancel".
    bool ticked = std::find(app.video_output_resolutions.begin(), app.video_output_resolutions.end(), text) !=
                  app.video_output_resolutions.end();
    if (ImGui::Checkbox(text, &ticked)) toggle_resolution(app.video_output_resolutions, text, ticked);
  }
  if (app.video_output_resolutions.empty()) ui::text("Select at least one resolution to enable output sizing");
}

void sdi_link_row(App& app) {
  ImGui::AlignTextToFramePadding();
  ui::text("SDI link configuration:");
  ImGui::SameLine();
  if (ImGui::BeginCombo("##settings_sdi_link_mode", sdi_link_mode_label(app.resolve_sdi_link_mode))) {
    // The current mode is drawn selected; picking one assigns it at once, before any save.
    for (const SdiLinkMode mode : {SdiLinkMode::Single, SdiLinkMode::Dual, SdiLinkMode::Quad}) {
      if (ImGui::Selectable(sdi_link_mode_label(mode), app.resolve_sdi_link_mode == mode)) app.resolve_sdi_link_mode = mode;
    }
    ImGui::EndCombo();
  }
}

void dctl_folders_field(App& app) {
  ui::text("GoPro ACES DCTL search directories (one path per line):");
  const ImGuiStyle& style = ImGui::GetStyle();
  // Width is the available width but at least 1; height is three text lines plus top and bottom
  // padding, e.g. 3 × 16 + 2 × 3 = 54 with a 16-pixel line and 3-pixel padding.
  const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 1.0f),
                    ImGui::GetTextLineHeight() * kDctlRows + style.FramePadding.y * 2.0f);
  ImGui::InputTextMultiline("##settings_dctl_dirs", &app.gopro_aces_dctl_dirs_text, size);
}

// ---- the workflow cards

// The body of one card: its name with "Delete", then the step boxes.
void workflow_step_checkboxes(WorkflowDef& workflow, std::size_t index, std::optional<std::size_t>& pending_delete) {
  ImGui::AlignTextToFramePadding();
  ui::text("Name:");
  ImGui::SameLine();
  ImGui::InputText("##workflow_name", &workflow.name);
  ImGui::SameLine();
  // Only records the index; the erase happens in workflows_editor after every card is drawn.
  if (ImGui::Button("Delete")) pending_delete = index;
  for (const StepBox& box : kStepBoxes) {
    bool ticked = std::find(workflow.steps.begin(), workflow.steps.end(), box.step) != workflow.steps.end();
    // Ticks come from the workflow's step list each frame; a new tick appends the step at the end,
    // so the list order is tick order.
    if (ImGui::Checkbox(box.label, &ticked)) toggle_workflow_step(workflow.steps, box.step, ticked);
  }
}

void workflows_editor(App& app) {
  ui::text("Workflows:");
  ImGui::Separator();
  if (app.workflows.empty()) ui::text("No custom workflows");
  // A card's "Delete" takes effect once every card of the frame is drawn.
  std::optional<std::size_t> pending_delete;
  for (std::size_t i = 0; i < app.workflows.size(); ++i) {
    // Every card reuses "##workflow_name", "Delete" and the step labels; the index scopes those
    // ids per card.
    ImGui::PushID(static_cast<int>(i));
    ui::begin_group_frame();
    workflow_step_checkboxes(app.workflows[i], i, pending_delete);
    ui::end_group_frame();
    ImGui::PopID();
  }
  // Erasing after the loop keeps the indices of cards still to be drawn valid; if two "Delete"
  // buttons fired in one frame, only the later index is kept.
  if (pending_delete) app.workflows.erase(app.workflows.begin() + static_cast<std::ptrdiff_t>(*pending_delete));
  // Added after the delete, so its number counts the workflows that remain: with three, deleting
  // one and adding gives "Workflow 3".
  if (ImGui::Button("Add workflow")) add_workflow(app.workflows);
}

void settings_buttons(App& app, UiContext& ui, bool& close_requested) {
  if (ImGui::Button("Save")) {
    save_settings_dialog(app, ui.actions.set_sdi_link);
    close_requested = true;
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) {
    // Since every edit above went straight into app, re-reading the stored settings is what undoes
    // them.
    reload_settings(app);
    close_requested = true;
  }
}

}  // namespace

void toggle_resolution(std::vector<std::string>& resolutions, std::string_view text, bool ticked) {
  // Converted to std::string so toggle_in compares and stores whole strings.
  toggle_in(resolutions, std::string(text), ticked);
}

void toggle_workflow_step(std::vector<WorkflowStep>& steps, WorkflowStep step, bool ticked) {
  toggle_in(steps, step, ticked);
}

void add_workflow(std::vector<WorkflowDef>& workflows) {
  // n is the size plus one at the moment of adding; the name is not checked against existing ones.
  workflows.push_back(WorkflowDef{"Workflow " + std::to_string(workflows.size() + 1), {}});
}

const char* sdi_link_mode_label(SdiLinkMode mode) {
  // Single and any value outside the three named cases both fall through to "Single link".
  switch (mode) {
    case SdiLinkMode::Dual:
      return "Dual link";
    case SdiLinkMode::Quad:
      return "Quad link";
    case SdiLinkMode::Single:
      break;
  }
  return "Single link";
}

void show_settings_dialog(App& app, UiContext& ui, bool& close_requested) {
  // One group holds every section; the call order here is the order on screen, with "Save" and
  // "Cancel" last.
  ImGui::BeginGroup();
  suffix_field("Processed EDL suffix (appended to timeline name):", "##settings_export_suffix", app.export_suffix);
  ui::space(4.0f);
  suffix_field("Per-clip timeline suffix (Utilities \xe2\x86\x92 Create timelines from bin):", "##settings_timeline_suffix",
               app.timeline_suffix);
  ImGui::Separator();
  still_capture_row(app);
  ImGui::Separator();
  ImGui::Checkbox("Show grade bypass reminder before grabbing stills", &app.show_bypass_reminder);
  ImGui::Checkbox("Use Resolve interlaced timeline handling", &app.use_resolve_interlaced_timeline_handling);
  ImGui::Checkbox("Show Auto-organise bins in Utilities menu", &app.show_auto_organise_bins);
  ImGui::Separator();
  output_resolutions_editor(app);
  ImGui::Separator();
  sdi_link_row(app);
  ImGui::Separator();
  dctl_folders_field(app);
  ImGui::Separator();
  workflows_editor(app);
  settings_buttons(app, ui, close_requested);
  ImGui::EndGroup();
}

}  // namespace corvane
