// Test helper for the stand-in Resolve: points the bridge's embedded Python at it, loads a
// scenario, injects faults and reads the log of the calls the bridge made.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "resolve_control/py.h"
#include "support/waits.h"

namespace corvane::test {

// The path of a scenario file of the stand-in, by name without ".json".
std::string scenario_path(std::string_view name);

// A built scenario: one project with a timeline "Cut A" of `items` shots in scenes of
// `scene_size` look-alike shots (one source clip "S0001"... per scene, item uids "a-00001"...
// in record order), and with `second_cut` a timeline "Cut B" of the same shots with the scenes
// in reverse order (uids "b-00001"...). `extra` is JSON text of further scenario keys.
struct BuiltTimeline {
  int items = 12;
  int scene_size = 4;
  std::string fps = "24";
  int duration = 48;
  bool second_cut = false;
  std::string page = "color";
  std::string extra = "{}";
};

class FakeResolve {
 public:
  static constexpr double kHangGuardSeconds = static_cast<double>(kHangGuard.count());

  // Starts Python (once per process) with the stand-in on its module path: the set-up keeps
  // PYTHONPATH because CORVANE_FORCE_PYTHONHOME is set.
  static void start_python();

  // Loads a scenario (a file name of scenario_path(), a path, or JSON text) beside a program
  // that has just started: the bridge holds no Resolve session yet, whatever an earlier test
  // of the process left in it.
  explicit FakeResolve(std::string_view scenario = "basic");
  // Lets every held call go, so that a test that failed while it held one ends at once.
  ~FakeResolve();
  FakeResolve(const FakeResolve&) = delete;
  FakeResolve& operator=(const FakeResolve&) = delete;

  void load(std::string_view scenario);
  void load_built(const BuiltTimeline& built);
  void set_running(bool running);

  // Runs Python statements with `fake` (the control object), `drs` (the module), `time`,
  // `threading` and `sys` in scope; the namespace persists between calls. A Python error
  // fails the test.
  void exec(std::string_view code);
  // str() of a Python expression evaluated in that namespace.
  std::string eval(std::string_view expression);

  // A new reference to the value of a Python expression; the caller holds the interpreter lock.
  py::Ref object(std::string_view expression);

  // Makes `method` (on the object named or identified by `target`, or on all) raise
  // FakeResolveError(message).
  void fault_raise(std::string_view method, std::string_view target = "", std::string_view message = "boom");
  // Makes `method` return the value of a Python expression.
  void fault_value(std::string_view method, std::string_view python_value, std::string_view target = "");

  // Holds the first call of `method` (on `target` when given) until release_blocks(); a call
  // held longer than `timeout_seconds` fails with FakeResolveError, so a broken test cannot
  // hang. wait_blocked() is true once the call is being held. Both limits are hang guards only
  // (support/waits.h): a test holds a call for as long as its own steps take.
  void block(std::string_view method, double timeout_seconds = kHangGuardSeconds, std::string_view target = "");
  testing::AssertionResult wait_blocked(std::string_view method, double timeout_seconds = kHangGuardSeconds);
  bool block_timed_out(std::string_view method);
  void release_blocks();

  // Media clips in the current project's media pool (timelines not counted).
  int clip_count();

  // The log lines "Kind[label].Method(args)" since the last clear.
  std::vector<std::string> calls();
  // "Kind.Method" of each logged call.
  std::vector<std::string> methods_called();
  void clear_calls();
  int count(std::string_view method);
};

// Quotes a text as a Python string literal.
std::string py_quote(std::string_view text);

}  // namespace corvane::test
