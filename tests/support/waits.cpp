/*
 * Polls a condition from a test, optionally running a step and sleeping between checks, and
 * reports the outcome as a gtest assertion result; it also formats short "file:line" labels.
 */
#include "support/waits.h"

#include <filesystem>
#include <thread>

namespace corvane::test {

std::string place_of(const std::source_location& where) {
  // Only the last path component, so the label does not depend on the build folder.
  return std::filesystem::path(where.file_name()).filename().string() + ":" + std::to_string(where.line());
}

testing::AssertionResult wait_until(std::string_view what, const std::function<bool()>& done,
                                    std::chrono::steady_clock::duration pause, const std::function<void()>& step,
                                    std::chrono::steady_clock::duration limit) {
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    // The condition is checked before the clock, so one that already holds succeeds even with a
    // zero limit, and it gets one last check once the limit has passed.
    if (done()) return testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() - started >= limit) break;
    if (step) step();
    std::this_thread::sleep_for(pause);
  }
  // Elapsed time in whole tenths: 2345 ms gives 23, printed as "2.3 s".
  const auto tenths =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count() / 100;
  return testing::AssertionFailure() << "gave up after " << tenths / 10 << "." << tenths % 10 << " s waiting for "
                                     << what;
}

}  // namespace corvane::test
