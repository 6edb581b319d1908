// The pipeline's log routines, the timeline EDL exports and import, and a whole pipeline run,
// against the stand-in Resolve.
#include "resolve_control/pipeline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/actions/image/image.h"
#include "edl/edl.h"
#include "fake_resolve.h"
#include "util/channel.h"
#include "util/env.h"
#include "util/process_temp.h"

namespace corvane {
namespace {

using test::FakeResolve;
namespace fs = std::filesystem;

// Reads without blocking until try_recv gives no value, returning the lines in the order they were
// sent.
std::vector<std::string> drain(Receiver<std::string>& rx) {
  std::vector<std::string> lines;
  while (auto line = rx.try_recv().value) lines.push_back(*line);
  return lines;
}

// Only "1" or "true" in any case turns the debug lines on. Leading or trailing blanks, "01",
// "yes", "on", a non-UTF-8 byte, or an unset variable all leave standard error empty.
TEST(PipelineLog, DebugSwitchWordsAndForwarding) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  const Case cases[] = {{"1", true},     {"true", true},  {"TRUE", true},   {"tRuE", true},
                        {"01", false},   {"yes", false},  {"on", false},    {"2", false},
                        {" true", false}, {"true ", false}, {"\xff", false}, {std::nullopt, false}};
  auto [tx, rx] = make_channel<std::string>(0);
  // One sender serves both log routines, which forward the bare text without the bracketed prefix.
  set_pipeline_log_sender(tx);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    if (c.value) {
      env_set("CORVANE_DEBUG_PIPELINE", *c.value);
    } else {
      env_unset("CORVANE_DEBUG_PIPELINE");
    }
    testing::internal::CaptureStderr();
    resolve_pipeline_log("gallery ready");
    thumb_api_debug_log("thumb line");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.on ? "[resolve-pipeline] gallery ready\n[resolve-thumb-api] thumb line\n" : "");
    // Both routines forward the bare text, switch on or off.
    EXPECT_EQ(drain(rx), (std::vector<std::string>{"gallery ready", "thumb line"}));
  }
  // The variable is left unset so that no later code in this process sees the switch on.
  env_unset("CORVANE_DEBUG_PIPELINE");
}

TEST(PipelineLog, BeforeAnySenderOnlyStandardError) {
  // Each test runs in a process of its own, so no sender has been installed here.
  env_set("CORVANE_DEBUG_PIPELINE", "1");
  testing::internal::CaptureStderr();
  resolve_pipeline_log("early");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[resolve-pipeline] early\n");
  env_unset("CORVANE_DEBUG_PIPELINE");
}

// Logging into a channel whose receiver has been dropped neither fails nor throws, and the next
// set_pipeline_log_sender takes over the forwarding.
TEST(PipelineLog, DroppedReceiverIsSilentAndTheNextSenderReplacesIt) {
  {
    auto [tx, rx] = make_channel<std::string>(0);
    set_pipeline_log_sender(tx);
  }
  resolve_pipeline_log("into the void");
  auto [tx, rx] = make_channel<std::string>(0);
  set_pipeline_log_sender(tx);
  resolve_pipeline_log("heard");
  EXPECT_EQ(drain(rx), std::vector<std::string>{"heard"});
}

// Two runs overlap (a cancelled one still exporting while the next starts): each run's lines
// reach its own channel only, and a run's channel closes when the run ends.
TEST(PipelineLog, OverlappingRunsKeepTheirLinesApart) {
  auto [first_tx, first_rx] = make_channel<std::string>();
  auto [second_tx, second_rx] = make_channel<std::string>();
  std::promise<void> first_started, second_started, first_done;
  // The promises fix the order: the first run installs its scope, the second installs its own
  // sender, the first logs and closes its scope, and only then does the second log.
  std::thread first([&, tx = first_tx]() mutable {
    {
      const PipelineLogScope scope(std::move(tx));
      first_started.set_value();
      second_started.get_future().wait();
      resolve_pipeline_log("run_pipeline done");
    }
    first_done.set_value();
  });
  std::thread second([&, tx = second_tx]() mutable {
    first_started.get_future().wait();
    set_pipeline_log_sender(std::move(tx));
    second_started.set_value();
    first_done.get_future().wait();
    resolve_pipeline_log("grabbing stills from timeline (source=1)");
  });
  { auto gone = std::move(first_tx); }
  { auto gone = std::move(second_tx); }
  first.join();
  second.join();
  EXPECT_EQ(drain(first_rx), std::vector<std::string>{"run_pipeline done"});
  // Closing the scope released the first run's sender, so its channel reports Disconnected once
  // its one line has been read.
  EXPECT_EQ(first_rx.try_recv().status, RecvStatus::Disconnected);
  EXPECT_EQ(drain(second_rx), std::vector<std::string>{"grabbing stills from timeline (source=1)"});
}

