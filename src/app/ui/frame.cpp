// Sections: timeline-list poll, start-up and timers, keys, panels, the frame.
#include "app/ui/frame.h"

#include <imgui_internal.h>

#include "about/about_window.h"
#include "about/update_window.h"
#include "app/autosave.h"
#include "app/ui/compare/compare_view.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/keys.h"
#include "app/ui/sidebar/sidebar.h"
#include "app/ui/status_panel.h"
#include "app/ui/thumbs/thumbs.h"
#include "app/ui/toolbar/toolbar.h"
#include "app/ui/views/edit_list.h"
#include "app/ui/views/groups_sets.h"
#include "app/ui/views/idt_view.h"
#include "app/ui/views/menu_bar.h"

namespace corvane {
namespace {

// Panels are fixed in place and do not come to the front when clicked, so floating windows and
// dialogs stay above them; no ImGui .ini state is kept for them.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoSavedSettings;

// ---- start-up and timers

void first_frame(App& app, UiContext& ui) {
  // Runs once; the first poll is marked so that its failure opens the "Resolve not Open" dialog.
  if (app.first_frame_done) return;
  app.status = "Ready. Import an EDL to begin.";
  app.first_frame_done = true;
  start_timeline_poll(app, ui, true);
}

// One colour-group re-sync each time the user enters Groups/Sets or Compare.
void view_entered(App& app, UiContext& ui) {
  // Each flag is cleared while its view is not shown, so every new entry syncs again: going
  // Groups/Sets, then Compare, then Groups/Sets syncs three times.
  if (app.view_mode == ViewMode::GroupsSets) {
    if (!app.groups_view_entered) {
      app.groups_view_entered = true;
      ui.actions.sync_resolve_groups(app);
    }
  } else {
    app.groups_view_entered = false;
  }
  if (app.view_mode == ViewMode::Compare) {
    if (!app.compare_view_entered) {
      app.compare_view_entered = true;
      ui.actions.sync_resolve_groups(app);
    }
  } else {
    app.compare_view_entered = false;
  }
}

// ---- keys

void escape_clears_selection(App& app, UiContext& ui) {
  // With repeat off only the initial press counts; with nothing selected the key does nothing
  // here.
  if (!ImGui::IsKeyPressed(keys::Escape, false) || app.selected_shots.empty()) return;
  app.selected_shots.clear();
  app.status = "Selection cleared";
  ui.window.request_repaint();
}

void undo_redo_keys(App& app, UiContext& ui) {
  const bool undo = undo_shortcut_pressed(ui);
  const bool redo = redo_shortcut_pressed(ui);
  // Both shortcuts are read before either acts; if both fire in one frame, undo runs first.
  if (undo) ui.actions.undo(app);
  if (redo) ui.actions.redo(app);
}

// ---- panels

float menu_bar_height() {
  ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
  // Until the bar's window exists, the frame height stands in for its height.
  return bar != nullptr ? bar->Size.y : ImGui::GetFrameHeight();
}

struct PanelTops {
  float top = 0.0f;         // below the menu bar and the toolbar
  float side_width = kSidePanelWidth;
  float status_height = 0.0f;
};

void toolbar_panel(App& app, UiContext& ui, float menu_height) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0.0f, menu_height), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(display.x, 0.0f), ImGuiCond_Always);  // height fits the contents
  ToolbarAction action;
  if (ImGui::Begin(kToolbarWindow, nullptr, kPanelFlags | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar)) {
    action = show_toolbar(app, ui);
  }
  // Taken before End so it is this window's height; it is stored even when Begin returned false,
  // and End is called either way as ImGui requires.
  ui.memory.toolbar_height = ImGui::GetWindowHeight();
  ImGui::End();
  // Applied after End, outside the toolbar window.
  apply_toolbar_action(app, ui, action);
}

float side_panel(App& app, UiContext& ui, float top) {
  // Height runs from top to the bottom of the display, at least 1; the constraints pin it there
  // while the width can be resized between the min and max.
  const float height = std::max(ImGui::GetIO().DisplaySize.y - top, 1.0f);
  ImGui::SetNextWindowPos(ImVec2(0.0f, top), ImGuiCond_Always);
  // FirstUseEver sets the width only once, so a user's resize persists across frames.
  ImGui::SetNextWindowSize(ImVec2(kSidePanelWidth, height), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(kSidePanelMinWidth, height), ImVec2(kSidePanelMaxWidth, height));
  SidebarAction action;
  if (ImGui::Begin(kSideWindow, nullptr, kPanelFlags)) action = show_sidebar(app, ui);
  const float width = ImGui::GetWindowWidth();
  ImGui::End();
  apply_sidebar_action(app, ui, action);
  // The width returned becomes the left edge of the status and central panels.
  return width;
}

float status_panel(const App& app, const UiContext& ui, float left) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float height = status_panel_height(app);
  ImGui::SetNextWindowPos(ImVec2(left, display.y - height), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(std::max(display.x - left, 1.0f), height), ImGuiCond_Always);
  if (ImGui::Begin(kStatusWindow, nullptr, kPanelFlags | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar)) {
    show_status_panel(app, ui);
  }
  ImGui::End();
  return height;
}

void central_panel(App& app, UiContext& ui, const PanelTops& panels) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Fills what the other panels leave: with a 1920×1080 display, top 60, side 300 and status 40 it
  // sits at (300, 60) and measures 1620×980.
  ImGui::SetNextWindowPos(ImVec2(panels.side_width, panels.top), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(std::max(display.x - panels.side_width, 1.0f),
                                  std::max(display.y - panels.top - panels.status_height, 1.0f)),
                           ImGuiCond_Always);
  if (ImGui::Begin(kCentralWindow, nullptr, kPanelFlags | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar)) {
    show_central_panel(app, ui);
  }
  ImGui::End();
}

