// Fixtures of the action tests: EDL texts, still PNG files that look alike per seed, scripted
// worker bodies, and a poll loop that steps frames until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "app/actions/image/image.h"
#include "app/actions/progress.h"
#include "app/actions/workers.h"
#include "app/app.h"
#include "../model/model_fixtures.h"
#include "support/pictures.h"
#include "support/recording_window.h"
#include "support/test_support.h"
#include "support/waits.h"

namespace corvane::test {

// "hh:mm:ss:00" of a whole number of seconds.
inline std::string timecode_of(std::size_t seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u:00", static_cast<unsigned>(seconds / 3600),
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  return text;
}

// A CMX 3600 EDL of `events` cuts of 2 s each at 24 fps, clip names "Clip 1", "Clip 2", ...
inline std::string edl_text(std::size_t events, const std::string& title = "Edit A") {
  std::string text = "TITLE: " + title + "\nFCM: NON-DROP FRAME\n\n";
  for (std::size_t i = 0; i < events; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%03u", static_cast<unsigned>(i + 1));
    text += std::string(number) + "  AX       V     C        " + timecode_of(3600 + i * 2) + " " +
            timecode_of(3602 + i * 2) + " " + timecode_of(i * 2) + " " + timecode_of(i * 2 + 2) + "\n";
    text += "* FROM CLIP NAME: Clip " + std::to_string(i + 1) + "\n\n";
  }
  return text;
}

// A still whose look is set by `seed`: stills of one seed are alike, other seeds differ.
inline RgbImage still_picture(unsigned seed, std::uint32_t w = 64, std::uint32_t h = 36) {
  return make_image(w, h, [&](std::uint32_t x, std::uint32_t y) {
    const int band = static_cast<int>((x * 4) / w + seed) % 4;
    const int level = static_cast<int>((seed * 53) % 200);
    return std::array<int, 3>{band * 60 + level / 4, static_cast<int>(y * 255 / h), 255 - level};
  });
}

// A still that cannot be encoded ends the test: an exception, as the helper returns a path.
inline std::filesystem::path write_png(const TempDir& dir, const std::string& name, const RgbImage& image) {
  const std::optional<Bytes> png = encode_png_rgb(image);
  if (!png) throw std::runtime_error("the still " + name + " could not be encoded");
  return dir.write(name, std::string(png->begin(), png->end()));
}

// Replaces the process's worker bodies for one test and puts the program's back afterwards.
class ScopedWorkerBodies {
 public:
  ScopedWorkerBodies() : saved_(worker_bodies()) {}
  ~ScopedWorkerBodies() { worker_bodies() = saved_; }
  WorkerBodies& bodies() { return worker_bodies(); }

 private:
  WorkerBodies saved_;
};

// Runs workers on real threads and joins them when the test ends: a worker still running when
// the test process exits would run under the static destructors (the parallel-for pool's among
// them) and abort it after the test passed.
class JoinedWorkers {
 public:
  JoinedWorkers() {
    bodies_.bodies().start_thread = [this](std::function<void()> task) -> Result<void> {
      try {
        threads_.emplace_back(std::move(task));
      } catch (const std::system_error& e) {
        return Error(e.what());
      }
      return {};
    };
  }
  ~JoinedWorkers() {
    for (std::thread& t : threads_) t.join();
  }
  JoinedWorkers(const JoinedWorkers&) = delete;
  JoinedWorkers& operator=(const JoinedWorkers&) = delete;

 private:
  ScopedWorkerBodies bodies_;
  std::vector<std::thread> threads_;
};

// Steps frames (polls) until `done` holds. Its limit only guards against a hang (see
// support/waits.h); a failure says what it waited for: `what`, else the place of the call.
[[nodiscard]] inline testing::AssertionResult poll_until(App& app, RecordingWindow& window,
                                                         const std::function<bool()>& done, std::string_view what = {},
                                                         std::source_location where = std::source_location::current()) {
  const std::string described = what.empty() ? "the condition polled at " + place_of(where) : std::string(what);
  return wait_until(described, done, std::chrono::milliseconds(2), [&] { poll_background_jobs(app, window); });
}

// Polls until no grab or import is busy or waits for a receiver.
[[nodiscard]] inline testing::AssertionResult poll_until_idle(App& app, RecordingWindow& window) {
  return poll_until(
      app, window,
      [&] {
        return !app.grabbing && !app.importing && !app.verifying_stills && !app.pipeline_log_rx &&
               !app.pipeline_result_rx && !app.import_progress_rx && !app.import_result_rx;
      },
      "the grab and its import to end");
}

}  // namespace corvane::test
