// Sections: shortcut keys, labels, the four menus and their submenus, the menu bar.
#include "app/ui/views/menu_bar.h"

#include <algorithm>
#include <cfloat>

#include "app/actions/jobs.h"
#include "app/ui/fonts.h"
#include "app/ui/keys.h"
#include "app/ui/widgets.h"
#include "util/path_text.h"
#include "util/text.h"

namespace corvane {
namespace {

// ---- shortcut keys

bool key_pressed(int key) { return key >= 0 && key < IM_ARRAYSIZE(ImGuiIO::KeysDown) && ImGui::IsKeyPressed(key, true); }

// Hides the press from every later IsKeyPressed of the frame, a focused text field's included,
// without making it fire again in the next frame.
void consume_key(int key) {
  // A duration above zero no longer reads as the first frame of the press. Setting the previous
  // frame's value as well keeps the repeat test from seeing a new press.
  ImGuiIO& io = ImGui::GetIO();
  io.KeysDownDuration[key] = FLT_MIN;
  io.KeysDownDurationPrev[key] = FLT_MIN;
}

// With command_is_super set, the command key is Super; otherwise it is Ctrl.
bool command_held(const UiContext& ui) {
  const ImGuiIO& io = ImGui::GetIO();
  return ui.command_is_super ? io.KeySuper : io.KeyCtrl;
}

// The icon and the text, joined by one space.
std::string label(const char* icon, const char* text) { return std::string(icon) + " " + text; }

// ---- the menus

void recent_jobs_menu(const App& app, MenuActions& actions) {
  // BeginMenu is false while the menu is closed, and EndMenu is called only after it returned
  // true.
  if (!ImGui::BeginMenu(label(icons::Recent, "Recent Jobs").c_str())) return;
  // With no jobs, only the note is drawn and the loop does nothing.
  if (app.recent_jobs.empty()) ui::text("No recent jobs");
  for (std::size_t i = 0; i < app.recent_jobs.size(); ++i) {
    const std::string& path = app.recent_jobs[i];
    const std::string name = recent_job_label(path);
    // A menu is as wide as its items ask for: a button that only fills the row asks for nothing.
    const float width = std::max(ImGui::CalcTextSize(name.data(), name.data() + name.size()).x,
                                 ImGui::GetContentRegionAvail().x);
    // Every item has the same "##recent_job" label, so the index scope keeps their IDs apart.
    ImGui::PushID(static_cast<int>(i));
    if (ui::text_selectable("##recent_job", name, false, std::nullopt, width))
      actions.recent_job = path;
    // The tooltip shows the whole path, passed as an argument, never as a format.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path.c_str());
    ImGui::PopID();
  }
  ImGui::EndMenu();
}

void hover_text(const char* s) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s);
}

void export_menu(MenuActions& actions) {
  if (!ImGui::BeginMenu("Export")) return;
  if (ImGui::MenuItem("Export Perceptual EDL")) actions.export_perceptual_edl = true;
  hover_text("Exports a perceptual EDL with perceptual source TC mapping for manual Resolve import.");
  if (ImGui::MenuItem("RoundTrip Without Perceptual Source TC")) actions.roundtrip_without_tc = true;
  hover_text("Uses Resolve source TC and reimports automatically. No perceptual source TC remap is applied.");
  ImGui::EndMenu();
}

void file_menu(const App& app, MenuActions& actions) {
  if (!ImGui::BeginMenu("File")) return;
  // The shortcut texts here are only labels; the keys themselves are read in read_menu_shortcuts.
  if (ImGui::MenuItem(label(icons::NewJob, "New Job").c_str(), "Ctrl+N")) actions.new_job = true;
  if (ImGui::MenuItem(label(icons::ImportEdl, "Import EDL from File").c_str(), "Ctrl+I")) actions.import_edl = true;
  ImGui::Separator();
  if (ImGui::MenuItem(label(icons::Save, "Save Job").c_str(), "Ctrl+S")) actions.save_job = true;
  if (ImGui::MenuItem(label(icons::Save, "Save Job As...").c_str(), "Ctrl+Shift+S")) actions.save_job_as = true;
  if (ImGui::MenuItem(label(icons::LoadJob, "Load Job").c_str(), "Ctrl+O")) actions.open_job = true;
  recent_jobs_menu(app, actions);
  export_menu(actions);
  ImGui::Separator();
  if (ImGui::MenuItem(label(icons::Settings, "Settings").c_str(), "Ctrl+,")) actions.open_settings = true;
  ImGui::Separator();
  if (ImGui::MenuItem(label(icons::Quit, "Quit").c_str(), "Ctrl+Q")) actions.quit = true;
  ImGui::EndMenu();
}

void edit_menu(bool can_undo, bool can_redo, MenuActions& actions) {
  if (!ImGui::BeginMenu("Edit")) return;
  // Undo and Redo are greyed out while their stacks are empty.
  if (ImGui::MenuItem(label(icons::Undo, "Undo").c_str(), "Ctrl+Z", false, can_undo)) actions.undo = true;
  if (ImGui::MenuItem(label(icons::Redo, "Redo").c_str(), "Ctrl+Shift+Z", false, can_redo)) actions.redo = true;
  ImGui::EndMenu();
}

