// The Groups/Sets view in a headless window: a working timeline with sets, hashes and colour
// groups, the view drawn into a fixed window, and ways to find its scroll areas, press its
// widgets by ID and count what it drew.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "app/ui/views/groups_sets.h"
#include "app/ui/views/perceptual_sets.h"
#include "ui_fixtures.h"

namespace corvane::test {

// A hash pair whose bytes are all `fill`: pairs of one fill are at distance 0, 0x00 and 0xFF at 128.
inline HashPair flat_hash(std::uint8_t fill) {
  return HashPair{std::vector<std::uint8_t>(32, fill), std::vector<std::uint8_t>(18, fill)};
}

// The window whose own name (the last part of a child's path) starts with `id`.
inline ImGuiWindow* window_named(std::string_view id) {
  ImGuiWindow* found = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    std::string_view name(w->Name);
    name = name.substr(name.find_last_of('/') == std::string_view::npos ? 0 : name.find_last_of('/') + 1);
    if (name == id || (name.starts_with(id) && name.size() > id.size() && name[id.size()] == '_')) found = w;
  }
  return found;
}

// The ID of `label` inside `window` under the pushed integer IDs.
inline ImGuiID widget_id(std::string_view window, std::initializer_list<int> pushed, const char* label) {
  ImGuiWindow* w = window_named(window);
  if (w == nullptr) return 0;
  ImGuiID seed = w->ID;
  for (int n : pushed) seed = ImHashData(&n, sizeof n, seed);
  return ImHashStr(label, 0, seed);
}

// Draw commands of the window that show texture `id`.
inline int images_of(std::string_view window, std::uint64_t id) {
  ImGuiWindow* w = window_named(window);
  if (w == nullptr) return 0;
  int n = 0;
  for (const ImDrawCmd& cmd : w->DrawList->CmdBuffer) {
    n += cmd.TextureId == reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id)) ? 1 : 0;
  }
  return n;
}

// The bounds of the window's draws of texture `id` (inverted, Min above Max, when none).
inline ImRect image_rect(std::string_view window, std::uint64_t id) {
  ImRect rect(ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f));
  ImGuiWindow* w = window_named(window);
  if (w == nullptr) return rect;
  const ImDrawList& list = *w->DrawList;
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    if (cmd.TextureId != reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id))) continue;
    for (unsigned e = 0; e < cmd.ElemCount; ++e) rect.Add(list.VtxBuffer[list.IdxBuffer[cmd.IdxOffset + e] + cmd.VtxOffset].pos);
  }
  return rect;
}

// Yellow outlines drawn in the window (each AddRect of 2 points is 8 vertices).
inline int outlines_in(std::string_view window) {
  ImGuiWindow* w = window_named(window);
  if (w == nullptr) return 0;
  int n = 0;
  for (const ImDrawVert& v : w->DrawList->VtxBuffer) n += v.col == kSelectedOutline ? 1 : 0;
  return n / 8;
}

struct GroupsSetsFixture : ::testing::Test {
  UiFixture f;
  App app;
  ViewActions actions;  // what the view returned, over the frames since the last clear
  std::string log;      // the texts of the last frame drawn with `logging`
  bool logging = false;
  ImVec2 size{1200, 900};

  // Six shots in three sets, set 0 = {0, 1}, set 1 = {2, 3}, set 2 = {4, 5}; "Day" holds shot 1
  // (it looks like set 0), "Night" no working shot but 3 clips in the Resolve timeline.
  GroupsSetsFixture() {
    give_working_timeline(app, 6);
    app.thumb_width = 160;
    app.thumb_height = 90;
    app.set_ids = {0, 0, 1, 1, 2, 2};
    app.hash_pairs = {flat_hash(0x00), flat_hash(0x00), flat_hash(0xFF), flat_hash(0xFF), flat_hash(0x0F),
                      flat_hash(0x0F)};
    app.color_groups = {{"Day", {1}, 1}, {"Night", {}, 3}};
    app.resolve_group_names = {"Day", "Night"};
    app.compare_dirty = false;
    for (std::size_t i = 0; i < 6; ++i) app.thumb_textures[i] = TextureHandle{100 + i, 160, 90, nullptr};
  }

  float aspect() const { return edit_list_aspect(*app.current_edl, app.thumb_width, app.thumb_height); }

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::Begin("Groups test", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar);
    auto view = [&] {
      ViewActions returned = groups_and_sets_view(app, app.current_edl->events.size(), aspect(), f.ui);
      actions.insert(actions.end(), returned.begin(), returned.end());
    };
    if (logging) {
      log = ImGuiHarness::logged(view);
    } else {
      view();
    }
    ImGui::End();
  }
  std::function<void()> drawer() {
    return [this] { draw(); };
  }
  void frames(int n) { f.harness.frames(n, drawer()); }
  std::string texts() {
    logging = true;
    frames(1);
    logging = false;
    return log;
  }
  // Presses the widget as keyboard activation does, and lets the press take effect.
  void press(ImGuiID id, bool shift = false) {
    ASSERT_NE(id, 0u);
    f.harness.press(id);
    ImGui::GetIO().KeyShift = shift;
    frames(2);
    ImGui::GetIO().KeyShift = false;
  }
  std::vector<std::string>& calls() { return f.recorded.calls; }
};

}  // namespace corvane::test
