// The autosave of the open job, driven once per frame.
#pragma once

#include <chrono>

#include "app/app.h"
#include "util/thread_start.h"

namespace corvane {

inline constexpr std::chrono::seconds kAutosaveInterval{60};
inline constexpr std::chrono::seconds kAutosaveRetry{5};

// True while there is something worth saving: an EDL, hash pairs or thumbnail textures of
// either timeline.
bool job_has_content(const App& app);

// Makes the autosave due at once, for a change that must not wait for the next tick: the
// next frame starts it, or 5 s after the one still running. Only the autosave thread writes
// the autosave file.
void autosave_soon(App& app);

// Takes the result of a finished autosave ("Autosave failed: {}" on error) and, when one is
// due, starts the next on a thread of its own; while one still runs it tries again 5 s later.
// A thread that cannot be started gives "Autosave failed: could not start a thread: {e}".
void drive_autosave(App& app, Instant now, const ThreadStarter& start_thread = start_detached_thread);

}  // namespace corvane
