#include "resolve_control/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <thread>

#include "fake_resolve.h"
#include "resolve_control/timelines.h"
#include "support/test_support.h"
#include "support/waits.h"

namespace corvane {
namespace {

using test::FakeResolve;

// The exact Python error raised when GetProjectManager is called on None, which is what the
// operations report while Resolve is not running.
const char* const kNotRunning = "resolve init: AttributeError: 'NoneType' object has no attribute 'GetProjectManager'";

TEST(ResolveSession, ClosedResolveFailsEveryOperationUntilItRuns) {
  FakeResolve fake("basic");
  fake.set_running(false);
  auto listed = list_timeline_names();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().full(), kNotRunning);
  auto current = current_timeline_name();
  ASSERT_FALSE(current);
  EXPECT_EQ(current.error().full(), kNotRunning);
  // No call reached the fake, so the failed attempts stopped before any method was invoked on the
  // Resolve object.
  EXPECT_EQ(fake.count("GetProjectManager"), 0);

  fake.set_running(true);
  auto names = list_timeline_names();
  ASSERT_TRUE(names) << names.error().full();
  EXPECT_EQ(*names, (std::vector<std::string>{"Cut A", "Cut B"}));
  // After a successful connection, RESOLVE_SCRIPT_API is "TCP" in the process environment.
  EXPECT_EQ(env_get("RESOLVE_SCRIPT_API"), "TCP");
}

// The session outlives Resolve and is never made again: once Resolve has quit, its objects answer
// nothing, and every operation says so rather than run on them, also after Resolve starts again.
TEST(ResolveSession, AResolveThatQuitAfterTheConnectionIsNotAnswering) {
  FakeResolve fake("basic");
  ASSERT_TRUE(list_timeline_names());
  const std::string quit =
      "Resolve is not answering: close any dialog open in Resolve, or, if Resolve was quit, start it again and restart "
      "this program";
  // A dialog open in Resolve blocks it in the same way, until it is closed.
  fake.exec("fake.world.modal = True");
  // While modal is set, the fake does not answer, and the operation fails with the quit text.
  EXPECT_EQ(list_timeline_names().error().full(), quit);
  fake.exec("fake.world.modal = False");
  EXPECT_TRUE(list_timeline_names());

  // Whether the fake is closed or running again, each operation tries only GetProjectManager on
  // the old session and then fails; the session is not rebuilt.
  for (bool running : {false, true}) {
    SCOPED_TRACE(running);
    fake.set_running(running);
    fake.clear_calls();
    auto listed = list_timeline_names();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().full(), quit);
    EXPECT_EQ(fake.methods_called(), std::vector<std::string>{"Resolve.GetProjectManager"});
  }
}

TEST(ResolveSession, MissingScriptingModule) {
  test::TempDir empty;
  env_set("CORVANE_FORCE_PYTHONHOME", "1");
  // Forcing plus a PYTHONPATH pointing at an empty folder leaves the scripting module
  // unimportable; the error is Python's own ModuleNotFoundError text.
  env_set("PYTHONPATH", empty.path().string());
  auto listed = list_timeline_names();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().full(), "resolve init: ModuleNotFoundError: No module named 'DaVinciResolveScript'");
}

TEST(ResolveSession, ConnectionFailuresLeaveNoSession) {
  FakeResolve fake("basic");
  // With no current project, connecting fails on GetCurrentTimeline called on None.
  fake.exec("fake.world.current_project = None");
  auto listed = list_timeline_names();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().full(), "resolve init: AttributeError: 'NoneType' object has no attribute 'GetCurrentTimeline'");
  fake.exec("fake.switch_project('Demo')");
  // times=1 makes only the next call raise, so the following attempt succeeds; the failed attempt
  // left no cached session or error.
  fake.exec("fake.fault('GetCurrentTimeline', kind='Project', raises='no timeline', times=1)");
  auto again = list_timeline_names();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().full(), "resolve init: FakeResolveError: no timeline");
  EXPECT_TRUE(list_timeline_names());
}

