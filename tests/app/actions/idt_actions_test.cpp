// The Rec.709 detection, the recording of IDT switch batches and the central panel's view
// actions, without Resolve.
#include <gtest/gtest.h>

#include <limits>

#include "action_fixtures.h"
#include "app/actions/resolve/camera_workflow.h"
#include "app/actions/resolve/idt_workflow.h"
#include "app/actions/view_actions.h"
#include "app/autosave.h"
#include "app/persistence/job_file.h"
#include "util/env.h"

namespace corvane {
namespace {

using test::RecordingWindow;
using test::TempDir;

// Packed RGB bytes with one grey sample per four pixels (the pixels between samples mid grey).
Bytes sampled(const std::vector<int>& greys) {
  Bytes bytes;
  for (const int grey : greys) {
    // Each grey sample takes 12 bytes: its own RGB pixel of 3 equal bytes, then 9 bytes of 128 for
    // the three mid-grey pixels after it. So {0, 255} gives 24 bytes, and 16 samples give 192.
    for (int k = 0; k < 3; ++k) bytes.push_back(static_cast<std::uint8_t>(grey));
    bytes.insert(bytes.end(), 9, 128);
  }
  return bytes;
}

// Expands (count, grey) runs into one grey per sample, so {{2, 0}, {1, 9}} gives {0, 0, 9}. The
// counts add up to the number of samples that sampled() then lays out.
std::vector<int> repeated(std::initializer_list<std::pair<int, int>> runs) {
  std::vector<int> out;
  for (const auto& [count, grey] : runs) out.insert(out.end(), static_cast<std::size_t>(count), grey);
  return out;
}

// The sample count follows from the byte length at 12 bytes per sample. A 4 x 4 picture is 16
// pixels or 48 bytes, hence 4 samples. The cases show that 15 samples are refused while 16 of the
// same kind pass.
TEST(Rec709, FirstVerdicts) {
  const struct {
    const char* name;
    Bytes bytes;
    bool yes;
  } cases[] = {
      {"4 x 4 pixels are 4 samples", test::uniform(4, 4, 0, 0, 0).pixels, false},
      {"black and white halves clip at both ends", sampled(repeated({{8, 0}, {8, 255}})), true},
      {"fully black: no bright share, no spread", sampled(repeated({{16, 0}})), false},
      {"spread with some clipping", sampled(repeated({{2, 0}, {7, 51}, {7, 242}})), true},
      {"spread without clipping", sampled(repeated({{8, 26}, {8, 230}})), false},
      {"one black and one white sample in 64", sampled(repeated({{1, 0}, {62, 128}, {1, 255}})), false},
      {"15 samples are too few", sampled(repeated({{8, 0}, {7, 255}})), false},
      {"2 bytes", Bytes{0, 255}, false},
      {"nothing", Bytes{}, false},
  };
  // The case name is streamed into the failure message so a failing row can be told from the
  // others.
  for (const auto& c : cases) EXPECT_EQ(looks_rec709(c.bytes), c.yes) << c.name;

  // A sample is taken while its offset lies below the length minus 2.
  Bytes sixteen = sampled(repeated({{8, 0}, {8, 255}}));
  // 15 * 12 + 3 = 183 bytes. The 16th sample starts at offset 180, and 180 < 183 - 2, so it is
  // read. At 182 bytes, 180 < 180 fails, only 15 samples remain and the verdict turns false.
  sixteen.resize(15 * 12 + 3);
  EXPECT_TRUE(looks_rec709(sixteen));
  sixteen.resize(15 * 12 + 2);
  EXPECT_FALSE(looks_rec709(sixteen));
}

// Hashes of all-zero bytes with the first `b` bits of the double-gradient and the first `a`
// bits of the gradient hash set from bit `from` on.
HashPair bits_set(int from, int b, int a) {
  // 32 bytes hold 256 double-gradient bits and 18 bytes hold 144 gradient bits. Bit i lands in
  // byte i / 8 at position i % 8, so bits_set(0, 16, 16) fills the first two bytes of both hashes.
  HashPair pair{std::vector<std::uint8_t>(32, 0), std::vector<std::uint8_t>(18, 0)};
  for (int i = from; i < from + b; ++i) pair.double_gradient_hash[static_cast<std::size_t>(i / 8)] |= 1 << (i % 8);
  for (int i = from; i < from + a; ++i) pair.gradient_hash[static_cast<std::size_t>(i / 8)] |= 1 << (i % 8);
  return pair;
}

// Fixture whose shots(n) sizes every per-shot input to n: empty pictures, empty PNGs and no hash
// pairs. Each test then fills only the shots it is about.
class Rec709Detection : public ::testing::Test {
 protected:
  void shots(std::size_t n) {
    app_.shot_count = n;
    app_.thumb_pixels.assign(n, SharedBytes{});
    app_.thumb_pngs.assign(n, SharedBytes{});
    app_.hash_pairs.assign(n, std::nullopt);
  }
  // Returned by value, so a test compares a snapshot of rec709_flags after each detection run.
  std::vector<std::optional<bool>> flags() const { return app_.rec709_flags; }

