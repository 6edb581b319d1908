// Interface frames on the CPU, headless (no GPU): a frame of a feature film's edit list, of its
// IDT table, of its Compare view against a recut and of its Groups/Sets view, against the same
// frames of a short one, and a frame that makes 24 thumbnail textures from raw pictures.
// Frame costs are thread CPU time of NewFrame, the frame function and Render.
#include <benchmark/benchmark.h>

#include <imgui.h>
#include <time.h>

#include <cstring>

#include "app/ui/fonts.h"
#include "app/ui/frame.h"
#include "app/ui/thumbs/thumbs.h"

namespace corvane {
namespace {

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

class StillWindow final : public Window {
 public:
  void request_repaint() override {}
  void request_repaint_after(std::chrono::milliseconds) override {}
  void close_main_window() override {}
  std::optional<std::string> open_file_dialog(const FileFilter&) override { return std::nullopt; }
  std::optional<std::string> save_file_dialog(const FileFilter&, const std::string&) override { return std::nullopt; }
  bool confirm_replace(const std::string&) override { return false; }
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::time_point{}; }
  std::int64_t unix_time_ms() const override { return 0; }
};

// Counts instead of uploading, but reads every byte as an upload would.
class CountingTextures final : public TextureFactory {
 public:
  std::optional<TextureHandle> make_rgb_texture(std::string_view, std::uint32_t w, std::uint32_t h,
                                                std::span<const std::uint8_t> rgb) override {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < rgb.size(); i += 64) sum += rgb[i];
    benchmark::DoNotOptimize(sum);
    return TextureHandle{++made, w, h, nullptr};
  }
  std::uint32_t max_texture_side() const override { return 16384; }
  std::uint64_t made = 0;
};

struct HeadlessUi {
  HeadlessUi() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
    fonts = load_ui_fonts(*io.Fonts);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    calls = default_action_calls();
    calls.start_timeline_poll_thread = [](Sender<TimelinePollMessage>) {};  // no Resolve here
  }
  ~HeadlessUi() { ImGui::DestroyContext(); }

  double frame_ms(App& app, UiContext& ui) {
    const double start = cpu_ms();
    ImGui::NewFrame();
    update(app, ui);
    ImGui::Render();
    const double ms = cpu_ms() - start;
    vertices = ImGui::GetDrawData()->TotalVtxCount;
    return ms;
  }

  UiFonts fonts;
  ActionCalls calls;
  int vertices = 0;  // drawn by the last frame
};