TEST(ResolveSession, ScriptingFoldersGoToTheFrontOnceInReverseOrder) {
  ASSERT_NO_FATAL_FAILURE(FakeResolve::start_python());
  test::TempDir dir;
  std::vector<std::string> dirs;
  for (const char* name : {"three", "four", "five"}) {
    std::filesystem::create_directories(dir.path() / name);
    dirs.push_back((dir.path() / name).string());
  }
  // dirs becomes three, missing, four, five; the missing folder must be skipped.
  dirs.insert(dirs.begin() + 1, (dir.path() / "missing").string());

  py::GilGuard gil;
  // The first call puts five, four and three at the front in that order (dirs[3], dirs[2],
  // dirs[0]). The second call adds nothing, so position 3 is not five again.
  ASSERT_TRUE(add_module_dirs_to_sys_path(dirs));
  ASSERT_TRUE(add_module_dirs_to_sys_path(dirs));
  py::Ref sys = std::move(py::import_module("sys")).value();
  py::Ref path = std::move(py::get_attr(sys.get(), "path")).value();
  ASSERT_GE(PyList_Size(path.get()), 4);
  EXPECT_EQ(py::text_of(PyList_GetItem(path.get(), 0)), dirs[3]);
  EXPECT_EQ(py::text_of(PyList_GetItem(path.get(), 1)), dirs[2]);
  EXPECT_EQ(py::text_of(PyList_GetItem(path.get(), 2)), dirs[0]);
  EXPECT_NE(py::text_of(PyList_GetItem(path.get(), 3)), dirs[3]);

  // Relative (Windows) forms would resolve against the working folder: never used here.
  for (const std::string& usable : usable_scripting_module_dirs()) EXPECT_TRUE(usable.starts_with('/')) << usable;
  // Of the 8 known scripting folders, 5 are usable here and all of them are absolute; the fixed
  // counts catch any change to either list.
  EXPECT_EQ(usable_scripting_module_dirs().size(), 5U);
  EXPECT_EQ(resolve_scripting_module_dirs().size(), 8U);

  // With sys.path replaced by None, the call must fail with a TypeError and not raise inside
  // Python.
  PyObject_SetAttrString(sys.get(), "path", Py_None);
  auto not_list = add_module_dirs_to_sys_path(dirs);
  ASSERT_FALSE(not_list);
  EXPECT_EQ(not_list.error().message(), "TypeError: sys.path is not a list");
  // Restores the real list so later Python code in the process still finds its modules.
  PyObject_SetAttrString(sys.get(), "path", path.get());
}

TEST(ResolveSession, FpsToRational) {
  // Rates near the NTSC values map to n*1000/1001 (23.98 also gives 24000/1001), and integer rates
  // map to n/1. Zero, negative and NaN give 1/1, 300 and infinity clamp to 240/1, and 12.5 rounds
  // to 13/1.
  const std::tuple<double, std::uint32_t, std::uint32_t> cases[] = {
      {23.976, 24000, 1001}, {29.97, 30000, 1001}, {59.94, 60000, 1001}, {23.98, 24000, 1001},
      {24, 24, 1},           {25, 25, 1},          {30, 30, 1},          {0, 1, 1},
      {300, 240, 1},         {47.952, 48000, 1001}, {119.88, 120000, 1001}, {240, 240, 1},
      {-5, 1, 1},            {HUGE_VAL, 240, 1},   {std::nan(""), 1, 1},  {12.5, 13, 1},
  };
  for (const auto& [fps, num, den] : cases) {
    EXPECT_EQ(fps_to_rational(fps), std::make_pair(num, den)) << fps;
  }
}

// One frame-rate scenario: the settings the fake answers, optional Python set-up, and the expected
// rate and drop-frame result.
struct RateCase {
  const char* name;
  const char* project_settings;   // JSON object
  const char* timeline_settings;  // JSON object, or nullptr for no current timeline
  const char* setup;              // Python run after loading, or nullptr
  std::uint32_t num, den;
  bool drop;
  // Defaults to false, so only the cases that set it install unreadable_drop.
  bool drop_keys_unreadable = false;  // the drop-frame settings answer None (and the rate text_rate)
};