void floating_windows(App& app, UiContext& ui) {
  update_window(app.update_state, ui.about);
  const AboutImages images = default_about_images();
  about_window(ui.about, app.about_state, build_about_info(), images);
  third_party_licenses_window(ui.about, app.about_state, build_about_info());
}

void thumbnail_uploads(App& app, UiContext& ui) {
  // Secondary thumbnails are uploaded in every view; Primary ones only in Compare, and slot ones
  // only in Compare with a compare source.
  upload_secondary_thumbs(app, ui);
  if (app.view_mode == ViewMode::Compare) {
    upload_primary_thumbs(app, ui);
    if (app.compare_source) upload_slot_thumbs(app, ui);
  }
}

}  // namespace

// ---- timeline-list poll

void start_timeline_poll(App& app, UiContext& ui, bool first) {
  // Each poll gets a fresh channel; storing the receiver replaces any earlier one.
  auto [sender, receiver] = make_channel<TimelinePollMessage>();
  app.timeline_list_rx = std::move(receiver);
  // While in flight, update starts no other poll until this one's reply is taken.
  app.timeline_poll_in_flight = true;
  app.first_timeline_poll = first;
  ui.actions.start_timeline_poll_thread(std::move(sender));
}

void take_timeline_poll_result(App& app, Instant now) {
  if (!app.timeline_list_rx) return;
  TryRecv<TimelinePollMessage> message = app.timeline_list_rx->try_recv();
  // No reply yet: the poll stays in flight and the receiver is kept.
  if (message.status == RecvStatus::Empty) return;
  app.timeline_poll_in_flight = false;
  app.timeline_list_rx.reset();
  // Any reply consumes the first-poll mark, so only the first poll's failure can open the dialog.
  const bool first = std::exchange(app.first_timeline_poll, false);
  // A dropped sender or a message without a value both count as failure and schedule a retry.
  if (message.status == RecvStatus::Disconnected || !message.value) {
    app.next_timeline_poll_at = now + kPollRetry;
    if (first) app.resolve_not_open_dialog_open = true;
    return;
  }
  if (auto* listing = std::get_if<TimelineListing>(&*message.value)) {
    // An empty timeline list is polled again after kPollRetry rather than kPollInterval.
    app.next_timeline_poll_at = now + (listing->timeline_names.empty() ? kPollRetry : kPollInterval);
    app.resolve_timelines = std::move(listing->timeline_names);
    app.resolve_timeline_ids = std::move(listing->timeline_ids);
    app.resolve_current_timeline = std::move(listing->current_name);
    return;
  }
  // Any other message holds an error text.
  app.next_timeline_poll_at = now + kPollRetry;
  if (first) app.resolve_not_open_dialog_open = true;
  app.status = "Resolve timeline list failed: " + std::get<std::string>(*message.value);
}

void show_central_panel(App& app, UiContext& ui) {
  ViewActions actions;
  switch (app.view_mode) {
    case ViewMode::TimelineEditList:
      if (app.current_edl) actions = timeline_edit_list_view(app, *app.current_edl, ui);
      break;
    case ViewMode::IdtColourManagement:
      if (app.current_edl) {
        // Detection runs on every frame this view is drawn, just before the view.
        ui.actions.detect_rec709_shots(app);
        actions = idt_colour_view(app, *app.current_edl, ui);
      }
      break;
    case ViewMode::Compare: {
      // Drawn with or without an EDL; the matches are brought up to date first.
      if (app.compare_dirty) ui.actions.start_compare(app);
      const CompareAction compare = compare_view(app, ui);
      apply_compare_action(app, ui, compare);
      break;
    }
    case ViewMode::GroupsSets:
      if (app.current_edl) {
        const float aspect = edit_list_aspect(*app.current_edl, app.thumb_width, app.thumb_height);
        actions = groups_and_sets_view(app, app.current_edl->events.size(), aspect, ui);
      }
      break;
  }
  // Views other than Compare only collect actions; they are applied once, after drawing.
  if (!actions.empty()) ui.actions.apply_view_actions(app, ui.window, actions);
}

// ---- the frame

void update(App& app, UiContext& ui) {
  const Instant now = ui.window.now();
  first_frame(app, ui);
  // Taking the reply first clears the in-flight mark; the next poll then waits for the time that
  // reply set.
  take_timeline_poll_result(app, now);
  if (!app.timeline_poll_in_flight && now >= app.next_timeline_poll_at) start_timeline_poll(app, ui, false);
  view_entered(app, ui);
  drive_autosave(app, now);
  ui.actions.poll_background_jobs(app, ui.window);
  escape_clears_selection(app, ui);
  undo_redo_keys(app, ui);

  const MenuActions menu = menu_bar_shortcuts(app, ui);
  const float menu_height = menu_bar_height();
  ui.actions.dispatch_command(app, ui.window, menu);

  floating_windows(app, ui);
  // Dialogs and floating windows are drawn before the panels; the panel flags keep the panels
  // behind them.
  show_dialogs(app, ui);
  thumbnail_uploads(app, ui);

  toolbar_panel(app, ui, menu_height);
  PanelTops panels;
  // toolbar_height was measured by toolbar_panel just above, so the panels below use this frame's
  // value.
  panels.top = menu_height + ui.memory.toolbar_height;
  panels.side_width = side_panel(app, ui, panels.top);
  // Each panel's box depends on the one before: the side width gives the status panel's left edge,
  // and all three give the central panel's box.
  panels.status_height = status_panel(app, ui, panels.side_width);
  central_panel(app, ui, panels);
}

}  // namespace corvane