  // clipped_ is 16 samples, half black and half white, the first verdict "yes" of the table above.
  // flat_ is 16 mid-grey samples, which gets "no".
  const Bytes clipped_ = sampled(repeated({{8, 0}, {8, 255}}));
  const Bytes flat_ = sampled(repeated({{16, 128}}));
  App app_;
};

// Only shot 0 earns "yes" from its own pixels. Shot 1 sits 16 + 16 bits from shot 0's hashes. Shot
// 2 is 32 + 32 bits from shot 0 but only 16 + 16 from shot 1. Shot 2 stays false, which shows that
// a shot turned "yes" by spreading passes nothing on.
TEST_F(Rec709Detection, SpreadsOneStepFromFirstVerdicts) {
  shots(4);
  app_.thumb_pixels[0] = clipped_;
  app_.thumb_pixels[1] = flat_;
  app_.thumb_pixels[2] = flat_;
  app_.thumb_pixels[3] = test::uniform(4, 4, 0, 0, 0).pixels;  // too small, but alike
  app_.hash_pairs[0] = bits_set(0, 0, 0);
  app_.hash_pairs[1] = bits_set(0, 16, 16);   // near the seed
  app_.hash_pairs[2] = bits_set(0, 32, 32);   // near shot 1 only (32 bits from the seed)
  app_.hash_pairs[3] = bits_set(0, 20, 36);   // 17.8 and 18 from the seed: within
  // Shot 3's own picture is too small for a verdict, yet closeness to the seed still makes it
  // true. Spreading can override a "no" or missing verdict.
  detect_rec709_shots(app_);
  EXPECT_EQ(flags(), (std::vector<std::optional<bool>>{true, true, false, true}));
}

// Shot 0 has only a PNG, which is decoded for its verdict. Shot 1's raw pixels take precedence
// over its PNG. Undecodable, too short or absent pictures all end as false, not as an empty
// optional.
TEST_F(Rec709Detection, PicturesAndWhatCountsAsNone) {
  shots(5);
  // 16 x 4 pixels at 3 bytes each is 192 bytes, exactly the 16 clipped samples, so the PNG holds
  // the same picture as clipped_.
  const std::optional<Bytes> clipped_png = encode_png_rgb(RgbImage{16, 4, sampled(repeated({{8, 0}, {8, 255}}))});
  ASSERT_TRUE(clipped_png);
  app_.thumb_pngs[0] = *clipped_png;                 // decoded
  app_.thumb_pngs[1] = *clipped_png;                 // the raw pixels win
  app_.thumb_pixels[1] = flat_;
  app_.thumb_pngs[2] = Bytes{0x89, 'P', 'N', 'G'};  // undecodable
  app_.thumb_pixels[3] = Bytes{0, 255};              // shorter than one pixel
  app_.hash_pairs[0] = bits_set(0, 0, 0);
  // No picture, and without a hash pair nothing spreads to it.
  detect_rec709_shots(app_);
  EXPECT_EQ(flags(), (std::vector<std::optional<bool>>{true, false, false, false, false}));
}

// The first run computes {true, false}. The user's include choices then overwrite those flags.
// Index 7 lies beyond the two shots and is dropped. The second run with the same count keeps the
// choices rather than recomputing.
TEST_F(Rec709Detection, RunsOncePerShotListAndKeepsTheUsersChoices) {
  shots(2);
  app_.thumb_pixels[0] = clipped_;
  detect_rec709_shots(app_);
  set_rec709_include(app_, 0, false);
  set_rec709_include(app_, 1, true);
  set_rec709_include(app_, 7, true);  // beyond the list: ignored
  detect_rec709_shots(app_);
  EXPECT_EQ(flags(), (std::vector<std::optional<bool>>{false, true}));

  // A new shot count starts over, and drops the source detections with it.
  app_.source_inference_cache.assign(2, ShotSourceInfo{});
  app_.source_inference_error = "old";
  // Only thumb_pixels grows to three entries while shot_count stays 2, yet the flags and the
  // source cache follow to three. Shot 2's clipped picture then gives true, while shot 0's earlier
  // user choice is replaced by a fresh verdict.
  app_.thumb_pixels.push_back(clipped_);
  detect_rec709_shots(app_);
  EXPECT_EQ(flags(), (std::vector<std::optional<bool>>{true, false, true}));
  EXPECT_EQ(app_.source_inference_cache, std::vector<std::optional<ShotSourceInfo>>(3));
  EXPECT_FALSE(app_.source_inference_error);

  // A fresh App has no pictures, so the run sees zero shots and empties both the leftover flag and
  // the source cache entry.
  app_ = App{};
  app_.rec709_flags = {true};
  app_.source_inference_cache.resize(1);
  detect_rec709_shots(app_);
  EXPECT_TRUE(app_.rec709_flags.empty());
  EXPECT_TRUE(app_.source_inference_cache.empty());
}

// The timeline item id carries the event index ("ti-2" for event 2), so a test can see the order
// in which records were stored.
IdtSwitchRecord record(std::uint64_t event, const std::string& idt) {
  IdtSwitchRecord r;
  r.new_idt_value = idt;
  r.timeline_name = "Edit";
  r.timeline_item_unique_id = "ti-" + std::to_string(event);
  r.previous_media_pool_unique_id = "mp-old";
  r.new_media_pool_unique_id = "mp-new";
  r.event_index = event;
  return r;
}

// Sets an environment variable (or unsets it) for one test and puts the old value back.
class ScopedEnv {
 public:
  // old_ is declared after name_, so name_ is already set when env_get(name_) runs. Swapping the
  // declarations would read an empty name.
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)), old_(env_get(name_)) {
    value ? env_set(name_, *value) : env_unset(name_);
  }
  ~ScopedEnv() { old_ ? env_set(name_, *old_) : env_unset(name_); }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Declaration order matters: dir_ exists before APPDATA points at it, and APPDATA is set before
// app_ is built. Destruction runs in reverse, so the App is gone before the variable is restored
// and the directory removed.
class IdtBatch : public ::testing::Test {
 protected:
  // Waits for the autosave just started and compares the history it wrote with the App's.
  void expect_autosaved_history() {
    // Without a started autosave there is no receiver to wait on, and the helper stops at this
    // assertion.
    ASSERT_TRUE(app_.autosave_rx);
    const std::optional<Result<void>> written = app_.autosave_rx->recv();
    ASSERT_TRUE(written && *written);
    // Dropping the receiver marks the autosave as finished, as a drive_autosave frame would after
    // receiving its result.
    app_.autosave_rx.reset();
    Result<std::vector<IdtSwitchEvent>> saved = load_idt_switch_history(autosave_path()->string());
    ASSERT_TRUE(saved) << saved.error().full();
    EXPECT_EQ(*saved, app_.idt_history);
  }