TEST(ResolveSession, FrameRateAndDropFrameTable) {
  // Resolve answers "" for a setting it does not have, which reads as drop frame off; the later
  // steps (hint, timecode) run only where the drop-frame settings answer nothing readable.
  const char* unreadable_drop =
      "fake.fault('GetSetting', hook=lambda w, *a: None if a and a[0] in "
      "('timelineDropFrameTimecode', 'useDropFrameTimecode') else "
      "text_rate if a and a[0] == 'timelineFrameRate' and text_rate else w._e.settings.answer(*a))";
  const RateCase cases[] = {
      {"29.97 DF, drop keys missing: the empty answer reads as off", "{}", R"({"timelineFrameRate": "29.97 DF"})",
       nullptr, 30000, 1001, false},
      // Builds before 21.1 answered the rate as text, which may carry the "DF" hint.
      {"29.97 DF text, drop keys unreadable: the hint", "{}", "{}", "text_rate = '29.97 DF'", 30000, 1001, true, true},
      {"23.976 DF hint off a multiple of 30", "{}", "{}", "text_rate = '23.976 DF'", 24000, 1001, false, true},
      {"timeline setting 0 beats the hint", "{}",
       R"({"timelineFrameRate": "29.97 DF", "timelineDropFrameTimecode": "0"})", nullptr, 30000, 1001, false},
      {"59.94 timecode with semicolon", "{}", R"({"timelineFrameRate": "59.94"})",
       "fake.timeline('T').timecode = '01:00:00;00'", 60000, 1001, true, true},
      {"59.94 timecode with colons", "{}", R"({"timelineFrameRate": "59.94"})",
       "fake.timeline('T').timecode = '01:00:00:00'", 60000, 1001, false, true},
      {"timecode raising counts as drop frame", "{}", R"({"timelineFrameRate": "29.97"})",
       "fake.fault('GetCurrentTimecode', raises='x')", 30000, 1001, true, true},
      {"timecode not text counts as drop frame", "{}", R"({"timelineFrameRate": 29.97})",
       "fake.fault('GetCurrentTimecode', value=None)", 30000, 1001, true, true},
      {"drop keys missing end the search before the timecode", "{}", R"({"timelineFrameRate": "29.97"})", nullptr,
       30000, 1001, false},
      {"raising timeline setting falls back to the project", R"({"timelineFrameRate": "25"})",
       R"({"timelineFrameRate": "50"})", "fake.fault('GetSetting', kind='Timeline', raises='x')", 25, 1, false},
      {"both raising gives 24", R"({"timelineFrameRate": "25"})", "{}", "fake.fault('GetSetting', raises='x')", 24,
       1, false},
      {"None from the timeline gives 24, not the project's", R"({"timelineFrameRate": "25"})", "{}",
       "fake.fault('GetSetting', kind='Timeline', value=None)", 24, 1, false},
      {"a timeline answers its project's rate", R"({"timelineFrameRate": "25"})", nullptr, nullptr, 25, 1, false},
      {"no current timeline uses the project's settings",
       R"({"timelineFrameRate": "29.97", "timelineDropFrameTimecode": "1"})", nullptr, nullptr, 30000, 1001, true},
      {"no current timeline, unreadable project rate", R"({"timelineFrameRate": "fast"})", nullptr, nullptr, 24, 1,
       false},
      {"nan is no rate", "{}", R"({"timelineFrameRate": "nan"})", nullptr, 24, 1, false},
      {"float rate", "{}", R"({"timelineFrameRate": 25.0})", nullptr, 25, 1, false},
      {"bool setting decides even at 30", "{}", R"({"timelineFrameRate": "30", "useDropFrameTimecode": true})",
       "fake.fault('GetSetting', hook=lambda w, *a: None if a and a[0] == 'timelineDropFrameTimecode' "
       "else w._e.settings.get(*a))",
       30, 1, true},
      {"integer setting is no answer", R"({"timelineDropFrameTimecode": "true"})",
       R"({"timelineFrameRate": "25", "timelineDropFrameTimecode": 1})", nullptr, 25, 1, true},
  };
  FakeResolve fake("basic");
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A timeline with settings of its own has custom settings; without, it answers the project's.
    std::string timeline = c.timeline_settings
                               ? std::string(R"({"name": "T", "custom_settings": true, "settings": )") +
                                     c.timeline_settings + R"(, "tracks": [[]]})"
                               : std::string(R"({"name": "T", "tracks": [[]]})");
    // Only the "no current" cases load no current timeline; "a timeline answers its project's
    // rate" also has null settings but keeps a current timeline.
    const bool no_timeline = !c.timeline_settings && std::string(c.name).starts_with("no current");
    fake.load(std::string(R"({"projects": [{"name": "P", "settings": )") + c.project_settings +
              R"(, "timelines": [)" + timeline + R"(], "current_timeline": )" + (no_timeline ? "null" : "\"T\"") +
              "}]}");
    // The fake is reused across cases and the hook reads text_rate, so it is reset before each
    // case's set-up.
    fake.exec("text_rate = None");
    if (c.setup) fake.exec(c.setup);
    if (c.drop_keys_unreadable) fake.exec(unreadable_drop);
    py::GilGuard gil;
    // Both objects come straight from the fake rather than from a session; current is None when
    // the scenario has no current timeline.
    py::Ref project = fake.object("drs.scriptapp('Resolve').GetProjectManager().GetCurrentProject()");
    py::Ref current = fake.object("drs.scriptapp('Resolve').GetProjectManager().GetCurrentProject().GetCurrentTimeline()");
    SessionFrameRate rate = read_session_frame_rate(current.get(), project.get());
    EXPECT_EQ(rate.num, c.num);
    EXPECT_EQ(rate.den, c.den);
    EXPECT_EQ(rate.drop_frame, c.drop);
    // Even the raising cases must leave no Python error pending.
    EXPECT_FALSE(PyErr_Occurred());
  }
}