// The large App's frame over the small one's after five frames of each, alternating so both
// see the same machine, with the vertices each drew.
void large_over_small(benchmark::State& state, App& small, App& large) {
  HeadlessUi headless;
  StillWindow window;
  CountingTextures textures;
  UiContext ui{window, textures, headless.calls, {}, headless.fonts, false, {}};
  int small_vertices = 0, large_vertices = 0;
  for (int i = 0; i < 5; ++i) {
    headless.frame_ms(small, ui);
    small_vertices = headless.vertices;
    headless.frame_ms(large, ui);
    large_vertices = headless.vertices;
  }
  double small_ms = 0.0, large_ms = 0.0;
  for (auto _ : state) {
    small_ms += headless.frame_ms(small, ui);
    large_ms += headless.frame_ms(large, ui);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ms_30"] = small_ms / n;
  state.counters["ms_3000"] = large_ms / n;
  state.counters["ratio"] = large_ms / small_ms;  // at most 2
  state.counters["vertices_30"] = small_vertices;
  state.counters["vertices_3000"] = large_vertices;
}

App edit_list_app(std::size_t shots) {
  App app;
  app.update_state.auto_check_pending = false;
  app.first_frame_done = true;
  app.timeline_poll_in_flight = true;
  app.current_name = "Feature";
  EdlData edl;
  edl.width = 1920;
  edl.height = 1080;
  for (std::uint64_t i = 0; i < shots; ++i) edl.events.push_back(EdlEvent{i * 48, i * 48 + 48, i * 48, i * 48 + 48, "A001"});
  app.current_edl = std::move(edl);
  app.shot_count = shots;
  app.hash_pairs.assign(shots, HashPair{});
  app.thumb_pngs.assign(shots, SharedBytes());
  app.thumb_pixels.assign(shots, SharedBytes());
  for (std::uint64_t i = 0; i < shots; ++i) {
    app.thumb_textures.push_back(TextureHandle{i + 100, 256, 144, nullptr});
    if (i % 2 == 0) app.selected_shots.insert(i);
  }
  return app;
}

// The 3,000-shot frame over the 30-shot frame, alternating so both see the same machine.
void BM_EditListFrame3000Over30(benchmark::State& state) {
  App small = edit_list_app(30);
  App large = edit_list_app(3000);
  large_over_small(state, small, large);
}
BENCHMARK(BM_EditListFrame3000Over30)->Unit(benchmark::kMillisecond)->Iterations(200);

// The IDT table: the 3,000-shot frame over the 30-shot frame, every other shot in the REC 709
// list, alternating so both see the same machine.
void BM_IdtTableFrame3000Over30(benchmark::State& state) {
  auto idt_app = [](std::size_t shots) {
    App app = edit_list_app(shots);
    app.view_mode = ViewMode::IdtColourManagement;
    for (std::size_t i = 0; i < shots; ++i) app.rec709_flags.push_back(i % 2 == 0);
    return app;
  };
  App small = idt_app(30);
  App large = idt_app(3000);
  large_over_small(state, small, large);
}
BENCHMARK(BM_IdtTableFrame3000Over30)->Unit(benchmark::kMillisecond)->Iterations(200);

// A pseudo-random hash pair of 32 + 18 bytes from `seed` (xorshift): the pairs of different
// seeds are unrelated, about half their bits apart.
HashPair bench_hash(std::uint64_t seed) {
  HashPair hash{std::vector<std::uint8_t>(32), std::vector<std::uint8_t>(18)};
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return static_cast<std::uint8_t>(x);
  };
  for (auto& b : hash.gradient_hash) b = next();
  for (auto& b : hash.double_gradient_hash) b = next();
  return hash;
}

// The Compare view of a cut of `shots` hashed shots against a Primary of as many, every shot
// matched, every tenth linked by hand and a tenth of them in a colour group: every visible row
// looks up its candidates over all Primary shots.
App compare_app(std::size_t shots) {
  App app = edit_list_app(shots);
  app.view_mode = ViewMode::Compare;
  app.compare_dirty = false;
  app.primary_name = "Primary";
  app.primary_edl = app.current_edl;
  app.primary_thumb_textures = app.thumb_textures;
  app.primary_thumb_width = app.thumb_width = 256;
  app.primary_thumb_height = app.thumb_height = 144;
  app.selected_shots.clear();
  app.selected_shots.insert(1);
  app.hash_pairs.clear();
  for (std::uint64_t i = 0; i < shots; ++i) {
    app.hash_pairs.emplace_back(bench_hash(i));
    app.primary_hash_pairs.emplace_back(bench_hash(i + 7));
    app.auto_matches.emplace_back(i);
    app.match_distances.push_back(static_cast<float>(i % 50));
    app.manual_links.push_back(i % 10 == 0 ? std::optional<std::uint64_t>(i) : std::nullopt);
    app.no_link_marks.push_back(i % 10 == 5);
    app.set_ids.push_back(i / 4);
  }
  ColorGroupMembers group;
  group.name = "Night";
  for (std::uint64_t i = 3; i < shots; i += 10) group.members.push_back(i);
  app.color_groups.push_back(group);
  return app;
}

// The Compare view: the 3,000 x 3,000-shot frame over the 30 x 30-shot frame, alternating so
// both see the same machine.
void BM_CompareFrame3000Over30(benchmark::State& state) {
  App small = compare_app(30);
  App large = compare_app(3000);
  large_over_small(state, small, large);  // each row in view asks for its candidates
}
BENCHMARK(BM_CompareFrame3000Over30)->Unit(benchmark::kMillisecond)->Iterations(200);

// The same two frames without the candidate look-ups (no Primary thumbnails yet, so the grids
// show only "Best matches"): what the view itself costs beside its rows' candidates.
void BM_CompareFrameWithoutCandidates3000Over30(benchmark::State& state) {
  App small = compare_app(30);
  App large = compare_app(3000);
  small.primary_thumb_textures.clear();
  large.primary_thumb_textures.clear();
  large_over_small(state, small, large);
}
BENCHMARK(BM_CompareFrameWithoutCandidates3000Over30)->Unit(benchmark::kMillisecond)->Iterations(200);