  TempDir dir_;
  ScopedEnv appdata_{"APPDATA", dir_.path().string()};
  App app_;
};

// With the counter at 0 the batch still gets id 1, and the counter moves to 2. The records stay in
// the given order (event 2 before event 0) and share one timestamp. Recording a batch empties the
// redo stack.
TEST_F(IdtBatch, OneBatchOneUndoEntryWrittenIntoTheJobFile) {
  const std::string job = (dir_.path() / "job.corvanevelmora").string();
  app_.job_path = job;
  app_.next_idt_batch_id = 0;
  app_.redo_stack.push_back(IdtSwitchBatch{});
  // Texts longer than a short-string buffer, so a dangling bind would show.
  record_idt_switch_batch(app_, {record(2, "Inverse Rec.709 BT.1886"), record(0, "Sony SLog3 SGamut3.Cine")},
                          1'700'000'000'123);
  ASSERT_EQ(app_.idt_history.size(), 2u);
  EXPECT_EQ(app_.idt_history[0].batch_id, 1);
  EXPECT_EQ(app_.idt_history[1].timestamp_ms, 1'700'000'000'123);
  EXPECT_EQ(app_.idt_history[1].event_index, 0);
  EXPECT_EQ(app_.idt_history[0].timeline_item_unique_id, "ti-2");
  EXPECT_EQ(app_.next_idt_batch_id, 2u);
  ASSERT_EQ(app_.undo_stack.size(), 1u);
  EXPECT_EQ(std::get<IdtSwitchBatch>(app_.undo_stack[0]).events, app_.idt_history);
  EXPECT_TRUE(app_.redo_stack.empty());

  // A negative clock is stored as timestamp 0. With a job path the history goes into the job file,
  // and no autosave file appears.
  record_idt_switch_batch(app_, {record(1, "C")}, -5);  // a clock before 1970
  EXPECT_EQ(app_.idt_history.back().batch_id, 2);
  EXPECT_EQ(app_.idt_history.back().timestamp_ms, 0);
  Result<std::vector<IdtSwitchEvent>> saved = load_idt_switch_history(job);
  ASSERT_TRUE(saved) << saved.error().full();
  EXPECT_EQ(*saved, app_.idt_history);
  EXPECT_FALSE(std::filesystem::exists(*autosave_path()));
}

// An empty record list changes nothing: not the counter, the history, the undo stack, the redo
// stack or the autosave file.
TEST_F(IdtBatch, NoRecordsNoBatch) {
  app_.next_idt_batch_id = 7;
  app_.redo_stack.push_back(IdtSwitchBatch{});
  record_idt_switch_batch(app_, {}, 1000);
  EXPECT_EQ(app_.next_idt_batch_id, 7u);
  EXPECT_TRUE(app_.idt_history.empty());
  EXPECT_TRUE(app_.undo_stack.empty());
  EXPECT_EQ(app_.redo_stack.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(*autosave_path()));
}

// At the largest uint64 the counter stays put, and the stored batch id is capped at the largest
// int64. There is no job, so drive_autosave writes the history to the autosave file.
TEST_F(IdtBatch, IdsSaturateAndWithoutAJobTheAutosaveFileTakesTheHistory) {
  app_.current_edl = test::edl_with_events(2);
  app_.next_idt_batch_id = std::numeric_limits<std::uint64_t>::max();
  record_idt_switch_batch(app_, {record(0, "A")}, 1);
  EXPECT_EQ(app_.next_idt_batch_id, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(app_.idt_history[0].batch_id, std::numeric_limits<std::int64_t>::max());
  drive_autosave(app_, std::chrono::steady_clock::now());
  ASSERT_NO_FATAL_FAILURE(expect_autosaved_history());
}

// Without a job only the autosave thread writes the autosave file: a batch recorded while it
// saves an older history is written by the next autosave, 5 s on, not a minute later.
TEST_F(IdtBatch, WithoutAJobTheBatchGoesToTheAutosaveThread) {
  using namespace std::chrono_literals;
  // A current EDL gives the autosave something to write.
  app_.current_edl = test::edl_with_events(2);
  const Instant t0 = std::chrono::steady_clock::now();
  drive_autosave(app_, t0);  // the first frame starts the timer
  // The channel stands in for an autosave already running. The App sees autosave_rx set, and the
  // test decides when that save ends.
  auto [running, running_rx] = make_channel<Result<void>>();
  app_.autosave_rx = std::move(running_rx);

  record_idt_switch_batch(app_, {record(0, "A")}, 1);
  EXPECT_FALSE(std::filesystem::exists(*autosave_path()));
  drive_autosave(app_, t0 + 1s);
  EXPECT_EQ(app_.next_autosave_at, t0 + 6s);
  ASSERT_TRUE(running.send(Result<void>()));
  drive_autosave(app_, t0 + 2s);
  EXPECT_FALSE(app_.autosave_rx);
  EXPECT_FALSE(std::filesystem::exists(*autosave_path()));

  drive_autosave(app_, t0 + 6s);
  ASSERT_NO_FATAL_FAILURE(expect_autosaved_history());
  // After the real save the next one is due 60 s later.
  EXPECT_EQ(app_.next_autosave_at, t0 + 66s);
}

// With APPDATA, XDG_CONFIG_HOME and HOME all unset, the batch still enters the history and the
// undo stack.
TEST(IdtBatchWithoutAppData, KeptInMemoryOnly) {
  ScopedEnv appdata("APPDATA", std::nullopt);
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  App app;
  record_idt_switch_batch(app, {record(0, "A")}, 1);
  EXPECT_EQ(app.idt_history.size(), 1u);
  EXPECT_EQ(app.undo_stack.size(), 1u);
}

class ViewActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.current_edl = test::edl_with_events(10);
    app_.shot_count = 10;
  }
  App app_;
  RecordingWindow window_;
};