TEST(ResolveSession, ConnectionStoresRateAndRefreshesSeeUserChanges) {
  FakeResolve fake("basic");
  auto read = [] {
    // TimelineRefresh::No; the test still expects the project to be refreshed on each operation.
    return with_resolve_session(TimelineRefresh::No, [](ResolveSession& session) -> Result<std::string> {
      auto name = py::call_method(session.project.get(), "GetName");
      return std::to_string(session.fps_num) + "/" + std::to_string(session.fps_den) +
             (session.drop_frame ? " DF " : " ") + py::text_of(name->get()).value_or("?");
    });
  };
  // The rate stays 24000/1001 after switching projects: it is read when connecting, not on each
  // refresh.
  EXPECT_EQ(read().value(), "24000/1001 Demo");
  fake.exec("fake.switch_project('Other')");
  EXPECT_EQ(read().value(), "24000/1001 Other");
  EXPECT_EQ(list_timeline_names().value(), std::vector<std::string>{"Reel 1"});

  // A failing refresh keeps the old project without a word.
  fake.fault_raise("GetProjectManager");
  fake.exec("fake.switch_project('Demo')");
  EXPECT_EQ(read().value(), "24000/1001 Other");
  fake.exec("fake.clear_faults()");

  fake.exec("fake.switch_project('Demo'); fake.project().current_timeline = fake.timeline('Cut B')");
  EXPECT_EQ(current_timeline_name().value(), "Cut B");
  fake.clear_calls();
  // Exactly these four calls per operation: the refresh of project manager, project and timeline,
  // then the body's GetName.
  ASSERT_TRUE(current_timeline_name());
  EXPECT_EQ(fake.methods_called(), (std::vector<std::string>{"Resolve.GetProjectManager",
                                                             "ProjectManager.GetCurrentProject",
                                                             "Project.GetCurrentTimeline", "Timeline.GetName"}));
}

