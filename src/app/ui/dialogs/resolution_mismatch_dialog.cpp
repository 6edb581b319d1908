// The "Timeline Resolution Mismatch" dialog: between "Transfer Grades" and the transfer when the
// timeline that receives the grades (the working one) and the one they come from differ in
// resolution. The user matches the receiving timeline first, transfers as it is, or cancels.
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/widgets.h"

namespace corvane {

std::string resolution_label(const char* what, std::uint32_t width, std::uint32_t height) {
  return std::string(what) + ": " + std::to_string(width) + "x" + std::to_string(height);
}

void resolution_mismatch_dialog(ResolutionMismatchState& state, App& app, UiContext& ui, bool& done) {
  ui::text("Target timeline: '" + state.current_name + "'");
  ui::text(resolution_label("Current resolution", state.current_width, state.current_height));
  ImGui::Separator();
  ui::text("Source timeline: '" + state.target_name + "'");
  ui::text(resolution_label("Source resolution", state.target_width, state.target_height));
  if (state.error) {
    ui::space(6.0f);
    ui::text_coloured(kMismatchErrorColour, *state.error);
  }
  ImGui::Separator();
  // A failed match leaves its text in the record, shown from the next frame on.
  if (ImGui::Button("Match resolution") && ui.actions.match_resolution_then_transfer(app, state)) done = true;
  ImGui::SameLine();
  if (ImGui::Button("Continue without change")) {
    ui.actions.transfer_grades(app);
    done = true;
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) done = true;
}

}  // namespace corvane
