// The working timeline and Resolve's timeline list: installing a new working timeline (from
// an EDL file or a pipeline run), keeping the one it replaces, and reloading the names of the
// project's timelines from Resolve. UI thread only; the Resolve calls block the frame.
#pragma once

#include <optional>
#include <string>

#include "app/app.h"

namespace corvane {

// Which per-shot lists an install resets beyond pictures, hashes, sets and detections.
enum class ShotValues { Keep, Reset };

// Makes the EDL the working timeline under `name`. The slot id stays when the name is the
// same as before (both absent counts as the same) and there is one; otherwise a new id is
// taken, and a working timeline being replaced that is the Primary is first kept as a slot.
// Thumbnails, textures, hashes, sets, prepared hashes, candidate choices and the source
// detections start over for the new events; links and colour groups stay.
void install_working_timeline(App& app, EdlData edl, std::optional<std::string> name, ShotValues shot_values);

// The working timeline as a stored slot ("Current" without a name); its textures move along.
TimelineSlot take_working_timeline_as_slot(App& app);

// The side panel's "Refresh": the names of the project's timelines and the current one, with
// "Resolve timelines refreshed", "No timelines found in Resolve project" or "Resolve timeline
// list failed: {e}".
void refresh_resolve_timelines(App& app);

// The same reload without a status text; the error's text when the list cannot be read.
std::optional<std::string> reload_resolve_timeline_list(App& app);

}  // namespace corvane