TEST(ResolveSession, OperationInsideAnOperationIsRefused) {
  FakeResolve fake("basic");
  // The inner operation fails with the nesting message, and the outer body passes that error on.
  auto nested = with_resolve_session(TimelineRefresh::No, [](ResolveSession&) -> Result<std::string> {
    auto inner = list_timeline_names();
    if (inner) return std::string("ran");
    return inner.error();
  });
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().full(), "Resolve operation started inside another one");
  // The refusal leaves no lasting state; the next operation runs normally.
  EXPECT_TRUE(list_timeline_names());
}

TEST(ResolveSession, PipelineLogLinesReachTheInstalledSender) {
  auto [first_tx, first_rx] = make_channel<std::string>();
  // Lines go to whichever sender is installed when they are logged: "one" to the first, "two" and
  // "three" to the second.
  set_pipeline_log_sender(first_tx);
  resolve_pipeline_log("one");
  auto [second_tx, second_rx] = make_channel<std::string>();
  set_pipeline_log_sender(second_tx);
  // "TRUE" also echoes the line to stderr with the prefix; "yes" below does not turn the echo on.
  env_set("CORVANE_DEBUG_PIPELINE", "TRUE");
  ::testing::internal::CaptureStderr();
  resolve_pipeline_log("two");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[resolve-pipeline] two\n");
  env_set("CORVANE_DEBUG_PIPELINE", "yes");
  ::testing::internal::CaptureStderr();
  resolve_pipeline_log("three");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(first_rx.try_recv().value, "one");
  EXPECT_EQ(first_rx.try_recv().status, RecvStatus::Empty);
  EXPECT_EQ(second_rx.recv(), "two");
  EXPECT_EQ(second_rx.recv(), "three");
}

