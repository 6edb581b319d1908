// Sections: errors and test hooks, window and context, the App's platform, the loop.
#include "app/ui/platform/program.h"

#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "about/assets.h"
#include "about/logo_texture.h"
#include "app/actions/image/image.h"
#include "app/actions/hooks.h"
#include "app/actions/jobs.h"
#include "app/ui/fonts.h"
#include "app/ui/frame.h"
#include "app/ui/platform/gl_textures.h"
#include "app/ui/platform/glfw_window.h"
#include "util/env.h"
#include "util/file_io.h"
#include "util/text.h"

namespace corvane {
namespace {

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;
constexpr std::chrono::milliseconds kBusyTick{100};

// ---- errors and test hooks

std::string& glfw_error_text() {
  static std::string text;
  return text;
}

void on_glfw_error(int code, const char* description) {
  glfw_error_text() = std::string(description != nullptr ? description : "unknown GLFW error") + " (GLFW error " +
                      std::to_string(code) + ")";
}

int fail(const std::string& what) {
  std::fprintf(stderr, "Error: %s: %s\n", what.c_str(), glfw_error_text().c_str());
  return 1;
}

volatile std::sig_atomic_t g_screenshot_requested = 0;

void on_screenshot_signal(int) { g_screenshot_requested = 1; }

struct Screenshots {
  std::optional<std::filesystem::path> dir;
  int taken = 0;
};

// The back buffer of the frame just drawn, written as a PNG under a temporary name first.
void take_screenshot(Screenshots& shots, int width, int height) {
  RgbImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, image.pixels.data());
  auto top_down = flip_rgb_rows(image.pixels, image.width, image.height);
  if (!top_down) return;
  image.pixels = std::move(*top_down);
  auto png = encode_png_rgb(image);
  if (!png) return;
  const auto path = *shots.dir / ("screenshot-" + std::to_string(++shots.taken) + ".png");
  auto written = write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
  if (!written) std::fprintf(stderr, "Screenshot failed: %s\n", written.error().full().c_str());
}

// CORVANE_TEST_PRINT_STATUS: standard output gets "status: {line}" for each new status line,
// "timelines: {count}" for each new listing of Resolve's timelines, "groups: {count}" for each
// new list of Resolve's colour groups (a re-sync that succeeds writes no status of its own) and
// "update check: {available|up to date|failed}" as each update check ends, as they appear, so a
// script can wait for them and report the last status. Control characters are written as \xNN:
// a timeline name from Resolve never drives the terminal.
struct StatusEcho {
  bool on = env_get_nonempty("CORVANE_TEST_PRINT_STATUS").has_value();
  std::string last;
  std::vector<std::string> listed;
  std::vector<std::string> groups;
  std::size_t update_state = 0;  // the index of the update status last seen

  static const char* check_outcome(const UpdateStatus& status) {
    if (std::holds_alternative<update_status::Available>(status)) return "available";
    if (std::holds_alternative<update_status::UpToDate>(status)) return "up to date";
    if (std::holds_alternative<update_status::CheckFailed>(status)) return "failed";
    return nullptr;
  }

  void note(const App& app) {
    if (!on) return;
    if (app.update_state.status.index() != update_state) {
      update_state = app.update_state.status.index();
      if (const char* outcome = check_outcome(app.update_state.status)) std::printf("update check: %s\n", outcome);
    }
    if (app.resolve_timelines != listed) {
      listed = app.resolve_timelines;
      std::printf("timelines: %zu\n", listed.size());
    }
    if (app.resolve_group_names != groups) {
      groups = app.resolve_group_names;
      std::printf("groups: %zu\n", groups.size());
    }
    if (app.status != last) std::printf("status: %s\n", escape_control_characters(last = app.status).c_str());
    std::fflush(stdout);
  }
};

// ---- window and context

GLFWwindow* make_window() {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, kWindowTitle);
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, kWindowTitle);
  return glfwCreateWindow(kWindowWidth, kWindowHeight, kWindowTitle, nullptr, nullptr);
}

// The embedded logo as the window icon; none when it does not decode.
void set_window_icon(GLFWwindow* window) {
  auto icon = decode_png_rgba(embedded_icon_png());
  if (!icon) return;
  GLFWimage image{static_cast<int>(icon->width), static_cast<int>(icon->height), icon->pixels.data()};
  glfwSetWindowIcon(window, 1, &image);
}

