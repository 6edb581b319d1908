// The background jobs of a stills grab: starting the Resolve pipeline, abandoning a grab or an
// import, and the once-per-frame poll that drains every job channel without waiting and
// applies what arrived. UI thread only.
//
// Per frame the poll applies at most 200 pipeline log lines and 200 import progress events
// (the rest wait for later frames), and asks for a repaint after 50 ms while a grab or an
// import is busy. A job is abandoned by dropping its receivers; its thread runs on until its
// next send fails. An import result for a working timeline that changed meanwhile (another
// slot id or shot count) is dropped with "Stills import dropped: the working timeline changed".
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "app/app.h"
#include "app/ui/window.h"

namespace corvane {

inline constexpr std::size_t kMessagesPerFrame = 200;
inline constexpr std::chrono::milliseconds kBusyRepaint{50};

// "Grab stills": "Starting Resolve pipeline…", then one pipeline run on a thread of its own
// for Resolve's current timeline; an earlier run loses its receivers.
void start_resolve_pipeline(App& app, StillSource source);

// Drops every receiver of a grab or an import and clears their busy state, then shows `text`
// (also when nothing ran).
void cancel_background_tasks(App& app, const std::string& text);

// Once per frame, after the autosave and before the menus.
void poll_background_jobs(App& app, Window& window);

}  // namespace corvane
