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
// "Auto-source preview unavailable: {e}" (the error is kept until the detections are reset,
// unless it is that Resolve shows another timeline than the working one),
// "No non-ambiguous camera detections available for workflow".
void preview_camera_workflow(App& app);

// "Camera workflow applied: IDT {} (skipped {}, unmatched {}, missing IDT {})" with the clip
// colour count and ", warnings {n}: {first}" when there are any (the first of the apply's own
// warnings, else of the preview's); "Camera workflow is not open", "Current EDL not loaded" or
// "Camera workflow apply failed: {e}" when Resolve shows another timeline (the dialog stays
// open for both), or "Camera workflow is out of date; run the preview again". The batch is
// timed by the window's clock.
void apply_camera_workflow_choices(App& app, const Window& window);

}  // namespace corvane
