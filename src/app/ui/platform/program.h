// The desktop program: the window (1280 x 720, title, icon), the OpenGL 3 context, Dear
// ImGui with its fonts, the App built before the first frame, and the event loop that calls
// the frame function. The loop waits for input until the earliest timer (a repaint request,
// the next timeline poll, the next autosave), and wakes at least every 100 ms while any
// background job's receiver exists. On close the App and its textures go first, then the
// backends and the window; the embedded Python is never finalised.
//
// Test hooks, read once at start: CORVANE_TEST_SCREENSHOT_DIR names a folder into which each
// SIGUSR1 makes the next frame write "screenshot-{n}.png" (n from 1, written whole before it
// appears); CORVANE_TEST_OPEN_JOB names a job file loaded into the App before the first frame.
#pragma once

#include <functional>

namespace corvane {

struct App;

// What a build of the program adds to the App before the first frame. The shipped program adds
// nothing; the end-to-end tests' build of it points the update check at their own feed and key.
struct ProgramHooks {
  std::function<void(App&)> prepare_app;
};

inline constexpr const char* kWindowTitle = "Corvane | Velmora - Your Colour Assist\xe2\x80\x99s Best Friend";

// Runs the program until its window closes: 0, or 1 with "Error: ..." on standard error when no
// window could be made.
int run_program(const ProgramHooks& hooks = {});

}  // namespace corvane