// Many threads run operations at once while the stand-in's Python code hands the interpreter
// lock around; a thread waiting for the session must not hold it. Every operation ends, and
// no two bodies ever run at the same time.
TEST(ResolveSession, ManyThreadsNeverDeadlockAndAreSerialised) {
  FakeResolve fake("basic");
  // A tiny switch interval makes Python hand the interpreter lock around often. The busy hook on
  // GetTimelineCount records the peak number of bodies running at once, and its sleep lets other
  // threads run.
  fake.exec(
      "sys.setswitchinterval(0.0001)\n"
      "state = {'active': 0, 'max': 0, 'calls': 0}\n"
      "def busy(obj, *args):\n"
      "    state['active'] += 1\n"
      "    state['max'] = max(state['max'], state['active'])\n"
      "    state['calls'] += 1\n"
      "    x = 0\n"
      "    for i in range(3000): x += i\n"
      "    time.sleep(0.0005)\n"
      "    state['active'] -= 1\n"
      "    return 2\n"
      "fake.fault('GetTimelineCount', hook=busy)\n");

  constexpr int kThreads = 8;
  constexpr int kRounds = 12;
  // Each thread cycles through the four operations by (id + round) % 4 and counts the failures.
  auto worker = [](int id) {
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
      switch ((id + round) % 4) {
        case 0: failures += !list_timeline_names(); break;
        case 1: failures += !current_timeline_name(); break;
        case 2: failures += !list_bin_inventory(); break;
        default: failures += !set_current_timeline_by_name("Cut A"); break;
      }
    }
    return failures;
  };
  // A thread that uses Python outside any session, competing for the interpreter lock.
  std::atomic<bool> stop{false};
  // Takes the interpreter lock over and over outside any session, so a thread waiting for the
  // session while holding the lock would deadlock with it.
  std::thread python_user([&] {
    py::Ref globals;
    {
      py::GilGuard gil;
      globals = py::Ref::steal(PyDict_New());
    }
    while (!stop) {
      py::GilGuard gil;
      py::Ref done = py::Ref::steal(PyRun_String("sum(range(2000))", Py_eval_input, globals.get(), globals.get()));
    }
    // The dict is released under the lock.
    py::GilGuard gil;
    globals = py::Ref();
  });
  std::vector<std::future<int>> results;
  for (int id = 0; id < kThreads; ++id) results.push_back(std::async(std::launch::async, worker, id));
  for (auto& result : results) {
    // A guard only: the operations take seconds, on a loaded machine too.
    if (result.wait_for(test::kHangGuard) != std::future_status::ready) {
      ADD_FAILURE() << "operations did not finish within " << test::kHangGuard.count() << " s: deadlock";
      // Ends the process at once, because hung worker threads could never be joined.
      std::_Exit(1);
    }
    EXPECT_EQ(result.get(), 0);
  }
  stop = true;
  python_user.join();
  // A peak of 1 means no two hooked bodies ever overlapped.
  EXPECT_EQ(fake.eval("state['max']"), "1");
  // 8 threads × 12 rounds is 96 operations, and the expected 72 hook calls equal three quarters of
  // them.
  EXPECT_EQ(fake.eval("state['calls']"), std::to_string(kThreads * kRounds * 3 / 4));
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The first operations of the process start together on worker threads: the one-time set-up
// runs once and every one of them connects to the same session.
TEST(ResolveSession, ConcurrentFirstOperationsShareOneSetUp) {
  // Sets up the environment from scratch, without FakeResolve, so the one-time set-up runs during
  // the concurrent first operations.
  env_set("CORVANE_FORCE_PYTHONHOME", "1");
  env_set("PYTHONPATH", (test::source_dir() / "tests" / "fake_resolve").string());
  env_set("FAKE_RESOLVE_SCENARIO", test::scenario_path("basic"));
  std::vector<std::future<std::string>> results;
  for (int i = 0; i < 6; ++i) {
    // Returns the first name or the error text, so a failed thread shows its message in the
    // comparison.
    results.push_back(std::async(std::launch::async, [] {
      auto names = list_timeline_names();
      return names ? names->front() : names.error().full();
    }));
  }
  for (auto& result : results) EXPECT_EQ(result.get(), "Cut A");
}

// A failed connection releases what it read: nothing handed out by the stand-in stays alive.
TEST(ResolveSession, FailedConnectionReleasesItsObjects) {
  FakeResolve fake("basic");
  // A weak set records every ProjectManager handed out, and GetCurrentTimeline then raises so the
  // connection fails after the manager was given out.
  fake.exec(
      "import weakref, gc\n"
      "handed = weakref.WeakSet()\n"
      "def manager(obj):\n"
      "    pm = drs.api.ProjectManager(obj._w, obj._e)\n"
      "    handed.add(pm)\n"
      "    return pm\n"
      "fake.fault('GetProjectManager', hook=manager)\n"
      "fake.fault('GetCurrentTimeline', kind='Project', raises='gone')\n");
  ASSERT_FALSE(list_timeline_names());
  fake.exec("gc.collect()");
  // After collection no manager is alive, so the failed connection kept no reference to it.
  EXPECT_EQ(fake.eval("len(handed)"), "0");
  // Exactly one connection attempt was made.
  EXPECT_EQ(fake.count("GetProjectManager"), 1);
}

TEST(ResolveSession, RaisingTimelineRefreshKeepsTheOldTimeline) {
  FakeResolve fake("basic");
  ASSERT_EQ(current_timeline_name().value(), "Cut A");
  fake.exec("fake.project().current_timeline = fake.timeline('Cut B')");
  // The refresh raises, and the operation answers with the previously known timeline.
  fake.exec("fake.fault('GetCurrentTimeline', raises='busy')");
  EXPECT_EQ(current_timeline_name().value(), "Cut A");
  fake.exec("fake.clear_faults()");
  // Once the fault is cleared, the next refresh picks up the new timeline.
  EXPECT_EQ(current_timeline_name().value(), "Cut B");
}

}  // namespace
}  // namespace corvane
