// The background jobs of a grab, frame by frame: scripted pipeline workers, the real import
// thread on generated stills, and the poll's per-frame caps, texts and repaints.
#include <gtest/gtest.h>

#include <future>

#include "action_fixtures.h"
#include "app/actions/exports.h"
#include "app/actions/jobs.h"
#include "app/actions/pipeline.h"
#include "app/actions/progress.h"
#include "app/persistence/job_file.h"

namespace corvane {
namespace {

using test::edl_text;
using test::poll_until;
using test::poll_until_idle;
using test::RecordingWindow;
using test::ScopedWorkerBodies;
using test::still_picture;
using test::TempDir;
using test::write_png;
namespace fs = std::filesystem;

// What a scripted pipeline run logs and hands back.
struct Script {
  // Sent over the log channel in order, before any result.
  std::vector<std::string> lines;
  // When left empty, the worker returns without sending a result.
  std::optional<PipelineResultMessage> result;
};

// The lambda holds its own copy of the script, since the worker can run after the caller's copy is
// gone. The capture backend and the still source are ignored.
PipelineWorkerBody scripted(Script script) {
  return [script](Sender<std::string> log, Sender<PipelineResultMessage> result, StillCaptureBackend, StillSource) {
    for (const std::string& line : script.lines) log.send(line);
    if (script.result) result.send(*script.result);
  };
}

// Runs the Resolve pipeline with a scripted worker body, then polls the App until every background
// job is over. Each run writes its EDL and stills to a fresh folder in dir_, and hold_the_import
// lets a test act while the import thread is parked.
class Grab : public ::testing::Test {
 protected:
  // A run of `name` whose EDL has `events` events and whose stills are percept.{i}.1.png.
  PipelineRunOutput run(const std::string& name, std::size_t events, std::size_t stills) {
    PipelineRunOutput out;
    out.project_name = "Demo";
    out.timeline_name = name;
    // Folders are numbered run1, run2 and so on, so a second grab in one test does not overwrite
    // the first one's files.
    const fs::path folder = dir_.path() / ("run" + std::to_string(++runs_));
    out.export_dir = folder;
    out.edl_path = dir_.write(folder.filename().string() + "/" + name + ".edl", edl_text(events, name));
    for (std::size_t i = 1; i <= stills; ++i) {
      // The pictures alternate, so odd-numbered stills share one picture and even ones another.
      // The first test reads this as shots 1 and 3 sharing a set.
      out.capture.stills.push_back(write_png(dir_, folder.filename().string() + "/percept." + std::to_string(i) + ".1.png",
                                             still_picture(static_cast<unsigned>(i % 2))));
    }
    // A fixed 1920x1080 at 24 fps. Tests that need another size, or no size, overwrite width and
    // height.
    out.width = 1920;
    out.height = 1080;
    out.fps_num = 24;
    out.fps_den = 1;
    return out;
  }

  // ASSERT inside a helper only leaves the helper on failure, so callers wrap this in
  // ASSERT_NO_FATAL_FAILURE.
  void grab(Script script, StillSource source = StillSource::FirstFrame) {
    workers_.bodies().resolve_pipeline = scripted(std::move(script));
    start_resolve_pipeline(app_, source);
    ASSERT_TRUE(poll_until_idle(app_, window_));
  }

  // Threads start at once, except the second (the import), which waits for `released`;
  // `import_ended_` is ready once the import's task has returned.
  void hold_the_import(std::shared_future<void> released) {
    workers_.bodies().start_thread = [this, released](std::function<void()> task) -> Result<void> {
      // Only the second start is the import; the first is the pipeline worker.
      const bool import = ++starts_ == 2;
      // The thread holds its own copy of the shared promise, so the promise stays valid even if
      // the fixture is destroyed before the thread ends.
      std::thread([ended = import_ended_, released, import, task = std::move(task)] {
        if (import) released.wait();
        task();
        // Set only after the task returns, so a waiter knows the import has sent all it will.
        if (import) ended->set_value();
      }).detach();
      return {};
    };
  }

