// Fixtures of the interface tests: a recording window with a hand-set clock, a texture factory
// that counts instead of uploading, action calls that record what the interface asked for, and
// one fixture that holds them with a headless ImGui context using the program's fonts.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/actions/resolve/group_matching.h"
#include "app/actions/resolve/group_suggestions.h"
#include "app/app.h"
#include "app/ui/action_calls.h"
#include "app/ui/fonts.h"
#include "app/ui/ui_context.h"
#include "support/imgui_harness.h"

namespace corvane::test {

// Stands in for the platform window. It counts plain repaint requests and keeps each delayed one's
// delay. It keeps every dialog's filter and answers dialogs from a queue the test fills, while the
// clock moves only through advance().
class FakeWindow final : public Window {
 public:
  void request_repaint() override { ++repaints; }
  void request_repaint_after(std::chrono::milliseconds delay) override { delayed_repaints.push_back(delay); }
  void close_main_window() override { closed = true; }
  std::optional<std::string> open_file_dialog(const FileFilter& filter) override {
    open_filters.push_back(filter);
    return next_answer();
  }
  // Shares open_filters and the answer queue with open_file_dialog, so queued answers are consumed
  // in call order across both kinds of dialog.
  std::optional<std::string> save_file_dialog(const FileFilter& filter, const std::string&) override {
    open_filters.push_back(filter);
    return next_answer();
  }
  // Always declines, so no replace confirmed here ever goes ahead.
  bool confirm_replace(const std::string&) override { return false; }
  std::chrono::steady_clock::time_point now() const override { return clock; }
  std::int64_t unix_time_ms() const override { return 1'700'000'000'000; }

  void advance(std::chrono::milliseconds by) { clock += by; }

  int repaints = 0;
  std::vector<std::chrono::milliseconds> delayed_repaints;
  bool closed = false;
  std::vector<FileFilter> open_filters;
  std::deque<std::optional<std::string>> dialog_answers;  // empty: the dialog is cancelled
  // Starts an hour after the clock's zero point, so a default-constructed time_point compares as
  // an hour older than now().
  std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);

 private:
  // Takes answers first in, first out. A queued nullopt cancels one dialog just as an empty queue
  // does, and each answer is used once.
  std::optional<std::string> next_answer() {
    if (dialog_answers.empty()) return std::nullopt;
    auto answer = dialog_answers.front();
    dialog_answers.pop_front();
    return answer;
  }
};

// Makes handles without a GPU, remembering what it was asked for and how many still live.
class CountingTextures final : public TextureFactory {
 public:
  struct Made {
    std::string name;
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint8_t> first_pixel;  // RGB of the top-left pixel
  };

  std::optional<TextureHandle> make_rgb_texture(std::string_view name, std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> rgb) override {
    // Records the request even when refused. first_pixel keeps at most three bytes, so a shorter
    // span gives a shorter vector and an empty one an empty vector.
    made.push_back({std::string(name), width, height, {rgb.begin(), rgb.begin() + std::min<std::size_t>(3, rgb.size())}});
    if (refuse) return std::nullopt;
    // Each handle owns a dummy int whose deleter lowers the shared counter, so live counts handles
    // with a copy still alive. For example, making two and dropping one leaves 1. The deleter
    // holds its own copy of the counter, so the count outlives this factory.
    auto counter = live;
    ++*counter;
    std::shared_ptr<const void> owner(new int(0), [counter](const void* p) {
      --*counter;
      delete static_cast<const int*>(p);
    });
    // The id is the number of requests so far, refused ones included. A refused first call
    // followed by a success gives that handle id 2.
    return TextureHandle{made.size(), width, height, owner};
  }
  std::uint32_t max_texture_side() const override { return max_side; }

  std::vector<Made> made;
  std::shared_ptr<int> live = std::make_shared<int>(0);
  std::uint32_t max_side = 8192;
  bool refuse = false;
};

// Action calls that only record their names (and arguments where they matter).
struct RecordedActions {
  std::vector<std::string> calls;
  std::vector<Sender<TimelinePollMessage>> poll_senders;
  Result<std::size_t> reload_answer = Error("Resolve is not running");
  Result<void> import_answer = Result<void>();
  Result<bool> sdi_answer = Error("Resolve is not running");
  std::vector<ViewActions> view_actions;
  // What "Apply" of "Camera Workflow" does beyond being recorded (the action clears the record).
  std::function<void(App&)> camera_apply = [](App& app) { app.camera_workflow.reset(); };
  // "Match resolution" fails with this text when set, and succeeds otherwise.
  std::optional<std::string> match_error;

