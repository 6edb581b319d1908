// A headless ImGui context for window and panel tests: no renderer, a built font atlas (the
// default font, or the program's fonts through `add_fonts`), frames run on demand, and input
// fed through ImGuiIO as the GLFW platform feeds it: keys by GLFW key code, modifiers, typed
// characters, mouse moves and clicks. Buttons can also be pressed by ID, as keyboard
// activation does.
//
// Dear ImGui 1.86 has no input queue: a key or button is down for the frames in which the
// harness holds it. A click is a frame with the button down and a frame with it up.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

namespace corvane::test {

class ImGuiHarness {
 public:
  using FontSetup = std::function<void(ImFontAtlas&)>;

  explicit ImGuiHarness(const FontSetup& add_fonts = {}) {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1600, 1000);
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // The key indices of the GLFW platform.
    const int map[][2] = {{ImGuiKey_Tab, 258},       {ImGuiKey_LeftArrow, 263}, {ImGuiKey_RightArrow, 262},
                          {ImGuiKey_UpArrow, 265},   {ImGuiKey_DownArrow, 264}, {ImGuiKey_PageUp, 266},
                          {ImGuiKey_PageDown, 267},  {ImGuiKey_Home, 268},      {ImGuiKey_End, 269},
                          {ImGuiKey_Insert, 260},    {ImGuiKey_Delete, 261},    {ImGuiKey_Backspace, 259},
                          {ImGuiKey_Space, 32},      {ImGuiKey_Enter, 257},     {ImGuiKey_Escape, 256},
                          {ImGuiKey_KeyPadEnter, 335}, {ImGuiKey_A, 65},        {ImGuiKey_C, 67},
                          {ImGuiKey_V, 86},          {ImGuiKey_X, 88},          {ImGuiKey_Y, 89},
                          {ImGuiKey_Z, 90}};
    for (const auto& [imgui_key, glfw_key] : map) io.KeyMap[imgui_key] = glfw_key;
    if (add_fonts) add_fonts(*io.Fonts);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
  }
  ~ImGuiHarness() { ImGui::DestroyContext(ctx_); }
  ImGuiHarness(const ImGuiHarness&) = delete;
  ImGuiHarness& operator=(const ImGuiHarness&) = delete;

  void frame(const std::function<void()>& draw) {
    ImGui::NewFrame();
    draw();
    ImGui::Render();
  }
  void frames(int n, const std::function<void()>& draw) {
    for (int i = 0; i < n; ++i) frame(draw);
  }

  // ---- input through ImGuiIO

  struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
  };

  // One frame with `key` (a GLFW key code) down and the modifiers held, then one with it up.
  void press_key(int key, Modifiers mods, const std::function<void()>& draw) {
    set_modifiers(mods);
    ImGui::GetIO().KeysDown[key] = true;
    frame(draw);
    ImGui::GetIO().KeysDown[key] = false;
    set_modifiers({});
    frame(draw);
  }

  void type(const std::string& utf8, const std::function<void()>& draw) {
    ImGui::GetIO().AddInputCharactersUTF8(utf8.c_str());
    frame(draw);
  }

  void move_mouse(ImVec2 at, const std::function<void()>& draw) {
    ImGui::GetIO().MousePos = at;
    frame(draw);
  }

  // Moves there, presses and releases the button (0 primary, 1 secondary) over three frames.
  void click(ImVec2 at, int button, const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    move_mouse(at, draw);
    io.MouseDown[button] = true;
    frame(draw);
    io.MouseDown[button] = false;
    frame(draw);
  }

  // ---- finding widgets

  // The ID of a widget labelled `label` directly inside the window named `window`.
  static ImGuiID id_in(const char* window, const char* label) {
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    return w == nullptr ? 0 : ImHashStr(label, 0, w->ID);
  }
  static ImGuiID id_in(const char* window, int push_id, const char* label) {
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (w == nullptr) return 0;
    return ImHashStr(label, 0, ImHashData(&push_id, sizeof push_id, w->ID));
  }
  static bool window_shown(const char* window) {
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    return w != nullptr && w->Active;  // begun in the last frame
  }
  static ImRect window_rect(const char* window) {
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    return w == nullptr ? ImRect() : w->Rect();
  }

  // Presses the widget in the next frame, as keyboard activation would.
  void press(ImGuiID id) { ImGui::ActivateItem(id); }

  // The texts that `inside` draws (labels as drawn, buttons as "[ label ]"). Call it inside
  // a window: ending a top-level window (a menu or popup included) stops the capture.
  static std::string logged(const std::function<void()>& inside) {
    ImGui::LogToBuffer();
    inside();
    std::string captured = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
    return captured;
  }

 private:
  static void set_modifiers(Modifiers mods) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = mods.ctrl;
    io.KeyShift = mods.shift;
    io.KeyAlt = mods.alt;
    io.KeySuper = mods.super;
  }

  ImGuiContext* ctx_ = nullptr;
};

}  // namespace corvane::test
