// The "Import" dialog: an EDL chosen with the system's file dialog becomes the working timeline.
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/widgets.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace corvane {

std::string import_file_label(const std::optional<std::string>& path) {
  if (!path) return "Not selected";
  const auto name = path_file_name(*path);
  if (!name || name->empty()) return "Not selected";
  return utf8_lossy(*name);
}

void import_dialog(App& app, UiContext& ui, bool& confirmed) {
  ui::text("Select both a video and an EDL to import:");
  ImGui::Separator();
  ImGui::AlignTextToFramePadding();
  ui::text("EDL:");
  ImGui::SameLine();
  ui::mono_text(ui.fonts, import_file_label(app.import_edl_path));
  ImGui::SameLine();
  if (ImGui::Button("Browse")) {
    // The frame waits for the user's choice; a cancelled dialog keeps the earlier one.
    if (auto chosen = ui.window.open_file_dialog(FileFilter{"EDL", {"edl"}})) app.import_edl_path = std::move(*chosen);
  }
  ImGui::Separator();

  // Right to left: "Cancel" at the right edge, "Import EDL" before it.
  ui::right_aligned_row({"Import EDL", "Cancel"});
  const bool can_import = app.import_edl_path.has_value();
  ImGui::BeginDisabled(!can_import);
  const bool import_clicked = ImGui::Button("Import EDL");
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) confirmed = true;
  if (import_clicked && can_import) {
    const std::string path = *app.import_edl_path;
    Result<void> imported = ui.actions.import_edl_file(app, path);
    if (imported) {
      confirmed = true;
    } else {
      app.status = imported.error().full();
    }
  }
}

}  // namespace corvane
