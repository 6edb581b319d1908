/*
 * Routes each gesture a central view returned to the handler for the current tab.
 * `apply_view_actions` walks the list in order and switches on `app.view_mode` for every action:
 * the edit list and groups-and-sets views go to the selection handler, the IDT view goes to the
 * IDT handler, and Compare drops every action. Each handler tests the variant with `std::get_if`
 * and ignores any variant it does not know.
 */
#include "app/actions/view_actions.h"

#include <vector>

#include "app/actions/resolve/camera_workflow.h"
#include "app/actions/resolve/idt_workflow.h"
#include "app/sets.h"

namespace corvane {

namespace {

void apply_selection_action(App& app, const ViewAction& action) {
  if (const auto* toggle = std::get_if<ToggleSelection>(&action)) {
    // `erase` returns 0 only when the shot was not selected, so one call removes a selected shot
    // and the insert adds an unselected one.
    if (app.selected_shots.erase(toggle->shot) == 0) app.selected_shots.insert(toggle->shot);
  } else if (const auto* assign = std::get_if<AssignToSet>(&action)) {
    // A shot outside the selection is assigned alone and becomes the selection.
    if (!app.selected_shots.contains(assign->shot)) app.selected_shots = {assign->shot};
    // The dialog gets the whole selection as a list, in the set's ascending order.
    open_assign_set_dialog(app, std::vector<std::uint64_t>(app.selected_shots.begin(), app.selected_shots.end()));
  }
}

void apply_idt_action(App& app, const Window& window, const ViewAction& action) {
  if (const auto* rec709 = std::get_if<ApplyRec709>(&action)) {
    apply_rec709_to_shots(app, window, rec709->shots);
  } else if (const auto* source = std::get_if<ApplyAutoSource>(&action)) {
    apply_auto_source_to_shots(app, window, source->shots);
  } else if (std::holds_alternative<OpenCameraWorkflow>(action)) {
    preview_camera_workflow(app);
  } else if (const auto* include = std::get_if<SetRec709Include>(&action)) {
    set_rec709_include(app, include->shot, include->include);
  }
}

}  // namespace

void apply_view_actions(App& app, const Window& window, const ViewActions& actions) {
  for (const ViewAction& action : actions) {
    switch (app.view_mode) {
      case ViewMode::TimelineEditList:
      case ViewMode::GroupsSets:
        apply_selection_action(app, action);
        break;
      case ViewMode::IdtColourManagement:
        apply_idt_action(app, window, action);
        break;
      case ViewMode::Compare:
        break;
    }
  }
}

}  // namespace corvane
