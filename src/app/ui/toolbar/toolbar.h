// The toolbar: grabbing stills, the cluster threshold with live re-clustering, "Cluster
// shots", the choice of the central view and, in Groups/Sets, Lightbox or List.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "app/app.h"
#include "app/ui/ui_context.h"

namespace corvane {

struct ToolbarAction {
  std::optional<std::uint32_t> new_threshold;
  bool grab_stills = false;
  bool cluster_shots = false;
  std::optional<SetsDisplay> new_sets_display;
  std::optional<ViewMode> new_view_mode;

  friend bool operator==(const ToolbarAction&, const ToolbarAction&) = default;
};

inline constexpr std::chrono::milliseconds kLiveReclusterInterval{150};

// What one frame of the slider means for clustering: `changed` the value moved this frame,
// `drag_ended_after_change` the drag that moved it ended this frame. Re-clusters live at most
// every 150 ms, and always at the end of a drag that changed the value, so the sets never stay
// clustered at a threshold the slider no longer shows. Never while grabbing or without hashes.
bool slider_reclusters(bool changed, bool drag_ended_after_change, std::optional<Instant> last_recluster, Instant now,
                       bool grabbing, bool has_hashes);

ToolbarAction show_toolbar(const App& app, const UiContext& ui);
void apply_toolbar_action(App& app, UiContext& ui, const ToolbarAction& action);

// "Grab stills": the "Reminder" dialog first while the reminder is on (remembering the still
// source), else the Resolve pipeline at once.
void grab_or_remind(App& app, UiContext& ui);

}  // namespace corvane