  // The returned callbacks capture this, so the object must stay at one address and outlive the
  // ActionCalls they fill. Most append a readable line to calls, and some return the answer fields
  // set above.
  ActionCalls calls_record() {
    ActionCalls a;
    a.start_timeline_poll_thread = [this](Sender<TimelinePollMessage> s) {
      calls.push_back("poll");
      poll_senders.push_back(std::move(s));
    };
    // Does nothing and records nothing.
    a.poll_background_jobs = [](App&, Window&) {};
    a.sync_resolve_groups = [this](App&) { calls.push_back("sync_resolve_groups"); };
    a.refresh_resolve_groups = [this](App&) { calls.push_back("refresh_resolve_groups"); };
    a.undo = [this](App&) { calls.push_back("undo"); };
    a.redo = [this](App&) { calls.push_back("redo"); };
    // Kept in menus, not in calls.
    a.dispatch_command = [this](App&, Window&, const MenuActions& m) { menus.push_back(m); };
    a.apply_view_actions = [this](App&, Window&, const ViewActions& v) { view_actions.push_back(v); };
    a.detect_rec709_shots = [this](App&) { calls.push_back("detect_rec709_shots"); };
    a.start_resolve_pipeline = [this](App&, StillSource s) {
      calls.push_back("start_resolve_pipeline " + std::to_string(static_cast<int>(s)));
    };
    a.recluster_sets = [this](App& app) { calls.push_back("recluster_sets " + std::to_string(app.cluster_threshold)); };
    a.refresh_resolve_timelines = [this](App&) { calls.push_back("refresh_resolve_timelines"); };
    a.mark_current_as_primary = [this](App&) { calls.push_back("mark_current_as_primary"); };
    a.switch_resolve_timeline = [this](App&, const std::string& name, const std::optional<std::string>& uid) {
      // With a uid the line reads e.g. "switch Edit (tl-1)", and without one just "switch Edit".
      calls.push_back("switch " + name + (uid ? " (" + *uid + ")" : ""));
    };
    a.reload_resolve_timeline_list = [this](App&) -> Result<std::size_t> {
      calls.push_back("reload_resolve_timeline_list");
      return reload_answer;
    };
    a.disable_bypass_reminder = [this](App&, bool flag) { calls.push_back(flag ? "disable_bypass_reminder" : "keep_reminder"); };
    a.import_edl_file = [this](App&, const std::string& path) {
      calls.push_back("import_edl_file " + path);
      return import_answer;
    };
    a.delete_resolve_group = [this](App&, const std::string& name) { calls.push_back("delete_resolve_group " + name); };
    a.assign_resolve_group = [this](App&, const std::vector<std::uint64_t>& shots, const std::optional<std::string>& group) {
      // Names the group, or "(none)", then the shots in the given order. Group "Day" with shots
      // {3, 5} gives "assign_resolve_group Day 3 5".
      std::string call = "assign_resolve_group " + group.value_or("(none)");
      for (const std::uint64_t shot : shots) call += " " + std::to_string(shot);
      calls.push_back(call);
    };
    a.apply_camera_workflow_choices = [this](App& app, Window&) {
      calls.push_back("apply_camera_workflow_choices");
      camera_apply(app);
    };
    a.match_resolution_then_transfer = [this](App&, ResolutionMismatchState& state) {
      calls.push_back("match_resolution_then_transfer");
      // When match_error is set, its text is written into the dialog state and false is returned.
      // Otherwise true is returned and the state is untouched.
      if (match_error) state.error = *match_error;
      return !match_error;
    };
    a.transfer_grades = [this](App&) { calls.push_back("transfer_grades"); };
    a.set_sdi_link = [this](SdiLinkMode mode) {
      calls.push_back("set_sdi_link " + std::to_string(static_cast<int>(mode)));
      return sdi_answer;
    };
    a.start_compare = [this](App&) { calls.push_back("start_compare"); };
    a.build_group_overview = [this](const App& app) {
      ++overview_calls;
      // Counts every call and serves the preset overview when one is set, else the overview
      // computed from the app.
      return group_overview ? *group_overview : build_group_overview(app);
    };
    // Logs each request, then answers from the preset map, giving nothing for an unknown shot and
    // at most the first n entries otherwise. Five preset candidates with n = 3 give the first
    // three. The cutoff is only logged and not applied to the list.
    a.nearest_primary_candidates = [this](const App&, std::uint64_t s, std::size_t n, std::optional<float> cutoff) {
      candidate_requests.push_back({s, n, cutoff});
      const auto found = candidates.find(s);
      if (found == candidates.end()) return std::vector<std::pair<std::uint64_t, float>>{};
      auto list = found->second;
      if (list.size() > n) list.resize(n);
      return list;
    };
    a.candidates_within_threshold = [this](App&, std::uint64_t p) {
      calls.push_back("candidates_within_threshold " + std::to_string(p));
    };
    a.link_secondary_to_primary = [this](App&, std::uint64_t s, std::uint64_t p) {
      calls.push_back("link " + std::to_string(s) + " " + std::to_string(p));
    };
    a.mark_no_link = [this](App&, std::uint64_t s) { calls.push_back("mark_no_link " + std::to_string(s)); };
    a.unlink_shots_in_view = [this](App&) { calls.push_back("unlink_shots_in_view"); };
    a.prepare_grade_transfer = [this](App&) { calls.push_back("prepare_grade_transfer"); };
    a.assign_resolve_group_to_selection = [this](App& app, const std::optional<std::string>& group) {
      std::string call = "assign_resolve_group_to_selection " + group.value_or("(none)");
      for (const std::uint64_t shot : app.selected_shots) call += " " + std::to_string(shot);
      calls.push_back(call);
    };
    a.rename_resolve_group = [this](App&, const std::string& old_name, const std::string& new_name) {
      calls.push_back("rename_resolve_group " + old_name + " -> " + new_name);
    };
    // What the groups views read and compute, never Resolve: the real actions.
    a.match_groups_to_sets = [this](App& app, const std::vector<std::vector<std::uint64_t>>& sets) {
      // Counted, then answered by the real computation.
      ++match_calls;
      return match_groups_to_sets(app, sets);
    };
    a.locate_group_shots = [this](const App& app, std::string_view name) {
      ++locate_calls;
      return locate_group_shots(app, name);
    };
    a.secondaries_by_primary = [this](App& app) {
      ++secondaries_calls;
      return secondaries_by_primary(app);
    };
    // Assigned without a wrapper, so these two are neither recorded nor counted.
    a.nearest_linked_secondary = nearest_linked_secondary;
    a.corresponding_working_shot = corresponding_working_shot;
    return a;
  }

