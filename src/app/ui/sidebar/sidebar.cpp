/*
 * Draws the side panel from a read-only App and gathers the user's clicks into a SidebarAction,
 * which apply_sidebar_action later carries out on a mutable App. show_sidebar wraps the body in a
 * child region. The body shows the working timeline with its counts, then the Primary, then the
 * Resolve timeline rows, coloured by timeline_row_colour. Because drawing and applying are split,
 * drawing a frame never changes the App: a caller draws first and then applies the returned
 * action.
 */
#include "app/ui/sidebar/sidebar.h"

#include <algorithm>

#include "app/slots.h"
#include "app/ui/widgets.h"

namespace corvane {
namespace {

// Leaves 6 points of space before the line so each block stands apart from the one above it.
void separator_block() {
  ui::space(6.0f);
  ImGui::Separator();
}

// Whether a timeline of the job is the listed one: by Resolve's id when the list gave the row
// one (another timeline may bear the job's name), else by name, the row's only mark.
bool is_row(const std::optional<std::string>& job_name, const ResolveTimelineRef& ref, const std::string& name,
            const std::optional<std::string>& uid) {
  // Without a Resolve id the name is the only mark, so a job with no name (nullopt) never matches
  // a named row.
  if (!uid) return job_name == name;
  // With an id the match goes to is_job_timeline, with the row's id wrapped as a
  // ResolveTimelineRef whose second field is false.
  return is_job_timeline(job_name, ref, name, ResolveTimelineRef{uid, false});
}

void sidebar_timeline_rows(const App& app, SidebarAction& action) {
  for (std::size_t i = 0; i < app.resolve_timelines.size(); ++i) {
    const std::string& name = app.resolve_timelines[i];
    // The id list may be shorter than the name list; rows past its end get no id and match by name
    // only.
    const std::optional<std::string> uid =
        i < app.resolve_timeline_ids.size() ? app.resolve_timeline_ids[i] : std::nullopt;
    // Pushing the index keeps widget IDs distinct when two timelines share a name.
    ImGui::PushID(static_cast<int>(i));
    const bool working = is_row(app.current_name, app.current_resolve, name, uid);
    // If several rows are clicked in one frame, the last one wins, since each click overwrites
    // switch_to and switch_uid together.
    if (ui::text_selectable("##timeline_row", name, working, timeline_row_colour(app, name, uid), -1.0f)) {
      action.switch_to = name;
      action.switch_uid = uid;
    }
    ImGui::PopID();
  }
}

void sidebar_body(const App& app, const UiContext& ui, SidebarAction& action) {
  ui::heading(ui.fonts, "Active Timeline");
  ui::strong_text(ui.fonts, app.current_name ? *app.current_name : std::string("None"));
  if (app.current_edl) {
    // Counts only engaged entries, so Hashed can be lower than Shots while some shots have no hash
    // pair yet.
    const auto hashed = std::count_if(app.hash_pairs.begin(), app.hash_pairs.end(), [](const auto& p) { return p.has_value(); });
    ui::text("Shots " + std::to_string(app.current_edl->events.size()) + " | Hashed " + std::to_string(hashed));
  }
  if (!app.selected_shots.empty()) ui::text("Selected: " + std::to_string(app.selected_shots.size()));
  separator_block();

  ImGui::AlignTextToFramePadding();
  ui::text("Primary");
  ImGui::SameLine();
  if (ImGui::Button("Mark as Primary")) action.mark_primary = true;
  if (app.primary_name) {
    ui::strong_text(ui.fonts, *app.primary_name);
  } else {
    ui::text("Primary not set");
  }
  separator_block();

  ImGui::AlignTextToFramePadding();
  ui::text("Resolve timelines");
  ImGui::SameLine();
  if (ImGui::Button("Refresh")) action.refresh = true;
  if (app.resolve_timelines.empty()) {
    ui::text("No Resolve timelines loaded");
    // Returns early so no empty child region is made when there are no rows.
    return;
  }
  // EndChild must be called whether or not BeginChild returned true, so it stands outside the if.
  if (ImGui::BeginChild("##resolve_timelines", ImVec2(0.0f, 0.0f))) sidebar_timeline_rows(app, action);
  ImGui::EndChild();
}

}  // namespace

std::optional<ImU32> timeline_row_colour(const App& app, const std::string& name,
                                         const std::optional<std::string>& uid) {
  const auto is_it = [&](const TimelineSlot& slot) { return is_row(slot.name, slot.resolve, name, uid); };
  // A row is imported when it matches the working timeline or any stored slot, each tested with
  // the same is_row rule.
  const bool imported = is_row(app.current_name, app.current_resolve, name, uid) ||
                        std::any_of(app.timeline_slots.begin(), app.timeline_slots.end(), is_it);
  if (imported) return kImportedRowColour;
  // Amber compares by name only and is reached only when the row is not imported, so green takes
  // precedence.
  if (app.resolve_current_timeline && *app.resolve_current_timeline == name) return kResolveCurrentRowColour;
  return std::nullopt;
}

SidebarAction show_sidebar(const App& app, const UiContext& ui) {
  SidebarAction action;
  // A zero size makes the child take all the room left in the parent.
  if (ImGui::BeginChild("##sidebar_body", ImVec2(0.0f, 0.0f))) sidebar_body(app, ui, action);
  ImGui::EndChild();
  return action;
}

void apply_sidebar_action(App& app, UiContext& ui, const SidebarAction& action) {
  // Each flag is applied on its own, so more than one step can run in the same frame.
  if (action.refresh) {
    ui.actions.refresh_resolve_timelines(app);
    ui.window.request_repaint();
  }
  if (action.mark_primary) {
    ui.actions.mark_current_as_primary(app);
    ui.window.request_repaint();
  }
  if (action.switch_to) {
    ui.actions.switch_resolve_timeline(app, *action.switch_to, action.switch_uid);
    ui.window.request_repaint();
  }
}

}  // namespace corvane
