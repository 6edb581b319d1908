// User workflows: a named list of steps from the settings (or a built-in one) run against
// Resolve's current bin. The steps run in a fixed order whatever the list says: the timelines
// are created from the bin once, then every timeline of the bin (and every one just created)
// has its resolution matched and then its colour settings inherited. Single failures are
// counted and the run goes on. Resolve's current timeline before the run is made current
// again after it. UI thread only; every Resolve call blocks the frame.
#pragma once

#include "app/app.h"
#include "app/persistence/settings.h"

namespace corvane {

// "Workflow '{}' complete for {} timelines" / "Workflow '{}' complete", or with failures
// "Workflow '{}' finished: {} ok, {} failed ({} timelines)" / "... {} failed"; either ends
// with " (warnings): {first warning}" when a step warned. Early ends: "Workflow '{}' has no
// steps", "Workflow '{}' failed: {e}" (the bin cannot be listed), "No timelines found in current
// bin". Every status but the first early end is followed by " (could not put back '{}' as
// Resolve's current timeline: {e})" when the timeline current before cannot be made current.
void run_workflow(App& app, const WorkflowDef& workflow);

}  // namespace corvane