  // The Compare view's look-ups: the group overview, and candidates per Current shot (nearest
  // first), of which a request gets the first n.
  struct CandidateRequest {
    std::uint64_t shot;
    std::size_t count;
    std::optional<float> cutoff;
    // The defaulted equality lets a test compare candidate_requests with an expected vector at
    // once.
    friend bool operator==(const CandidateRequest&, const CandidateRequest&) = default;
  };
  std::optional<std::vector<ColorGroupMembers>> group_overview;  // none: the real overview
  std::map<std::uint64_t, std::vector<std::pair<std::uint64_t, float>>> candidates;
  std::vector<CandidateRequest> candidate_requests;

  std::vector<MenuActions> menus;
  int match_calls = 0;
  int overview_calls = 0;     // of build_group_overview
  int secondaries_calls = 0;  // of secondaries_by_primary
  int locate_calls = 0;       // of locate_group_shots
};

// Gives the harness the same font loading as the program, so the atlas matches what fonts()
// indexes.
inline void add_program_fonts(ImFontAtlas& atlas) { load_ui_fonts(atlas); }

// Everything a frame needs, with the program's fonts in a headless context.
struct UiFixture {
  // The members are built in declaration order. The harness comes first because fonts() reads its
  // ImGui context, and recorded precedes actions because calls_record() fills actions from it.
  UiFixture() : harness(add_program_fonts), actions(recorded.calls_record()), ui{window, textures, actions, {}, fonts(), false, {}} {}

  static UiFonts fonts() {
    // The atlas holds the fonts in the order load_ui_fonts added them.
    ImVector<ImFont*>& list = ImGui::GetIO().Fonts->Fonts;
    UiFonts f;
    f.regular = list[0];
    // With fewer fonts loaded, each missing style falls back to the first. With three fonts,
    // heading, small_italic and title all get list[0]. At least one font must be in the atlas.
    f.strong = list.Size > 1 ? list[1] : list[0];
    f.mono = list.Size > 2 ? list[2] : list[0];
    f.heading = list.Size > 3 ? list[3] : list[0];
    f.small_italic = list.Size > 4 ? list[4] : list[0];
    f.title = list.Size > 5 ? list[5] : list[0];
    return f;
  }

  ImGuiHarness harness;
  FakeWindow window;
  CountingTextures textures;
  RecordedActions recorded;
  ActionCalls actions;
  UiContext ui;
};

inline EdlData edl_of(std::size_t events, std::optional<std::uint32_t> width = std::nullopt,
                      std::optional<std::uint32_t> height = std::nullopt) {
  EdlData edl;
  edl.width = width;
  edl.height = height;
  for (std::size_t i = 0; i < events; ++i) {
    const std::uint64_t start = 100 * i;
    // Event i spans 50 frames every 100, recorded 1000 frames later. For i = 2 the values are 200,
    // 250, 1200, 1250, named "clip2".
    edl.events.push_back(EdlEvent{start, start + 50, 1000 + start, 1050 + start, "clip" + std::to_string(i)});
  }
  return edl;
}

// A working timeline of n shots with n thumbnail slots and no pictures.
inline void give_working_timeline(App& app, std::size_t n) {
  app.current_name = "Edit";
  // Every per-shot container is sized n, so indexing any shot below n is in range.
  app.current_edl = edl_of(n);
  app.shot_count = n;
  app.thumb_textures.assign(n, std::nullopt);
  app.thumb_pngs.assign(n, SharedBytes());
  app.thumb_pixels.assign(n, SharedBytes());
}

// How often `what` stands in `text`.
inline std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count: "aa" occurs 3
  // times in "aaaa". An empty `what` matches at every position and at the end, so "ab" gives 3.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace corvane::test