// Toggling from {3}: 3 leaves, giving {}; then 5 gives {5}; 6 gives {5, 6}; 5 again gives {6}.
// AssignToSet on a selected shot opens the dialog with the whole selection in ascending order.
TEST_F(ViewActionsTest, SelectionTabs) {
  const struct {
    const char* name;
    std::set<std::uint64_t> selection;
    ViewActions actions;
    std::set<std::uint64_t> selection_after;
    std::optional<std::vector<std::uint64_t>> dialog_shots;
  } cases[] = {
      {"toggles in list order", {3}, {ToggleSelection{3}, ToggleSelection{5}, ToggleSelection{6}, ToggleSelection{5}},
       {6}, std::nullopt},
      {"a selected shot hands on the whole selection", {7, 2, 9}, {AssignToSet{7}}, {2, 7, 9},
       std::vector<std::uint64_t>{2, 7, 9}},
      {"a shot outside the selection replaces it", {7, 2, 9}, {AssignToSet{4}}, {4}, std::vector<std::uint64_t>{4}},
      {"IDT variants are ignored here", {1}, {ApplyRec709{{1}}, ApplyAutoSource{{1}}, OpenCameraWorkflow{},
                                               SetRec709Include{1, true}},
       {1}, std::nullopt},
  };
  // Both tabs must give the same results for every case.
  for (const ViewMode mode : {ViewMode::TimelineEditList, ViewMode::GroupsSets}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      app_.view_mode = mode;
      app_.selected_shots = c.selection;
      // app_ is shared across cases and modes, so the dialog, status and flags are reset before
      // each one.
      app_.assign_set_dialog.reset();
      app_.status = "before";
      app_.rec709_flags.clear();
      apply_view_actions(app_, window_, c.actions);
      EXPECT_EQ(app_.selected_shots, c.selection_after);
      EXPECT_EQ(app_.assign_set_dialog ? std::optional(app_.assign_set_dialog->shots) : std::nullopt, c.dialog_shots);
      EXPECT_TRUE(app_.rec709_flags.empty());
      // Status is checked unchanged only when no dialog opens, since opening one may write its own
      // status.
      if (!c.dialog_shots) {
        EXPECT_EQ(app_.status, "before");
      }
    }
  }
}