void utilities_menu(const App& app, MenuActions& actions) {
  if (!ImGui::BeginMenu("Utilities")) return;
  if (ImGui::MenuItem("Inherit project color settings")) actions.inherit_color_settings = true;
  if (ImGui::MenuItem("Create timelines from current bin")) actions.create_timelines = true;
  // This item is shown only while the App's flag is set.
  if (app.show_auto_organise_bins) {
    if (ImGui::MenuItem("Auto-organise bins")) actions.auto_organise = true;
    hover_text(
        "One timeline per sub-bin, named after the bin.\n"
        "Episode numbers (Ep, Episode, E…) are detected and\n"
        "normalised to a smart sort prefix (e.g. Ep01).");
  }
  if (ImGui::MenuItem("Match timeline resolution to source media")) actions.match_resolution = true;
  if (ImGui::MenuItem("Roundtrip current timeline")) actions.roundtrip_current = true;
  ui::text("Workflows");
  ImGui::Separator();
  // The workflows are built again on each frame that the menu is open, and each row is scoped by
  // its index.
  const std::vector<WorkflowDef> workflows = builtin_workflows(app);
  for (std::size_t i = 0; i < workflows.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    if (ui::text_selectable("##workflow", workflow_label(workflows[i].name), false, std::nullopt, -1.0f))
      actions.workflow = workflows[i];
    ImGui::PopID();
  }
  ImGui::EndMenu();
}

void help_menu(MenuActions& actions) {
  if (!ImGui::BeginMenu("Help")) return;
  if (ImGui::MenuItem(label(icons::Updates, "Check for Updates").c_str(), "Ctrl+Shift+U")) actions.check_for_updates = true;
  if (ImGui::MenuItem(label(icons::About, "About").c_str(), "F1")) actions.show_about = true;
  ImGui::EndMenu();
}

void menu_bar_contents(const App& app, bool can_undo, bool can_redo, MenuActions& actions) {
  file_menu(app, actions);
  edit_menu(can_undo, can_redo, actions);
  utilities_menu(app, actions);
  help_menu(actions);
}

}  // namespace

// Shift is demanded only when asked for, but a held Shift never blocks, so Ctrl+Shift+Z would pass
// with shift false. Ctrl is accepted even when the command key is Super.
bool consume_command_shortcut(const UiContext& ui, int key, bool shift) {
  if (!key_pressed(key)) return false;
  const ImGuiIO& io = ImGui::GetIO();
  if (shift && !io.KeyShift) return false;
  // The command modifier first, then Ctrl (the same key off macOS).
  if (!command_held(ui) && !io.KeyCtrl) return false;
  // The key is consumed only when every test has passed.
  consume_key(key);
  return true;
}

bool consume_about_key(const UiContext& ui) {
  // F1 opens About only without Ctrl or the command key held.
  if (!key_pressed(keys::F1) || ImGui::GetIO().KeyCtrl || command_held(ui)) return false;
  consume_key(keys::F1);
  return true;
}

bool undo_shortcut_pressed(const UiContext& ui) {
  // A held Shift is refused here, so Ctrl+Shift+Z goes to redo instead.
  if (ImGui::GetIO().KeyShift) return false;
  return consume_command_shortcut(ui, keys::Z, false);
}

bool redo_shortcut_pressed(const UiContext& ui) {
  // The check short-circuits: when Shift+Z matches, Y is neither tested nor consumed.
  return consume_command_shortcut(ui, keys::Z, true) || consume_command_shortcut(ui, keys::Y, false);
}

MenuActions read_menu_shortcuts(const UiContext& ui) {
  MenuActions actions;
  // Each match consumes its key, so only shortcuts that share a key depend on the order of these
  // calls.
  actions.import_edl = consume_command_shortcut(ui, keys::I, false);
  actions.new_job = consume_command_shortcut(ui, keys::N, false);
  // Shift+S first: Save Job As takes the press, so Save Job does not fire as well.
  actions.save_job_as = consume_command_shortcut(ui, keys::S, true);
  // After Shift+S has consumed the press, key_pressed(S) is false here.
  actions.save_job = consume_command_shortcut(ui, keys::S, false);
  actions.open_job = consume_command_shortcut(ui, keys::O, false);
  actions.open_settings = consume_command_shortcut(ui, keys::Comma, false);
  // Updates need Shift together with U.
  actions.check_for_updates = consume_command_shortcut(ui, keys::U, true);
  actions.quit = consume_command_shortcut(ui, keys::Q, false);
  actions.show_about = consume_about_key(ui);
  return actions;
}

MenuActions menu_bar_shortcuts(const App& app, const UiContext& ui) {
  // The shortcuts are read before the menus are drawn, so a consumed key reaches no later widget
  // in the frame.
  const bool can_undo = !app.undo_stack.empty();
  const bool can_redo = !app.redo_stack.empty();
  MenuActions actions = read_menu_shortcuts(ui);
  if (ImGui::BeginMainMenuBar()) {
    menu_bar_contents(app, can_undo, can_redo, actions);
    ImGui::EndMainMenuBar();
  }
  return actions;
}

// A blank workflow name shows as "Untitled workflow".
std::string workflow_label(const std::string& name) { return is_blank(name) ? "Untitled workflow" : name; }

std::string recent_job_label(const std::string& path) {
  // The path's stem when it has one, or else the whole path as given.
  if (auto stem = path_file_stem(path)) return std::string(*stem);
  return path;
}

}  // namespace corvane