// "/" and ":" become "_" while spaces stay. The 13 characters skipped are "Reel 1_Cut_A_" and the
// 4 cut off are ".edl", leaving only the digits of the seconds.
TEST(TempEdlPath, SanitisedNameAndSecondsInThePrivateFolder) {
  fs::path path = temp_edl_path("Reel 1/Cut:A").value();
  std::string name = path.filename().string();
  ASSERT_TRUE(name.starts_with("Reel 1_Cut_A_")) << name;
  ASSERT_TRUE(name.ends_with(".edl")) << name;
  std::string seconds = name.substr(13, name.size() - 13 - 4);
  EXPECT_FALSE(seconds.empty());
  EXPECT_EQ(seconds.find_first_not_of("0123456789"), std::string::npos) << seconds;
  EXPECT_EQ(path.parent_path(), process_temp_dir().value());
  struct stat info {};
  ASSERT_EQ(::stat(process_temp_dir().value().c_str(), &info), 0);
  // The folder is readable only by its owner, mode 0700, and differs from the system temporary
  // folder itself.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_NE(process_temp_dir().value(), fs::temp_directory_path());
}

// Without a private folder the exports fail with its error instead of writing into the shared
// folder. The run is a fresh process, so that no folder made earlier by this one hides it.
TEST(TimelineEdlExportDeathTest, NoPrivateFolderNoExport) {
  // The threadsafe style re-runs the test binary for the child, so the child starts with no
  // private folder already made.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With every temp variable cleared and TMPDIR pointing at /proc, both the export and the
  // pipeline run must fail on the folder. The child exits with 0 only if Export was never called,
  // and the regex expects the two error texts joined by " | ".
  EXPECT_EXIT(
      {
        for (const char* name : {"TMP", "TEMP", "TEMPDIR"}) env_unset(name);
        env_set("TMPDIR", "/proc");
        FakeResolve fake("basic");
        auto exported = export_current_timeline_edl();
        auto run = run_resolve_pipeline(StillSource::FirstFrame, StillCaptureBackend::GrabAllStills, std::nullopt);
        const std::string texts = (exported ? std::string("exported") : exported.error().full()) + " | " +
                                  (run ? std::string("ran") : run.error().full());
        std::fprintf(stderr, "[%s]\n", texts.c_str());
        std::exit(fake.count("Export") == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "\\[Could not make a private temporary folder in '/proc': [^|]+ \\| "
      "Could not make a private temporary folder in '/proc': [^]]+\\]");
}

// The basic scene's current timeline is "Cut A" at 24000/1001 frames per second and 1920 wide, and
// its EDL reads back as four events.
TEST(TimelineEdlExport, CurrentTimelineIsWrittenAndReadsBack) {
  FakeResolve fake("basic");
  auto exported = export_current_timeline_edl();
  ASSERT_TRUE(exported) << exported.error().full();
  EXPECT_EQ(exported->timeline_name, "Cut A");
  EXPECT_TRUE(exported->edl_path.filename().string().starts_with("Cut A_"));
  EXPECT_EQ(exported->settings.fps_num, 24000u);
  EXPECT_EQ(exported->settings.fps_den, 1001u);
  EXPECT_EQ(exported->settings.width, 1920u);
  auto edl = read_edl(exported->edl_path);
  ASSERT_TRUE(edl) << edl.error().full();
  EXPECT_EQ(edl->events.size(), 4u);
}

TEST(TimelineEdlExport, ExportFailures) {
  struct Case {
    const char* name;
    const char* setup;
    const char* error;
  };
  // None and 0 are both taken as a refusal, while an exception becomes "failed:" followed by its
  // text.
  const Case cases[] = {
      {"Export answers None", "fake.fault('Export', value=None)", "Timeline.Export returned false"},
      {"Export answers 0", "fake.fault('Export', value=0)", "Timeline.Export returned false"},
      {"Export raises", "fake.fault('Export', raises='x')", "Timeline.Export failed: FakeResolveError: x"},
      // A Resolve without the constants answers None for them, as for any missing attribute;
      // Export then refuses them.
      {"no constants", "fake.load({'constants': False, 'projects': [{'name': 'P', 'timelines': [{'name': 'T'}]}]})",
       "Timeline.Export returned false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResolve fake("basic");
    fake.exec(c.setup);
    auto exported = export_current_timeline_edl();
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error().full(), c.error);
  }
}

// Exporting a named timeline leaves "Cut A" current, and an unknown name fails with the name
// quoted.
TEST(TimelineEdlExport, NamedTimeline) {
  FakeResolve fake("basic");
  auto other = export_named_timeline_edl({"Cut B"});
  ASSERT_TRUE(other) << other.error().full();
  EXPECT_EQ(other->timeline_name, "Cut B");
  auto edl = read_edl(other->edl_path);
  ASSERT_TRUE(edl) << edl.error().full();
  EXPECT_EQ(edl->events.size(), 2u);
  EXPECT_EQ(fake.eval("fake.world.project().current_timeline.name"), "Cut A");

  auto missing = export_named_timeline_edl({"Nowhere"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().full(), "Timeline not found: 'Nowhere'");
}

TEST(TimelineEdlExport, NameOnlyTheCurrentTimelineHasExportsIt) {
  FakeResolve fake("basic");
  // The indexed list no longer holds the current timeline's name.
  fake.exec("fake.fault('GetTimelineByIndex', value=None)");
  auto current = export_named_timeline_edl({"Cut A"});
  ASSERT_TRUE(current) << current.error().full();
  EXPECT_EQ(current->timeline_name, "Cut A");
  EXPECT_TRUE(fs::exists(current->edl_path));
}

TEST(TimelineImport, OptionsAndFailures) {
  FakeResolve fake("basic");
  auto exported = export_current_timeline_edl();
  ASSERT_TRUE(exported) << exported.error().full();
  fake.clear_calls();
  // The import appends a new timeline but leaves "Cut A" current.
  auto imported = import_timeline_from_file("Cut A roundtrip", exported->edl_path);
  ASSERT_TRUE(imported) << imported.error().full();
  EXPECT_EQ(fake.eval("[t.name for t in fake.world.project().timelines]"), "['Cut A', 'Cut B', 'Cut A roundtrip']");
  EXPECT_EQ(fake.eval("fake.world.project().current_timeline.name"), "Cut A");
  std::string calls;
  for (const auto& line : fake.calls()) calls += line + "\n";
  // Every folder of the media pool is offered: the clips sit in the root, the current folder
  // holds only timelines, and Resolve links from nowhere else.
  EXPECT_NE(calls.find("{'timelineName': 'Cut A roundtrip', 'importSourceClips': False, "
                       "'sourceClipsFolders': [Folder(Master), Folder(Timelines)]}"),
            std::string::npos)
      << calls;
  // The imported items link to the existing clips by name, with no new media imported.
  EXPECT_EQ(fake.eval("[i.clip.name if i.clip else None for i in fake.timeline('Cut A roundtrip').items_in_order()]"),
            "['A001', 'A002', 'A002', 'B001']");

  // A file that does not exist makes Resolve answer None, and the call reports exactly that.
  auto missing = import_timeline_from_file("Ghost", process_temp_dir().value() / "no-such.edl");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().full(), "ImportTimelineFromFile returned None");
}

// One pipeline worker run; its single result message and the log lines it sent.
struct WorkerRun {
  std::optional<PipelineResultMessage> message;
  std::vector<std::string> lines;
};

// The worker runs to its end on this thread. The result channel holds one message, so the result
// waits there until try_recv reads it afterwards.
WorkerRun run_worker(StillCaptureBackend backend, StillSource source) {
  auto [log_tx, log_rx] = make_channel<std::string>(0);
  auto [result_tx, result_rx] = make_channel<PipelineResultMessage>(1);
  resolve_pipeline_worker(log_tx, result_tx, backend, source);
  WorkerRun out{result_rx.try_recv().value, drain(log_rx)};
  return out;
}

TEST(PipelineRun, WorkerExportsTheEdlAndTheStills) {
  FakeResolve fake("basic");
  // The new name holds a "/" and two non-ASCII characters, to test how files are named.
  fake.exec("fake.timeline('Cut A').name = 'Reel 1/\u00e9t\u00e9'");
  WorkerRun worker = run_worker(StillCaptureBackend::ThumbnailApiExperimental, StillSource::FirstFrame);
  auto& message = worker.message;
  ASSERT_TRUE(message);
  ASSERT_TRUE(std::holds_alternative<PipelineRunOutput>(*message)) << std::get<std::string>(*message);
  const auto& run = std::get<PipelineRunOutput>(*message);
  EXPECT_EQ(run.project_name, "Demo");
  EXPECT_EQ(run.timeline_name, "Reel 1/\u00e9t\u00e9");
  // Each non-ASCII character becomes one "_", not one per byte, and "/" also becomes "_": "Reel
  // 1/été" gives "Reel 1__t_".
  EXPECT_EQ(run.edl_path.filename().string(), "Reel 1__t_.edl");
  std::string folder = run.export_dir.filename().string();
  // The export folder name is "percept_", the cleaned timeline name, "_", the process id, "_",
  // then more text not checked here.
  EXPECT_TRUE(folder.starts_with("percept_Reel 1__t__" + std::to_string(::getpid()) + "_")) << folder;
  EXPECT_EQ(run.export_dir.parent_path(), process_temp_dir().value());
  EXPECT_EQ(run.fps_num, 24000u);
  EXPECT_EQ(run.fps_den, 1001u);
  EXPECT_EQ(run.width, 1920u);
  EXPECT_EQ(run.height, 1080u);
  EXPECT_FALSE(run.drop_frame);

  auto edl = read_edl(run.edl_path);
  ASSERT_TRUE(edl) << edl.error().full();
  EXPECT_EQ(edl->events.size(), 4u);

  EXPECT_EQ(run.capture.album_name, "Corvane Velmora");
  // All four .drx files written beside the stills are removed, and none is left in the folder.
  EXPECT_EQ(run.capture.drx_removed, 4u);
  ASSERT_EQ(run.capture.stills.size(), 4u);
  for (const auto& still : run.capture.stills) {
    EXPECT_TRUE(decode_png_file(still).has_value()) << still;
  }
  for (const auto& entry : fs::directory_iterator(run.export_dir)) {
    EXPECT_NE(entry.path().extension(), ".drx");
  }

  const std::vector<std::string>& lines = worker.lines;
  ASSERT_FALSE(lines.empty());
  // The entry asks for the gallery grab whatever backend it is handed.
  EXPECT_EQ(lines.front(), "run_pipeline start: source=FirstFrame, backend=GrabAllStills, export_dir=<temp>");
  EXPECT_EQ(lines[1], "project='Demo' timeline='Reel 1/\u00e9t\u00e9'");
  EXPECT_EQ(lines[2], "export dir: " + run.export_dir.string());
  EXPECT_EQ(lines[3], "exporting EDL\u2026");
  EXPECT_EQ(lines.back(), "run_pipeline done");
  std::string calls;
  for (const auto& line : fake.calls()) calls += line + "\n";
  // The run switches the render to its own settings by setting useProjectSettings to '0'.
  EXPECT_NE(calls.find("SetSetting('useProjectSettings', '0')"), std::string::npos) << calls;
}

TEST(PipelineRun, EmptyNameAndGivenFolder) {
  FakeResolve fake("basic");
  fake.exec("fake.timeline('Cut A').name = ''");
  fs::path given = process_temp_dir().value() / "given-folder-for-empty-name";
  fs::create_directories(given);
  // run_resolve_pipeline takes the source first and the folder last, while run_pipeline_in_session
  // takes the folder first. An empty name gives the EDL file the bare name ".edl" inside the given
  // folder, which is used as it is.
  auto run = run_resolve_pipeline(StillSource::MiddleFrame, StillCaptureBackend::GrabAllStills, given);
  ASSERT_TRUE(run) << run.error().full();
  EXPECT_EQ(run->timeline_name, "");
  EXPECT_EQ(run->export_dir, given);
  EXPECT_EQ(run->edl_path, given / ".edl");
  EXPECT_TRUE(fs::exists(run->edl_path));

  auto temp = run_pipeline_in_session(std::nullopt, StillCaptureBackend::GrabAllStills, StillSource::FirstFrame);
  ASSERT_TRUE(temp) << temp.error().full();
  // With no folder given and an empty name, the temp folder's name reads "percept__" followed by
  // the process id.
  EXPECT_TRUE(temp->export_dir.filename().string().starts_with("percept__" + std::to_string(::getpid()) + "_"));
}

// An export failure becomes the worker's one result message, as plain text, and the gallery is
// never opened.
TEST(PipelineRun, ExportFailureIsTheWorkersMessage) {
  FakeResolve fake("basic");
  fake.exec("fake.fault('Export', value=None)");
  auto message = run_worker(StillCaptureBackend::GrabAllStills, StillSource::Both).message;
  ASSERT_TRUE(message);
  ASSERT_TRUE(std::holds_alternative<std::string>(*message));
  EXPECT_EQ(std::get<std::string>(*message), "Timeline.Export returned false");
  EXPECT_EQ(fake.count("GetGallery"), 0);
}

// With both receivers dropped before the start, the worker still runs through to its single
// GrabAllStills call.
TEST(PipelineRun, AbandonedJobRunsToItsEnd) {
  FakeResolve fake("basic");
  auto [log_tx, log_rx] = make_channel<std::string>(0);
  auto [result_tx, result_rx] = make_channel<PipelineResultMessage>(1);
  { auto dropped = std::move(result_rx); }
  { auto dropped = std::move(log_rx); }
  resolve_pipeline_worker(log_tx, result_tx, StillCaptureBackend::GrabAllStills, StillSource::FirstFrame);
  EXPECT_EQ(fake.count("GrabAllStills"), 1);
}

// A cancel while Resolve works on the export or the stills: the run waits for Resolve, finds
// its receivers gone and ends; nothing hangs.
TEST(PipelineRun, CancelWhileResolveExportsOrGrabs) {
  for (const char* method : {"Export", "GrabAllStills", "ExportStills"}) {
    SCOPED_TRACE(method);
    FakeResolve fake("basic");
    fake.block(method);
    auto [log_tx, log_rx] = make_channel<std::string>(0);
    auto [result_tx, result_rx] = make_channel<PipelineResultMessage>(1);
    std::thread worker(resolve_pipeline_worker, log_tx, result_tx, StillCaptureBackend::GrabAllStills,
                       StillSource::FirstFrame);
    // If the block is never reached, releasing it and joining first matters because ASSERT_TRUE
    // returns from the test at once.
    const testing::AssertionResult held = fake.wait_blocked(method);
    if (!held) {
      fake.release_blocks();
      worker.join();  // a thread still joinable when the test ends would abort the process
    }
    ASSERT_TRUE(held);
    { auto cancelled = std::move(result_rx); }
    { auto cancelled = std::move(log_rx); }
    const int grabs_while_held = fake.count("GrabAllStills");
    fake.release_blocks();
    worker.join();
    // Released in time, the block never reached its timeout.
    EXPECT_FALSE(fake.block_timed_out(method));
    // A block held in Export comes before any grab; a block in GrabAllStills counts that call, and
    // ExportStills follows the grab.
    EXPECT_EQ(grabs_while_held, std::string(method) == "Export" ? 0 : 1);
    EXPECT_EQ(fake.count("GrabAllStills"), 1);
  }
}

TEST(PipelineRun, ABlockNobodyReleasesEndsTheCallInsteadOfHanging) {
  FakeResolve fake("basic");
  // A 0.2 s block that nobody releases makes Export raise, so the call returns an error instead of
  // waiting for ever.
  fake.block("Export", 0.2);
  auto run = run_pipeline_in_session(std::nullopt, StillCaptureBackend::GrabAllStills, StillSource::FirstFrame);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().full(), "Timeline.Export failed: FakeResolveError: Export held past its 0.2 s block");
  EXPECT_TRUE(fake.block_timed_out("Export"));
}

// A built timeline of many shots, with middle stills, through the whole pipeline run.
TEST(PipelineRun, ABuiltTimelineOfManyShots) {
  FakeResolve fake;
  fake.load_built({.items = 300, .scene_size = 5, .second_cut = true});
  auto run = run_pipeline_in_session(std::nullopt, StillCaptureBackend::GrabAllStills, StillSource::Both);
  ASSERT_TRUE(run) << run.error().full();
  EXPECT_EQ(run->timeline_name, "Cut A");
  // StillSource::Both gives two stills per shot: 300 shots make 600 stills, with no export
  // warning.
  EXPECT_EQ(run->capture.stills.size(), 600u);
  EXPECT_EQ(run->capture.export_warning, std::nullopt);
  auto edl = read_edl(run->edl_path);
  ASSERT_TRUE(edl) << edl.error().full();
  EXPECT_EQ(edl->events.size(), 300u);
  EXPECT_EQ(run->capture.stills.front().filename().string(), "percept.1.1.png");
  EXPECT_EQ(run->capture.stills.back().filename().string(), "percept.99.2.png");
}

}  // namespace
}  // namespace corvane
