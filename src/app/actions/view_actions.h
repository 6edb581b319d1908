// The central panel's actions: what the gestures a central view returns do, applied in list
// order right after the view is drawn. The tab of `view_mode` decides which variants count:
// the edit list and the groups-and-sets view select shots and open the set assignment; the
// IDT view applies IDTs, opens the camera workflow and keeps the REC 709 apply list; other
// variants are ignored. (Before the IDT view is drawn, the panel runs `detect_rec709_shots`.)
// UI thread only; the IDT actions block the frame while Resolve works.
#pragma once

#include "app/actions/view_action.h"
#include "app/app.h"
#include "app/ui/window.h"

namespace corvane {

void apply_view_actions(App& app, const Window& window, const ViewActions& actions);

}  // namespace corvane
