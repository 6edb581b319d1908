// The main window on GLFW: the Window facilities the actions use (repaint requests, closing,
// file dialogs, clocks) and the input glue between GLFW and Dear ImGui.
//
// Input: letter keys follow the printed key of the keyboard layout, not its position, so
// Ctrl+Z is the key marked Z on every layout; keys released before the frame that sees their
// press are held down for that frame, so a quick tap (or chord) still counts once. After any input two more frames
// are drawn, which Dear ImGui needs to settle hover and click states.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "app/ui/window.h"

struct GLFWwindow;

namespace corvane {

class GlfwWindow final : public Window {
 public:
  explicit GlfwWindow(GLFWwindow* window);
  ~GlfwWindow() override;
  GlfwWindow(const GlfwWindow&) = delete;
  GlfwWindow& operator=(const GlfwWindow&) = delete;

  void request_repaint() override;
  void request_repaint_after(std::chrono::milliseconds delay) override;
  void close_main_window() override;
  std::optional<std::string> open_file_dialog(const FileFilter& filter) override;
  std::optional<std::string> save_file_dialog(const FileFilter& filter, const std::string& default_name) override;
  bool confirm_replace(const std::string& path) override;
  std::chrono::steady_clock::time_point now() const override;
  std::int64_t unix_time_ms() const override;

  bool should_close() const;
  // Waits for input until `deadline` or the earliest repaint request, whichever comes first;
  // returns at once while frames are owed.
  void wait_for_events(std::optional<std::chrono::steady_clock::time_point> deadline);
  // After a frame was drawn: releases the keys held for it.
  void frame_done();

  // Called by the GLFW callbacks.
  void on_key(int key, int scancode, int action, int mods);
  void on_input();

 private:
  struct HeldRelease {
    int key;
    int scancode;
    int mods;
  };

  GLFWwindow* window_;
  std::optional<std::chrono::steady_clock::time_point> repaint_at_;
  int owed_frames_ = 2;
  std::vector<int> pressed_since_frame_;  // pressed since the last frame was drawn
  std::vector<HeldRelease> held_releases_;
};

// The key GLFW reports, turned into the key of the printed letter under the current layout.
int printed_letter_key(int key, int scancode);

}  // namespace corvane