// The Groups/Sets view with `shots` shots in sets of ten and a colour group for every third set
// (its ten shots, so they leave the sets), every other shot selected, pictures hashed, and a
// Primary of as many shots.
App groups_sets_app(std::size_t shots) {
  App app = edit_list_app(shots);
  app.view_mode = ViewMode::GroupsSets;
  app.groups_view_entered = true;  // no re-sync: there is no Resolve here
  app.compare_dirty = false;
  for (std::size_t i = 0; i < shots; ++i) {
    app.set_ids.push_back(i / 10);
    app.hash_pairs[i] = bench_hash(i);
  }
  for (std::size_t first = 0; first < shots; first += 30) {
    ColorGroupMembers group{"Group " + std::to_string(1000 + first / 30), {}, 10};
    for (std::size_t i = first; i < std::min(first + 10, shots); ++i) group.members.push_back(i);
    app.resolve_group_names.push_back(group.name);
    app.color_groups.push_back(std::move(group));
  }
  app.primary_edl = app.current_edl;  // a Primary of the same size, so a copy of it per frame would show
  // As many groups again with no working clip, each with ten clips in the Primary (a stored
  // timeline), so the list shows them from there.
  TimelineSlot primary;
  primary.id = 1;
  primary.name = "Primary";
  app.primary_name = primary.name;
  app.primary_slot_id = primary.id;
  app.primary_thumb_width = 256;
  app.primary_thumb_height = 144;
  app.primary_thumb_pngs.assign(shots, SharedBytes(std::vector<std::uint8_t>{1}));
  app.primary_thumb_textures = app.thumb_textures;
  for (std::size_t first = 0; first < shots; first += 30) {
    ColorGroupMembers group{"Primary group " + std::to_string(1000 + first / 30), {}, 10};
    ColorGroupMembers in_primary = group;
    for (std::size_t i = first + 10; i < std::min(first + 20, shots); ++i) in_primary.members.push_back(i);
    primary.color_groups.push_back(std::move(in_primary));
    app.resolve_group_names.push_back(group.name);
    app.color_groups.push_back(std::move(group));
  }
  app.timeline_slots.push_back(std::move(primary));
  return app;
}

// Groups/Sets: 3,000 shots, 300 sets and 100 groups (and 100 shown from the Primary) over 30
// shots, 3 sets and 1 group (and 1). The first frame of each computes the group suggestions and
// derives the lists the panels draw from; the frames measured after it only check that the
// lists' inputs are unchanged.
void BM_GroupsSetsFrame3000Over30(benchmark::State& state) {
  App small = groups_sets_app(30);
  App large = groups_sets_app(3000);
  large_over_small(state, small, large);
  state.counters["sets_3000"] = static_cast<double>(large.group_set_matches.size());
}
BENCHMARK(BM_GroupsSetsFrame3000Over30)->Unit(benchmark::kMillisecond)->Iterations(200);

// A frame that makes 24 textures from 256 x 144 raw thumbnails, beside its floor: the same
// frame with every texture made already.
void BM_FrameUploading24RawThumbnails(benchmark::State& state) {
  HeadlessUi headless;
  StillWindow window;
  CountingTextures textures;
  UiContext ui{window, textures, headless.calls, {}, headless.fonts, false, {}};
  App app = edit_list_app(24);
  std::vector<std::uint8_t> raw(256 * 144 * 3);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7);
  for (auto& pixels : app.thumb_pixels) pixels = SharedBytes(raw);
  app.thumb_width = 256;
  app.thumb_height = 144;
  headless.frame_ms(app, ui);
  double upload_ms = 0.0, floor_ms = 0.0;
  for (auto _ : state) {
    app.thumb_textures.assign(24, std::nullopt);
    upload_ms += headless.frame_ms(app, ui);
    floor_ms += headless.frame_ms(app, ui);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ms_uploading_frame"] = upload_ms / n;  // at most 2 ms
  state.counters["ms_frame_without_uploads"] = floor_ms / n;
  state.counters["textures"] = static_cast<double>(textures.made) / n;
}
BENCHMARK(BM_FrameUploading24RawThumbnails)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