// On the IDT tab, selection toggles and set assignment are ignored. SetRec709Include sizes the
// flags to the 10 shots before setting one, even though they started empty.
TEST_F(ViewActionsTest, IdtTab) {
  app_.view_mode = ViewMode::IdtColourManagement;
  app_.selected_shots = {1};
  apply_view_actions(app_, window_, {ToggleSelection{2}, AssignToSet{2}, SetRec709Include{3, true}, SetRec709Include{4, false}});
  EXPECT_EQ(app_.selected_shots, std::set<std::uint64_t>{1});
  EXPECT_FALSE(app_.assign_set_dialog);
  ASSERT_EQ(app_.rec709_flags.size(), 10u);
  EXPECT_EQ(app_.rec709_flags[3], true);
  EXPECT_EQ(app_.rec709_flags[4], false);

  // Preconditions answer before any Resolve call, in list order.
  apply_view_actions(app_, window_, {ApplyAutoSource{{}}});
  EXPECT_EQ(app_.status, "No clips selected");
  apply_view_actions(app_, window_, {ApplyRec709{{}}});
  EXPECT_EQ(app_.status, "No clips selected");
  app_.current_edl.reset();
  apply_view_actions(app_, window_, {ApplyRec709{{1}}, OpenCameraWorkflow{}});
  EXPECT_EQ(app_.status, "Current EDL not loaded");

  // In the Compare view every action here is ignored, so status and selection stay as they were.
  app_.view_mode = ViewMode::Compare;
  app_.status = "kept";
  apply_view_actions(app_, window_, {ToggleSelection{2}, ApplyRec709{{1}}});
  EXPECT_EQ(app_.status, "kept");
  EXPECT_EQ(app_.selected_shots, std::set<std::uint64_t>{1});
}

