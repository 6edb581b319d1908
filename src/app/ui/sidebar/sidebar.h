// The side panel: the working timeline with its shot, hash and selection counts, the Primary
// with "Mark as Primary", and the Resolve project's timelines, from which the user switches.
#pragma once

#include <optional>
#include <string>

#include "app/app.h"
#include "app/ui/ui_context.h"

namespace corvane {

struct SidebarAction {
  std::optional<std::string> switch_to;  // the last row clicked in the frame
  bool refresh = false;
  bool mark_primary = false;
  std::optional<std::string> switch_uid = std::nullopt;  // that row's Resolve id, when the list gave one

  friend bool operator==(const SidebarAction&, const SidebarAction&) = default;
};

inline constexpr ImU32 kImportedRowColour = IM_COL32(120, 210, 120, 255);
inline constexpr ImU32 kResolveCurrentRowColour = IM_COL32(240, 200, 64, 255);

// A Resolve timeline row's text colour: green when the timeline is imported (the working one
// or a stored slot; by the row's Resolve id when the list gave one), amber when it is
// Resolve's current one, else the theme's (none).
std::optional<ImU32> timeline_row_colour(const App& app, const std::string& name,
                                         const std::optional<std::string>& uid = std::nullopt);

SidebarAction show_sidebar(const App& app, const UiContext& ui);
// In this order: refresh, mark as Primary, switch; each followed by a repaint request.
void apply_sidebar_action(App& app, UiContext& ui, const SidebarAction& action);

}  // namespace corvane
