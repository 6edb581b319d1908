// A headless ImGui context for window tests: no renderer, a built font atlas, frames run on
// demand, and buttons pressed by ID as keyboard activation does.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

namespace corvane::test {

class ImGuiHarness {
 public:
  ImGuiHarness() {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1600, 1000);
    io.DeltaTime = 1.0f / 60.0f;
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

  // Presses the widget in the next frame, as keyboard activation would.
  void press(ImGuiID id) { ImGui::ActivateItem(id); }

 private:
  ImGuiContext* ctx_ = nullptr;
};

}  // namespace corvane::test