  TempDir dir_;
  App app_;
  RecordingWindow window_;
  ScopedWorkerBodies workers_;
  // Numbers the run folders.
  int runs_ = 0;
  // Counts thread starts for hold_the_import.
  int starts_ = 0;
  std::shared_ptr<std::promise<void>> import_ended_ = std::make_shared<std::promise<void>>();
};

// Three events and three stills of 1920x1080 end with the EDL installed and its stills hashed. The
// thumbnails are fitted to 512 on the longer side, which gives 512x288.
TEST_F(Grab, AGrabEndsWithItsStillsAttachedAndHashed) {
  ASSERT_NO_FATAL_FAILURE(grab(
      {{"grabbing stills from timeline (source=1)", "exported 3 PNG(s)", "run_pipeline done"}, run("Edit A", 3, 3)}));
  EXPECT_EQ(app_.status, "Imported EDL 'Edit A' and attached 3 stills (hashed 3).");
  EXPECT_EQ(app_.current_name, "Edit A");
  EXPECT_EQ(app_.shot_count, 3u);
  EXPECT_EQ(app_.grab_progress, (ProgressCounts{1, 1}));
  EXPECT_EQ(app_.import_stage, ImportStage::Finalizing);
  EXPECT_EQ(app_.thumb_width, 512u);
  EXPECT_EQ(app_.thumb_height, 288u);
  ASSERT_EQ(app_.set_ids.size(), 3u);
  EXPECT_EQ(app_.set_ids[0], app_.set_ids[2]);  // shots 1 and 3 share a look
  EXPECT_NE(app_.set_ids[0], app_.set_ids[1]);
  EXPECT_EQ(app_.rec709_flags.size(), 3u);
  EXPECT_EQ(app_.source_inference_cache.size(), 3u);
  ASSERT_TRUE(app_.current_slot_id);
  // The current slot's view carries the same hash pairs as the App.
  EXPECT_EQ(app_.slot_views.at(*app_.current_slot_id).hash_pairs, app_.hash_pairs);
  // Idle now: the next frame asks for no timed repaint.
  window_.clear();
  poll_background_jobs(app_, window_);
  EXPECT_TRUE(window_.delayed_repaints.empty());
  EXPECT_EQ(window_.repaints, 0);
}

// A size from the run decides. Without one, the App's earlier thumbnail size gives the shape:
// 256x144 becomes 512x288, and 0x0 becomes a 512 square. When the run reports a zero height, the
// earlier 800x600 is kept as it is.
TEST_F(Grab, ThumbnailSizeFollowsTheRunsTimeline) {
  struct Case {
    std::optional<std::uint32_t> width, height;
    std::uint32_t thumb_width, thumb_height;
    std::uint32_t expected_width, expected_height;
  };
  const Case cases[] = {
      {1920, 1080, 256, 144, 512, 288},
      {1080, 1920, 256, 144, 288, 512},
      {std::nullopt, std::nullopt, 0, 0, 512, 512},
      {std::nullopt, std::nullopt, 256, 144, 512, 288},
      {1920, 0, 800, 600, 800, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.thumb_width) + "x" + std::to_string(c.thumb_height));
    // A fresh App for each case, so one case's thumbnail size does not carry into the next.
    app_ = App{};
    app_.thumb_width = c.thumb_width;
    app_.thumb_height = c.thumb_height;
    PipelineRunOutput out = run("Edit A", 1, 1);
    out.width = c.width;
    out.height = c.height;
    ASSERT_NO_FATAL_FAILURE(grab({{}, out}));
    EXPECT_EQ(app_.thumb_width, c.expected_width);
    EXPECT_EQ(app_.thumb_height, c.expected_height);
    // Decoding the first thumbnail shows the pictures themselves were made at that size, not just
    // the fields.
    EXPECT_EQ(decode_png_bytes(*app_.thumb_pngs[0])->width, c.expected_width);
  }
}

// A job file that names huge thumbnails does not make the next grab's pictures huge.
TEST_F(Grab, AGrabAfterACraftedJobMakesThumbnailsOfItsOwnSize) {
  JobSnapshot job;
  job.current_name = "Edit A";
  job.thumb_width = 4000;
  job.thumb_height = 2250;
  const std::string path = (dir_.path() / "crafted.corvanevelmora").string();
  ASSERT_TRUE(save_project_file(path, job));
  // Loading the job sets the App's thumbnail size to 4000x2250.
  ASSERT_TRUE(load_job(app_, path, {}));
  PipelineRunOutput out = run("Edit A", 1, 1);
  out.width.reset();  // the run does not say: the job's size decides
  out.height.reset();
  ASSERT_NO_FATAL_FAILURE(grab({{}, out}));
  // The job's shape is kept but not its size: 4000x2250 fitted to 512 is 512x288.
  EXPECT_EQ(app_.thumb_width, 512u);
  EXPECT_EQ(app_.thumb_height, 288u);
  EXPECT_EQ(decode_png_bytes(*app_.thumb_pngs[0])->width, 512u);
}

// A second grab of Cut A reuses its slot. Cut B takes the next id (first + 1), and next_slot_id
// moves on to first + 2.
TEST_F(Grab, RegrabKeepsTheSlotOfTheSameTimeline) {
  ASSERT_NO_FATAL_FAILURE(grab({{}, run("Cut A", 2, 2)}));
  const std::optional<std::uint64_t> first = app_.current_slot_id;
  ASSERT_NO_FATAL_FAILURE(grab({{}, run("Cut A", 3, 3)}));
  EXPECT_EQ(app_.current_slot_id, first);
  EXPECT_EQ(app_.shot_count, 3u);
  ASSERT_NO_FATAL_FAILURE(grab({{}, run("Cut B", 2, 2)}));
  ASSERT_TRUE(app_.current_slot_id);
  EXPECT_EQ(*app_.current_slot_id, *first + 1);
  EXPECT_EQ(app_.next_slot_id, *first + 2);
  EXPECT_TRUE(app_.timeline_slots.empty());  // nothing was the Primary
}

// With Cut A marked as Primary, grabbing Cut B moves Cut A into timeline_slots with its name and
// hashes. Its 2-event EDL stays as primary_edl, while the working job becomes Cut B's 3 shots.
TEST_F(Grab, AReplacedPrimaryIsKeptAsASlot) {
  ASSERT_NO_FATAL_FAILURE(grab({{}, run("Cut A", 2, 2)}));
  const std::uint64_t a = *app_.current_slot_id;
  app_.primary_slot_id = a;
  app_.primary_name = "Cut A";
  const HashPairList hashes = app_.hash_pairs;
  ASSERT_NO_FATAL_FAILURE(grab({{}, run("Cut B", 3, 3)}));
  ASSERT_EQ(app_.timeline_slots.size(), 1u);
  EXPECT_EQ(app_.timeline_slots[0].id, a);
  EXPECT_EQ(app_.timeline_slots[0].name, "Cut A");
  EXPECT_EQ(app_.timeline_slots[0].hash_pairs, hashes);
  EXPECT_EQ(app_.primary_slot_id, a);
  ASSERT_TRUE(app_.primary_edl);
  EXPECT_EQ(app_.primary_edl->events.size(), 2u);
  EXPECT_EQ(app_.shot_count, 3u);
}

TEST_F(Grab, BothStillsOfEachShot) {
  PipelineRunOutput out = run("Edit A", 2, 0);
  for (const char* name : {"percept.1.1.png", "percept.1.2.png", "percept.2.1.png"}) {
    // name[8] is the still number just after "percept.", so both stills of shot 1 get picture 1
    // and the still of shot 2 gets picture 2.
    out.capture.stills.push_back(write_png(dir_, std::string("both/") + name, still_picture(name[8] == '1' ? 1 : 2)));
  }
  ASSERT_NO_FATAL_FAILURE(grab({{}, out}, StillSource::Both));
  // Three files over two shots: the status counts 2 stills.
  EXPECT_EQ(app_.status, "Imported EDL 'Edit A' and attached 2 stills (hashed 2).");
}

// A result built from a string is a failure. Its text follows "Resolve pipeline failed: " and the
// loaded job stays. The busy flags are cleared, including grabbing, which the log line had set.
TEST_F(Grab, PipelineErrorLeavesTheJob) {
  app_.current_name = "Kept";
  app_.current_edl = EdlData{};
  ASSERT_NO_FATAL_FAILURE(grab({{"grabbing stills from timeline (source=1)"},
                                PipelineResultMessage(std::string("Timeline.Export returned false"))}));
  EXPECT_EQ(app_.status, "Resolve pipeline failed: Timeline.Export returned false");
  EXPECT_EQ(app_.current_name, "Kept");
  EXPECT_FALSE(app_.importing);
  EXPECT_FALSE(app_.grabbing);
  EXPECT_FALSE(app_.pipeline_still_source);
}

// An EDL path that is missing, or that is a folder, fails the import with its reason, installs no
// EDL and leaves importing off.
TEST_F(Grab, UnreadableExportedEdl) {
  struct Case {
    const char* name;
    std::function<void(PipelineRunOutput&)> spoil;
  };
  const Case cases[] = {
      {"missing", [&](PipelineRunOutput& o) { o.edl_path = dir_.path() / "gone.edl"; }},
      {"a folder", [&](PipelineRunOutput& o) { o.edl_path = dir_.path(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_ = App{};
    PipelineRunOutput out = run("Edit A", 2, 2);
    c.spoil(out);
    ASSERT_NO_FATAL_FAILURE(grab({{}, out}));
    EXPECT_TRUE(app_.status.starts_with("EDL import failed: ")) << app_.status;
    EXPECT_FALSE(app_.current_edl);
    EXPECT_FALSE(app_.importing);
  }
}

// 450 log lines wait in the channel at once, and each poll applies at most 200. The status shows
// the last line applied, each line asks for one repaint (200, 200, then 50), and each frame asks
// for one timed repaint of kBusyRepaint.
TEST_F(Grab, LogLinesAreAppliedTwoHundredPerFrame) {
  auto [tx, rx] = make_channel<std::string>();
  app_.pipeline_log_rx = std::move(rx);
  for (int i = 1; i <= 450; ++i) tx.send("line " + std::to_string(i));
  for (const auto& [frame_status, repaints] : {std::pair{"line 200", 200}, {"line 400", 200}, {"line 450", 50}}) {
    window_.clear();
    poll_background_jobs(app_, window_);
    EXPECT_EQ(app_.status, frame_status);
    EXPECT_EQ(window_.repaints, repaints);
    EXPECT_EQ(window_.delayed_repaints, (std::vector<std::chrono::milliseconds>{kBusyRepaint}));
  }
  app_.grabbing = true;
  { auto gone = std::move(tx); }
  poll_background_jobs(app_, window_);
  EXPECT_FALSE(app_.pipeline_log_rx);
  EXPECT_FALSE(app_.grabbing);
}

// A total of 0 is shown and stored as 1. A done count above its total is shown as the total (5 of
// 3 reads 3/3) but stored as sent. The clustering stage shows a count only once something is done.
TEST_F(Grab, ImportProgressTexts) {
  struct Case {
    ImportProgress event;
    const char* status;
    ProgressCounts counts;
  };
  const Case cases[] = {
      {{0, 0, ImportStage::Importing}, "Importing stills\u2026 0/1", {0, 1}},
      {{40, 120, ImportStage::Hashing}, "Hashing stills\u2026 40/120", {40, 120}},
      {{5, 3, ImportStage::Hashing}, "Hashing stills\u2026 3/3", {5, 3}},
      {{0, 1, ImportStage::Clustering}, "Clustering stills\u2026", {0, 1}},
      {{1, 1, ImportStage::Clustering}, "Clustering stills\u2026 1/1", {1, 1}},
  };
  for (const Case& c : cases) {
    auto [tx, rx] = make_channel<ImportProgress>();
    app_.import_progress_rx = std::move(rx);
    tx.send(c.event);
    poll_background_jobs(app_, window_);
    EXPECT_EQ(app_.status, c.status);
    EXPECT_EQ(app_.grab_progress, c.counts);
    EXPECT_EQ(app_.import_stage, c.event.stage);
  }
  auto [tx, rx] = make_channel<ImportProgress>();
  app_.import_progress_rx = std::move(rx);
  // 250 events sent at once take two polls: the per-frame cap of 200 leaves 50 for the next poll.
  for (std::uint64_t i = 1; i <= 250; ++i) tx.send({i, 250, ImportStage::Importing});
  poll_background_jobs(app_, window_);
  EXPECT_EQ(app_.grab_progress, (ProgressCounts{200, 250}));
  poll_background_jobs(app_, window_);
  EXPECT_EQ(app_.grab_progress, (ProgressCounts{250, 250}));
}

TEST_F(Grab, ResultWithFewerThumbnailsThanShots) {
  // Installs a 4-shot EDL named cut; the call's result is expected to be empty.
  ASSERT_FALSE(import_edl_file(app_, dir_.write("cut.edl", edl_text(4)).string()));
  auto [tx, rx] = make_channel<ImportPipelineResult>();
  app_.import_result_rx = std::move(rx);
  app_.importing = true;
  // Targets the current slot with its 4 shots, so the result is applied rather than dropped.
  app_.import_target = JobTarget{app_.current_slot_id, 4};
  ImportPipelineResult result;
  result.thumb_pngs.resize(2);
  result.hash_pairs.resize(4);
  result.set_ids = {0, 1, 2, 3};
  result.thumb_width = 512;
  result.thumb_height = 288;
  tx.send(result);
  poll_background_jobs(app_, window_);
  // Two default thumbnails for four shots: the status counts none attached and none hashed.
  EXPECT_EQ(app_.status, "Imported EDL 'cut' and attached 0 stills (hashed 0).");
  // The per-shot lists still get one entry for each of the 4 shots.
  EXPECT_EQ(app_.rec709_flags.size(), 4u);
  EXPECT_EQ(app_.source_inference_cache.size(), 4u);
  EXPECT_FALSE(app_.importing);
}

// The import is parked while another EDL becomes the working timeline. Once released, its result
// names the old target and is dropped. The status says so, and the hash pairs stay those of the
// other EDL.
TEST_F(Grab, AnImportForAnotherTimelineIsDropped) {
  std::promise<void> release;
  hold_the_import(release.get_future().share());
  workers_.bodies().resolve_pipeline = scripted({{}, run("Cut A", 3, 3)});
  start_resolve_pipeline(app_, StillSource::FirstFrame);
  ASSERT_TRUE(poll_until(app_, window_, [&] { return app_.importing; }));
  // Replaces the working timeline while the grab's import is held.
  ASSERT_FALSE(import_edl_file(app_, dir_.write("other.edl", edl_text(3, "Other")).string()));
  const HashPairList hashes = app_.hash_pairs;
  release.set_value();
  ASSERT_TRUE(poll_until_idle(app_, window_));
  EXPECT_EQ(app_.status, "Stills import dropped: the working timeline changed");
  EXPECT_EQ(app_.current_name, "other");
  EXPECT_EQ(app_.hash_pairs, hashes);
  // The dropped import does not advance the stage.
  EXPECT_EQ(app_.import_stage, ImportStage::Importing);
}

TEST_F(Grab, CancelDropsTheRunsReceiversWhateverItsState) {
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::promise<bool> sent;
  const PipelineRunOutput out = run("Cut A", 2, 2);
  // Sends one line, then blocks until the gate opens before sending its result. `sent` records
  // whether that send reached a receiver.
  workers_.bodies().resolve_pipeline = [&, open](Sender<std::string> log, Sender<PipelineResultMessage> result,
                                                 StillCaptureBackend, StillSource) {
    log.send("exporting EDL\u2026");
    open.wait();
    sent.set_value(result.send(out));
  };
  start_resolve_pipeline(app_, StillSource::FirstFrame);
  poll_background_jobs(app_, window_);
  ASSERT_FALSE(app_.grabbing);  // still exporting: no busy flag yet
  // Cancelling drops the run's receivers at once, before the worker has sent its result.
  cancel_background_tasks(app_, "Stopped grabbing to start new job");
  EXPECT_EQ(app_.status, "Stopped grabbing to start new job");
  EXPECT_FALSE(app_.pipeline_log_rx);
  EXPECT_FALSE(app_.pipeline_result_rx);
  EXPECT_FALSE(app_.pipeline_still_source);
  gate.set_value();
  // The send fails because its receiver is gone; get() waits until the worker has tried.
  EXPECT_FALSE(sent.get_future().get());  // the late result goes nowhere
  poll_background_jobs(app_, window_);
  EXPECT_FALSE(app_.current_edl);
  EXPECT_EQ(app_.status, "Stopped grabbing to start new job");

  cancel_background_tasks(app_, "Stopped grabbing to load job");
  EXPECT_EQ(app_.status, "Stopped grabbing to load job");  // also when nothing runs
}

// Cancelling while the import is parked drops its receivers. What the import sends later is
// ignored, which leaves the 2 default hash pairs that were installed with the timeline.
TEST_F(Grab, CancelDuringTheImport) {
  std::promise<void> release;
  hold_the_import(release.get_future().share());
  workers_.bodies().resolve_pipeline = scripted({{}, run("Cut A", 2, 2)});
  start_resolve_pipeline(app_, StillSource::FirstFrame);
  ASSERT_TRUE(poll_until(app_, window_, [&] { return app_.importing; }));
  cancel_background_tasks(app_, "Stopped grabbing to open import");
  EXPECT_FALSE(app_.importing);
  EXPECT_FALSE(app_.import_result_rx);
  EXPECT_FALSE(app_.import_progress_rx);
  release.set_value();
  import_ended_->get_future().wait();  // all it would ever send has been sent
  poll_background_jobs(app_, window_);
  EXPECT_EQ(app_.status, "Stopped grabbing to open import");
  EXPECT_EQ(app_.hash_pairs, HashPairList(2));
}

// A worker that ends without a result leaves the last log text as the status, drops the log
// receiver and clears grabbing. The next poll then asks for no timed repaint.
TEST_F(Grab, AWorkerGoneWithoutResultTakesItsLogAlong) {
  ASSERT_NO_FATAL_FAILURE(grab({{"grabbing stills from timeline (source=1)"}, std::nullopt}));
  EXPECT_EQ(app_.status, "Grabbing stills\u2026");
  EXPECT_FALSE(app_.pipeline_log_rx);
  EXPECT_FALSE(app_.grabbing);
  window_.clear();
  poll_background_jobs(app_, window_);
  EXPECT_TRUE(window_.delayed_repaints.empty());
}

// What escapes a worker body ends the run like a worker without a result, and says why.
TEST_F(Grab, AWorkerBodyThatThrowsEndsTheRunWithItsCause) {
  // The body logs one line, then throws out of the worker.
  workers_.bodies().resolve_pipeline = [](Sender<std::string> log, Sender<PipelineResultMessage>, StillCaptureBackend,
                                          StillSource) {
    log.send("grabbing stills from timeline (source=1)");
    throw std::bad_alloc();
  };
  start_resolve_pipeline(app_, StillSource::FirstFrame);
  ASSERT_TRUE(poll_until_idle(app_, window_));
  // The exception's text follows "the worker stopped: ", and every pipeline receiver is gone.
  EXPECT_EQ(app_.status, "Resolve pipeline failed: the worker stopped: std::bad_alloc");
  EXPECT_FALSE(app_.grabbing);
  EXPECT_FALSE(app_.pipeline_log_rx);
  EXPECT_FALSE(app_.pipeline_result_rx);
  EXPECT_FALSE(app_.pipeline_still_source);
}

// When the first start fails, the pipeline worker never runs: the status says so at once and no
// receivers are made. When the second start fails, the pipeline runs and installs the timeline,
// but the import never starts.
TEST_F(Grab, ThreadsThatCannotStart) {
  int starts = 0;
  int fail_at = 1;
  workers_.bodies().resolve_pipeline = scripted({{}, run("Cut A", 2, 2)});
  workers_.bodies().start_thread = [&](std::function<void()> task) -> Result<void> {
    if (++starts == fail_at) return Error("Resource temporarily unavailable");
    std::thread(std::move(task)).detach();
    return {};
  };
  start_resolve_pipeline(app_, StillSource::FirstFrame);
  EXPECT_EQ(app_.status, "Resolve pipeline failed: could not start a thread: Resource temporarily unavailable");
  EXPECT_FALSE(app_.pipeline_result_rx);
  EXPECT_FALSE(app_.pipeline_log_rx);

  // Resets the count for the second scenario.
  starts = 0;
  fail_at = 2;
  start_resolve_pipeline(app_, StillSource::FirstFrame);
  ASSERT_TRUE(poll_until_idle(app_, window_));
  EXPECT_EQ(app_.status, "Stills import failed: could not start a thread: Resource temporarily unavailable");
  EXPECT_FALSE(app_.importing);
  EXPECT_EQ(app_.shot_count, 2u);  // the timeline itself was installed
}

}  // namespace
}  // namespace corvane
