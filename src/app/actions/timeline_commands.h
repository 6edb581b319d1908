// The Utilities commands that change timelines in Resolve: one timeline per sub-bin of the
// current bin ("Auto-organise bins") or per clip of it, the timeline resolution and video
// settings matched to the source media, and the project's colour settings given to a
// timeline. Each reports in the status line; the two single steps also serve the user
// workflows. UI thread only; every Resolve call blocks the frame.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions/resolve/write_target.h"
#include "app/app.h"
#include "resolve_control/hooks.h"
#include "resolve_control/logic.h"
#include "util/result.h"

namespace corvane {

// The texts of `video_output_resolutions` that read as two non-zero numbers, in order.
std::vector<Resolution> configured_output_resolutions(const App& app);

// `timeline_suffix` trimmed, or "_graded" when that is empty.
std::string created_timeline_suffix(const App& app);

// The timeline the resolution and colour commands act on: the working timeline
// (working_timeline_target), else Resolve's current timeline by the name the
// timeline list read; none without either.
std::optional<Result<WriteTarget>> active_timeline_target(const App& app);

// One timeline per clip of Resolve's current bin, with the suffix.
Result<BinTimelinesResult> create_timelines_step(const App& app);
// The timeline conformed to its source media and the configured outputs.
Result<TimelineConformResult> match_resolution_step(const App& app, const TimelineIdentity& timeline);

// "Auto-organised: created {} timeline(s) from {} sub-bin(s)" (", renamed {}", ", {} failed",
// " (warnings): {first warning}"), "No sub-bins found in current bin" or "Auto-organise bins failed: {e}".
void auto_organise_bins(App& app);
// "Created {} timeline(s) from {} clip(s)" (", renamed {}", ", failed {}", " (warnings): {first
// warning}"), "No clips found in current bin" or "Create timelines failed: {e}".
void create_timelines_from_bin(App& app);
// The next two make the timeline current for their steps and then Resolve's current timeline
// before them again; when that fails their status ends with " (could not put back '{}' as
// Resolve's current timeline: {e})". A timeline other than the one Resolve shows is named
// after the first clause (written_note, working_timeline.h).
//
// "Matched timeline resolution to source media {}x{} and synced video settings" (", output
// sizing {}x{}"), "Resolution/video settings match failed: {e}" or "No active timeline selected".
void match_timeline_resolution(App& app);
// "Applied {} project color setting(s)" with what the ACES or RCMv2 transforms did, "Color
// settings inherit failed: {e}" or "No active timeline selected".
void inherit_project_color_settings(App& app);

}  // namespace corvane
