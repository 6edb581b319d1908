// The window facilities that the actions use, and nothing else of the GUI platform: repaint
// requests, closing the main window, one-filter file dialogs, the question before replacing a
// file, and the clocks. The desktop
// program implements it on GLFW and GTK 3; tests use a recording fake.
//
// Every call is made on the UI thread. The file dialogs block until the user chooses.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// One name filter of a file dialog: "Job file" for {"corvanevelmora"}. Extensions are given
// without the dot and match in any letter case.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual void request_repaint() = 0;
  virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
  // Ends the program after the current frame.
  virtual void close_main_window() = 0;

  // The chosen path, or none when the dialog was closed without a choice.
  virtual std::optional<std::string> open_file_dialog(const FileFilter& filter) = 0;
  // default_name empty: no proposed file name. The dialog confirms overwriting.
  virtual std::optional<std::string> save_file_dialog(const FileFilter& filter,
                                                      const std::string& default_name) = 0;
  // Asks whether the existing file at `path` may be replaced; true when the user agrees.
  virtual bool confirm_replace(const std::string& path) = 0;

  // Monotonic time for timers and intervals.
  virtual std::chrono::steady_clock::time_point now() const = 0;
  // Milliseconds since 1970-01-01 UTC, for stored timestamps.
  virtual std::int64_t unix_time_ms() const = 0;
};

}  // namespace corvane