// Each call stops at its first missing precondition. A missing EDL leaves the open dialog in
// place.
TEST(CameraWorkflowPreconditions, WithoutAPreviewOrAnEdl) {
  App app;
  RecordingWindow window;
  apply_camera_workflow_choices(app, window);
  EXPECT_EQ(app.status, "Camera workflow is not open");
  app.camera_workflow = CameraWorkflowState{};
  apply_camera_workflow_choices(app, window);
  EXPECT_EQ(app.status, "Current EDL not loaded");
  EXPECT_TRUE(app.camera_workflow);  // the dialog stays open
  app.current_edl = EdlData{};
  preview_camera_workflow(app);
  EXPECT_EQ(app.status, "No clips found in current EDL");
}

// The clip name is "C" plus the 1-based shot number, so shot 6 appears as 'C7' in warnings.
ShotSourceInfo detection(std::uint64_t shot, std::optional<std::string> camera, std::optional<std::string> transform,
                         std::optional<std::string> source = std::nullopt, bool ambiguous = false) {
  ShotSourceInfo info;
  info.clip_name = "C" + std::to_string(shot + 1);
  info.camera = std::move(camera);
  info.transform = std::move(transform);
  info.label = std::move(source);
  info.shot_index = shot;
  info.ambiguous = ambiguous;
  return info;
}

// With a detection for every shot the preview asks Resolve nothing: the grouping alone.
TEST(CameraWorkflowPreview, GroupsTheCachedDetectionsByCamera) {
  App app;
  app.current_edl = test::edl_with_events(8);
  app.shot_count = 8;
  app.current_slot_id = 4;
  app.source_inference_cache = {
      detection(0, "ARRI", "B", "ARRI Alexa 35"),
      detection(1, " arri ", "A"),
      detection(2, "Arri", "B"),
      detection(3, "ARRI", " A "),
      detection(4, std::nullopt, "GoPro Protune", "GoPro HERO12 Protune"),
      detection(5, "Sony", "  "),  // no transform: left out silently
      detection(6, "Sony", "S-Log3", std::nullopt, true),
      detection(7, std::nullopt, "Rec.709", "  "),
  };
  preview_camera_workflow(app);
  EXPECT_EQ(app.status, "Camera workflow ready");
  ASSERT_TRUE(app.camera_workflow);
  const CameraWorkflowState& state = *app.camera_workflow;
  ASSERT_EQ(state.entries.size(), 3u);
  const CameraWorkflowEntry& arri = state.entries[0];
  EXPECT_EQ(arri.label, "ARRI");  // the text met first
  EXPECT_EQ(arri.shots, (std::vector<std::uint64_t>{0, 1, 2, 3}));
  // A and B are detected twice each. The tie goes to "A", and the warning lists both with their
  // counts.
  EXPECT_EQ(arri.detected_idt, "A");  // two each: the smaller name
  EXPECT_EQ(arri.target_idt, "A");
  // The only non-empty source in the group, from shot 0, becomes the entry's source.
  EXPECT_EQ(arri.source, "ARRI Alexa 35");
  EXPECT_EQ(arri.clip_color, "Blue");
  EXPECT_FALSE(arri.apply_clip_color);
  EXPECT_FALSE(arri.has_gopro);
  EXPECT_EQ(state.entries[1].label, "GoPro");
  EXPECT_TRUE(state.entries[1].has_gopro);
  EXPECT_EQ(state.entries[2].label, "Unknown");
  EXPECT_EQ(state.entries[2].shots, std::vector<std::uint64_t>{7});
  EXPECT_EQ(state.warnings, (std::vector<std::string>{"Shot #7 'C7' has ambiguous source inference and was skipped",
                                                      "Camera 'ARRI' has multiple detected transforms: A (2), B (2)"}));
  // The generation and event count are stored with the dialog so that an apply can refuse a dialog
  // built for a different timeline.
  EXPECT_EQ(state.generation, app.timeline_generation);
  EXPECT_EQ(state.event_count, 8u);

  // Nothing left to group: the open dialog stays as it was.
  app.source_inference_cache = std::vector<std::optional<ShotSourceInfo>>(8, detection(0, "Sony", std::nullopt));
  app.camera_workflow->warnings.clear();
  preview_camera_workflow(app);
  EXPECT_EQ(app.status, "No non-ambiguous camera detections available for workflow");
  ASSERT_TRUE(app.camera_workflow);
  EXPECT_EQ(app.camera_workflow->entries.size(), 3u);
}

}  // namespace
}  // namespace corvane
