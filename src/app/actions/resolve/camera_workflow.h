// The camera workflow: one input transform (IDT), and optionally one clip colour, per camera
// instead of per shot. The preview analyses the shots' sources through Resolve (only the shots
// without a cached detection), groups the unambiguous ones by camera and opens the "Camera
// Workflow" dialog; the dialog's apply sets the chosen IDTs and colours in Resolve as one
// undoable IDT switch batch and closes it.
//
// The dialog's state belongs to the working timeline of its preview: an apply after that
// timeline changed (another slot or event count) changes nothing in Resolve and closes the
// dialog. UI thread only; the Resolve calls block the frame.
#pragma once

#include "app/app.h"
#include "app/ui/window.h"

namespace corvane {

// "Camera workflow ready", or "Current EDL not loaded", "No clips found in current EDL",
// "Auto-source preview unavailable: {e}" (the error is kept until the detections are reset),
// "No non-ambiguous camera detections available for workflow".
void preview_camera_workflow(App& app);

// "Camera workflow applied: IDT {} (skipped {}, unmatched {}, missing IDT {})" with the clip
// colour and warning counts when there are any; "Camera workflow is not open", "Current EDL
// not loaded" (the dialog stays open) or "Camera workflow is out of date; run the preview
// again". The batch is timed by the window's clock.
void apply_camera_workflow_choices(App& app, const Window& window);

}  // namespace corvane
