// Runs one still capture on the stand-in's current project and timeline and keeps the log
// lines it sent through the pipeline log channel.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "fake_resolve.h"
#include "resolve_control/pipeline_types.h"
#include "resolve_control/session.h"
#include "util/channel.h"

namespace corvane::test {

struct CaptureRun {
  Result<StillCaptureOutput> result{Error("not run")};
  std::vector<std::string> lines;

  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

// `capture(resolve, project, timeline)` runs with the interpreter lock held.
template <class Capture>
CaptureRun run_capture(FakeResolve& fake, Capture&& capture) {
  auto [tx, rx] = make_channel<std::string>(0);
  set_pipeline_log_sender(tx);
  CaptureRun out;
  {
    py::GilGuard gil;
    py::Ref resolve = fake.object("drs.scriptapp('Resolve')");
    py::Ref project = fake.object("drs.scriptapp('Resolve').GetProjectManager().GetCurrentProject()");
    py::Ref timeline =
        fake.object("drs.scriptapp('Resolve').GetProjectManager().GetCurrentProject().GetCurrentTimeline()");
    out.result = capture(resolve.get(), project.get(), timeline.get());
  }
  while (auto line = rx.try_recv().value) out.lines.push_back(*line);
  return out;
}

}  // namespace corvane::test
