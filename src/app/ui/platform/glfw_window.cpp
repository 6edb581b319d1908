/*
 * Joins a GLFW window to Dear ImGui and to the actions' Window interface. Each GLFW callback finds
 * its GlfwWindow through the window's user pointer, forwards the event to ImGui's GLFW backend and
 * marks input, so the loop draws at least two frames without blocking. Key events are remapped to
 * the printed letter first, and releases are held back until frame_done while a press has not yet
 * been drawn. wait_for_events blocks until input, the caller's deadline or the earliest repaint
 * request; the loop calls frame_done after each drawn frame. File dialogs are GTK's and block, so
 * input is marked after each.
 */
#include "app/ui/platform/glfw_window.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>

#include <algorithm>

#include "app/ui/keys.h"
#include "app/ui/platform/gtk_file_dialogs.h"

namespace corvane {

static_assert(keys::Comma == GLFW_KEY_COMMA && keys::I == GLFW_KEY_I && keys::N == GLFW_KEY_N &&
              keys::O == GLFW_KEY_O && keys::Q == GLFW_KEY_Q && keys::S == GLFW_KEY_S && keys::U == GLFW_KEY_U &&
              keys::Y == GLFW_KEY_Y && keys::Z == GLFW_KEY_Z && keys::Escape == GLFW_KEY_ESCAPE &&
              keys::F1 == GLFW_KEY_F1 && keys::LeftShift == GLFW_KEY_LEFT_SHIFT &&
              keys::LeftControl == GLFW_KEY_LEFT_CONTROL && keys::LeftAlt == GLFW_KEY_LEFT_ALT &&
              keys::LeftSuper == GLFW_KEY_LEFT_SUPER);

namespace {

// Frames drawn without waiting after any input.
constexpr int kFramesAfterInput = 2;

// The constructor stores this pointer and the destructor clears it.
GlfwWindow& owner(GLFWwindow* window) { return *static_cast<GlfwWindow*>(glfwGetWindowUserPointer(window)); }

// Not forwarded here: on_key decides whether ImGui gets the event now or after the next frame.
void key_callback(GLFWwindow* window, int key, int scancode, int action, int mods) {
  owner(window).on_key(key, scancode, action, mods);
}
void char_callback(GLFWwindow* window, unsigned int c) {
  ImGui_ImplGlfw_CharCallback(window, c);
  owner(window).on_input();
}
void mouse_button_callback(GLFWwindow* window, int button, int action, int mods) {
  ImGui_ImplGlfw_MouseButtonCallback(window, button, action, mods);
  owner(window).on_input();
}
void scroll_callback(GLFWwindow* window, double x, double y) {
  ImGui_ImplGlfw_ScrollCallback(window, x, y);
  owner(window).on_input();
}
// Cursor moves only wake frames; the position is not forwarded here.
void cursor_pos_callback(GLFWwindow* window, double, double) { owner(window).on_input(); }
void cursor_enter_callback(GLFWwindow* window, int entered) {
  ImGui_ImplGlfw_CursorEnterCallback(window, entered);
  owner(window).on_input();
}
void focus_callback(GLFWwindow* window, int focused) {
  ImGui_ImplGlfw_WindowFocusCallback(window, focused);
  owner(window).on_input();
}
void refresh_callback(GLFWwindow* window) { owner(window).on_input(); }
void size_callback(GLFWwindow* window, int, int) { owner(window).on_input(); }

}  // namespace

// Only keys from space to grave accent are looked at; if the layout's name for the key is a single
// lowercase ASCII letter, its letter key is used, so a key in the A position that prints "q"
// becomes GLFW_KEY_Q. Digits, punctuation and multi-character names keep the reported key.
int printed_letter_key(int key, int scancode) {
  if (key < GLFW_KEY_SPACE || key > GLFW_KEY_GRAVE_ACCENT) return key;
  const char* name = glfwGetKeyName(key, scancode);
  if (name == nullptr || name[0] == '\0' || name[1] != '\0') return key;
  const char c = name[0];
  if (c >= 'a' && c <= 'z') return GLFW_KEY_A + (c - 'a');
  return key;
}

// ImGui's backend was set up without its own callbacks, so these are its only feed for these
// events.
GlfwWindow::GlfwWindow(GLFWwindow* window) : window_(window) {
  glfwSetWindowUserPointer(window_, this);
  glfwSetKeyCallback(window_, key_callback);
  glfwSetCharCallback(window_, char_callback);
  glfwSetMouseButtonCallback(window_, mouse_button_callback);
  glfwSetScrollCallback(window_, scroll_callback);
  glfwSetCursorPosCallback(window_, cursor_pos_callback);
  glfwSetCursorEnterCallback(window_, cursor_enter_callback);
  glfwSetWindowFocusCallback(window_, focus_callback);
  glfwSetWindowRefreshCallback(window_, refresh_callback);
  glfwSetFramebufferSizeCallback(window_, size_callback);
}

GlfwWindow::~GlfwWindow() { glfwSetWindowUserPointer(window_, nullptr); }

void GlfwWindow::request_repaint() { request_repaint_after(std::chrono::milliseconds(0)); }

// Keeps the earliest request: asking for 100 ms and then 0 ms repaints now, while 0 ms then 100 ms
// stays at now.
void GlfwWindow::request_repaint_after(std::chrono::milliseconds delay) {
  const auto at = now() + delay;
  if (!repaint_at_ || at < *repaint_at_) repaint_at_ = at;
}

void GlfwWindow::close_main_window() { glfwSetWindowShouldClose(window_, GLFW_TRUE); }

// The dialog blocks the loop; marking input afterwards draws frames at once when it returns.
std::optional<std::string> GlfwWindow::open_file_dialog(const FileFilter& filter) {
  auto chosen = gtk_open_file_dialog(filter);
  on_input();
  return chosen;
}

std::optional<std::string> GlfwWindow::save_file_dialog(const FileFilter& filter, const std::string& default_name) {
  auto chosen = gtk_save_file_dialog(filter, default_name);
  on_input();
  return chosen;
}

bool GlfwWindow::confirm_replace(const std::string& path) {
  const bool replace = gtk_confirm_replace(path);
  on_input();
  return replace;
}

std::chrono::steady_clock::time_point GlfwWindow::now() const { return std::chrono::steady_clock::now(); }

// Wall-clock milliseconds since the Unix epoch; `now` is the steady clock used for intervals.
std::int64_t GlfwWindow::unix_time_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool GlfwWindow::should_close() const { return glfwWindowShouldClose(window_) != 0; }

void GlfwWindow::wait_for_events(std::optional<std::chrono::steady_clock::time_point> deadline) {
  // Waits for the earlier of the caller's deadline and the pending repaint request.
  if (repaint_at_ && (!deadline || *repaint_at_ < *deadline)) deadline = repaint_at_;
  const auto current = now();
  // With frames owed or the deadline already past, events are only polled; otherwise it waits
  // until the deadline, or without limit when there is none.
  if (owed_frames_ > 0 || (deadline && *deadline <= current)) {
    glfwPollEvents();
  } else if (deadline) {
    glfwWaitEventsTimeout(std::chrono::duration<double>(*deadline - current).count());
  } else {
    glfwWaitEvents();
  }
  // A repaint request is dropped only once its time has come; an earlier wake by input keeps it.
  if (repaint_at_ && *repaint_at_ <= now()) repaint_at_.reset();
  // Each wait uses up one owed frame, so after input set two, the next two waits return at once.
  if (owed_frames_ > 0) --owed_frames_;
}

void GlfwWindow::frame_done() {
  // Every recorded press has now been drawn, so new releases go straight to ImGui.
  pressed_since_frame_.clear();
  if (held_releases_.empty()) return;
  // The frame has seen the presses; the releases go now, and marking input draws another frame so
  // ImGui sees the keys go up.
  for (const HeldRelease& r : held_releases_) ImGui_ImplGlfw_KeyCallback(window_, r.key, r.scancode, GLFW_RELEASE, r.mods);
  held_releases_.clear();
  on_input();
}

void GlfwWindow::on_key(int key, int scancode, int action, int mods) {
  // Press and release go through the same remapping with the same scancode, so they name the same
  // key.
  key = printed_letter_key(key, scancode);
  on_input();
  if (action == GLFW_PRESS) pressed_since_frame_.push_back(key);
  // While a press waits for its frame, every release waits too: the frame then sees the chord
  // as it was pressed (Ctrl released before Q still makes Ctrl+Q).
  if (action == GLFW_RELEASE && !pressed_since_frame_.empty()) {
    held_releases_.push_back({key, scancode, mods});
    return;
  }
  ImGui_ImplGlfw_KeyCallback(window_, key, scancode, action, mods);
}

// Raises the count to two but never lowers a larger one.
void GlfwWindow::on_input() { owed_frames_ = std::max(owed_frames_, kFramesAfterInput); }

}  // namespace corvane
