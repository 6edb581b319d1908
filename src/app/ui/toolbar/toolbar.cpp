/*
 * Draws the toolbar from a read-only App into a ToolbarAction and applies that action afterwards.
 * The first framed group holds Grab stills and the cluster threshold controls. The second holds
 * the view-mode radio buttons and, when Groups/Sets is chosen, the Lightbox/List toggle.
 * slider_reclusters decides whether a threshold change reclusters now. apply_toolbar_action
 * carries out the grab, view, display, threshold and recluster steps in that order.
 */
#include "app/ui/toolbar/toolbar.h"

#include <imgui.h>

#include <string>

#include "app/ui/widgets.h"

namespace corvane {
namespace {

// kViewLabels and kViews are indexed together, so they must keep the same length and order.
const char* const kViewLabels[] = {"Timeline Edit List", "Groups/Sets", "Compare", "IDT/Colour Management"};
const ViewMode kViews[] = {ViewMode::TimelineEditList, ViewMode::GroupsSets, ViewMode::Compare,
                           ViewMode::IdtColourManagement};

void grab_and_cluster_controls(const App& app, const UiContext& ui, ToolbarAction& action) {
  ui::text("Tools");
  ui::WrapRow row;
  row.next(ui::button_width("Grab stills"));
  // Disabled while any grab, import or verification runs, so a grab is never started on top of
  // one.
  if (ui::button("Grab stills", !app.grabbing && !app.importing && !app.verifying_stills)) action.grab_stills = true;
  row.next(ImGui::CalcTextSize("Cluster threshold").x);
  ui::text("Cluster threshold");
  // The value stands beside the slider in a cell wide enough for the largest one, so the row
  // does not shift while dragging; slider and value take 160 points together.
  const float value_width = ImGui::CalcTextSize("100").x;
  // For example, with 8-point item spacing and a 20-point value cell, the slider is 132 points
  // wide.
  const float slider_width = 160.0f - ImGui::GetStyle().ItemSpacing.x - value_width;
  row.next(160.0f);
  // Values above 100 are shown as 100, the slider's top.
  int threshold = static_cast<int>(std::min<std::uint32_t>(app.cluster_threshold, 100));
  ImGui::SetNextItemWidth(slider_width);
  // The empty format hides the slider's own text because the value is drawn beside it; NoInput
  // blocks typing a value.
  const bool changed = ImGui::SliderInt("##cluster_threshold", &threshold, 0, 100, "",
                                        ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput);
  // This refers to the last item, so it must be read right after the slider.
  const bool drag_ended = ImGui::IsItemDeactivatedAfterEdit();
  ImGui::SameLine();
  const ImVec2 value_at = ImGui::GetCursorPos();
  ui::text(std::to_string(threshold));
  ImGui::SameLine();
  // Moves to the end of the fixed cell, and the empty Dummy commits that position, so the row ends
  // at the same place whatever the number's width.
  ImGui::SetCursorPos(ImVec2(value_at.x + value_width, value_at.y));
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
  if (changed) action.new_threshold = static_cast<std::uint32_t>(threshold);
  const bool has_hashes = !app.hash_pairs.empty();
  // The button below may also set cluster_shots; either way, at most one recluster is requested
  // per frame.
  if (slider_reclusters(changed, drag_ended, app.last_clustered_at, ui.window.now(), app.grabbing, has_hashes))
    action.cluster_shots = true;
  row.next(ui::button_width("Cluster shots"));
  if (ui::button("Cluster shots", !app.grabbing && has_hashes)) action.cluster_shots = true;
}

void sets_display_toggle(const App& app, ToolbarAction& action) {
  ui::group_separator();
  ui::text("View:");
  SetsDisplay display = app.sets_display;
  ImGui::SameLine();
  if (ui::text_selectable("##sets_lightbox", "Lightbox", display == SetsDisplay::Lightbox)) display = SetsDisplay::Lightbox;
  ImGui::SameLine();
  if (ui::text_selectable("##sets_list", "List", display == SetsDisplay::List)) display = SetsDisplay::List;
  // Reported only on change, so clicking the display already chosen produces no action.
  if (display != app.sets_display) action.new_sets_display = display;
}

float radio_width(const char* label) {
  return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(label).x;
}

// The Mode group's width when its radio buttons stand on one line, margins included.
float mode_group_width() {
  // Starts from 12 points of frame margins, then adds each radio button with its item spacing.
  float width = 12.0f;
  for (const char* label : kViewLabels) width += radio_width(label) + ImGui::GetStyle().ItemSpacing.x;
  return width;
}

void view_tabs(const App& app, ToolbarAction& action) {
  ViewMode chosen = app.view_mode;
  ui::WrapRow row;
  for (std::size_t i = 0; i < std::size(kViews); ++i) {
    row.next(radio_width(kViewLabels[i]));
    if (ImGui::RadioButton(kViewLabels[i], chosen == kViews[i])) chosen = kViews[i];
  }
  if (chosen != app.view_mode) action.new_view_mode = chosen;
  // Uses the chosen mode, so the toggle appears in the same frame in which Groups/Sets is picked.
  if (chosen == ViewMode::GroupsSets) sets_display_toggle(app, action);
}

void toolbar_row(const App& app, ToolbarAction& action) {
  ui::text("Mode");
  view_tabs(app, action);
}

}  // namespace

bool slider_reclusters(bool changed, bool drag_ended_after_change, std::optional<Instant> last_recluster, Instant now,
                       bool grabbing, bool has_hashes) {
  // No recluster while grabbing or without hashes, not even at the end of a drag.
  if (grabbing || !has_hashes) return false;
  // Releasing after an edit always reclusters, so the final value is clustered even when live
  // updates were throttled.
  if (drag_ended_after_change) return true;
  if (!changed) return false;
  // During a drag, live reclusters are at least kLiveReclusterInterval apart; the first one runs
  // when none has happened yet.
  return !last_recluster || now - *last_recluster >= kLiveReclusterInterval;
}

ToolbarAction show_toolbar(const App& app, const UiContext& ui) {
  ToolbarAction action;
  ui::begin_group_frame();
  grab_and_cluster_controls(app, ui, action);
  ui::end_group_frame();
  // The second group goes beside the first while it fits, else below it.
  ui::WrapRow groups;
  groups.next(0.0f);
  groups.next(mode_group_width());
  ui::begin_group_frame();
  toolbar_row(app, action);
  ui::end_group_frame();
  return action;
}

void grab_or_remind(App& app, UiContext& ui) {
  if (app.show_bypass_reminder) {
    // The tick box is reset only when the dialog opens, so further clicks while it is open keep
    // the user's choice.
    if (!app.reminder_dialog_open) {
      app.reminder_dialog_open = true;
      app.reminder_do_not_show_again = false;
    }
    // Records the still source for the reminder dialog; no pipeline starts on this path.
    app.reminder_still_source = app.still_source;
  } else {
    ui.actions.start_resolve_pipeline(app, app.still_source);
  }
}

void apply_toolbar_action(App& app, UiContext& ui, const ToolbarAction& action) {
  if (action.grab_stills) {
    grab_or_remind(app, ui);
    ui.window.request_repaint();
  }
  // View and display changes are plain assignments; unlike a grab, they request no repaint here.
  if (action.new_view_mode) app.view_mode = *action.new_view_mode;
  if (action.new_sets_display) app.sets_display = *action.new_sets_display;
  if (action.new_threshold) {
    app.cluster_threshold = *action.new_threshold;
    // sets_revision goes up on every threshold change, even when no recluster follows.
    app.sets_revision += 1;
  }
  // Runs after the threshold is stored, so recluster_sets sees the new value in the App.
  if (action.cluster_shots) ui.actions.recluster_sets(app);
}

}  // namespace corvane