// ---- the App's platform

WindowContext about_context(GlTextureFactory& textures, GlfwWindow& window, const UiFonts& fonts) {
  WindowContext ctx;
  ctx.upload_texture = [&textures](std::string_view name, std::uint32_t w, std::uint32_t h,
                                   std::span<const std::uint8_t> rgba) { return textures.make_rgba_texture(name, w, h, rgba); };
  ctx.request_repaint = [&window] { window.request_repaint(); };
  give_about_fonts(ctx, fonts);
  return ctx;
}

void load_test_job(App& app);

// Before the first frame: the fonts (the icons merged into the text fonts) and the App.
App create_app(UiFonts& fonts, const ProgramHooks& hooks) {
  fonts = load_ui_fonts(*ImGui::GetIO().Fonts);
  App app = new_app();
  load_test_job(app);
  if (hooks.prepare_app) hooks.prepare_app(app);
  return app;
}

void load_test_job(App& app) {
  auto path = env_get_nonempty("CORVANE_TEST_OPEN_JOB");
  if (!path) return;
  if (auto loaded = load_job(app, *path, action_hooks()); !loaded) {
    std::fprintf(stderr, "Test job not loaded: %s\n", loaded.error().full().c_str());
  }
}

bool any_job_running(const App& app) {
  return app.timeline_list_rx || app.pipeline_log_rx || app.pipeline_result_rx || app.import_progress_rx ||
         app.import_result_rx || app.compare_prep_rx || app.group_sync_rx || app.autosave_rx ||
         app.update_state.check_rx || app.update_state.install_rx;
}

// The earliest timer of the App: the next poll, the next autosave, the busy tick.
std::optional<Instant> next_wake(const App& app, Instant now, bool screenshots) {
  std::optional<Instant> wake;
  auto earliest = [&](Instant t) {
    if (!wake || t < *wake) wake = t;
  };
  if (!app.timeline_poll_in_flight) earliest(app.next_timeline_poll_at);
  if (app.next_autosave_at) earliest(*app.next_autosave_at);
  if (any_job_running(app) || screenshots) earliest(now + kBusyTick);
  return wake;
}

// ---- the loop

void run_loop(GLFWwindow* glfw, GlfwWindow& window, UiContext& ui, App& app, Screenshots& shots) {
  StatusEcho status;
  while (!window.should_close()) {
    window.wait_for_events(next_wake(app, window.now(), shots.dir.has_value()));
    if (window.should_close()) break;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    update(app, ui);
    status.note(app);
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(glfw, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (shots.dir && g_screenshot_requested) {
      g_screenshot_requested = 0;
      take_screenshot(shots, width, height);
    }
    glfwSwapBuffers(glfw);
    window.frame_done();
  }
}

}  // namespace

int run_program(const ProgramHooks& hooks) {
  // The test hook listens before the window exists, so a request never finds it deaf.
  Screenshots shots;
  if (auto dir = env_get_nonempty("CORVANE_TEST_SCREENSHOT_DIR")) {
    shots.dir = std::filesystem::path(*dir);
    std::signal(SIGUSR1, on_screenshot_signal);
  }
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) return fail("no window could be made");
  GLFWwindow* glfw = make_window();
  if (glfw == nullptr) {
    glfwTerminate();
    return fail("no window could be made");
  }
  set_window_icon(glfw);
  glfwMakeContextCurrent(glfw);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing of the window is remembered between runs
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui::StyleColorsDark();
  ImGui_ImplGlfw_InitForOpenGL(glfw, false);
  ImGui_ImplOpenGL3_Init("#version 330 core");

  {
    GlfwWindow window(glfw);
    GlTextureFactory textures;
    const ActionCalls actions = default_action_calls();
    UiFonts fonts;
    App app = create_app(fonts, hooks);
    UiContext ui{window, textures, actions, about_context(textures, window, fonts), fonts, false, {}};
    run_loop(glfw, window, ui, app, shots);
  }  // the App and its textures go while the context lives

  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(glfw);
  glfwTerminate();
  return 0;
}

}  // namespace corvane
