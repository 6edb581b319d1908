// The desktop program as the end-to-end tests build it: the shipped program, except that its
// update check asks the feed named by CORVANE_TEST_UPDATE_ENDPOINTS (';'-separated) and trusts
// the key in CORVANE_TEST_UPDATE_PUBKEY. Only this test build reads them; the shipped program
// holds its feed and key as build settings and nothing at run time can change them.
//
// CORVANE_TEST_IDT_DIALOGS, set, starts in the IDT view with shots 1, 3 and 6 in the REC 709 list
// (every other shot decided out) and with the records of its two dialogs as the actions build
// them: "Camera Workflow" with two cameras and two warnings, and "Timeline Resolution Mismatch"
// for a working timeline that Resolve does not have, so "Match resolution" fails there.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/ui/platform/program.h"
#include "util/env.h"

namespace {

std::vector<std::string> split_endpoints(const std::string& text) {
  std::vector<std::string> endpoints;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    if (end > start) endpoints.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return endpoints;
}

void use_test_feed(corvane::App& app) {
  auto endpoints = corvane::env_get_nonempty("CORVANE_TEST_UPDATE_ENDPOINTS");
  auto pubkey = corvane::env_get_nonempty("CORVANE_TEST_UPDATE_PUBKEY");
  if (!endpoints || !pubkey) return;
  app.update_state = corvane::make_update_window_state(
      corvane::UpdaterConfig{split_endpoints(*endpoints), *pubkey, app.update_state.config.current_version});
}

void open_idt_dialogs(corvane::App& app) {
  if (!corvane::env_get_nonempty("CORVANE_TEST_IDT_DIALOGS")) return;
  app.view_mode = corvane::ViewMode::IdtColourManagement;
  app.rec709_flags.assign(app.shot_count, false);
  for (const std::uint64_t shot : {0, 2, 5})
    if (shot < app.shot_count) app.rec709_flags[shot] = true;

  corvane::CameraWorkflowState camera;
  corvane::CameraWorkflowEntry arri;
  arri.label = "ARRI";
  arri.shots = {0, 1, 2, 3, 4, 5};
  arri.target_idt = "ARRI LogC3";
  arri.detected_idt = "ARRI LogC3";
  arri.source = "ARRI ALEXA Mini";
  corvane::CameraWorkflowEntry sony;
  sony.label = "Sony";
  sony.shots = {7, 8, 9, 10, 11};
  camera.entries = {arri, sony};
  camera.warnings = {"Shot #007 'clip' has ambiguous source inference and was skipped",
                     "Camera 'ARRI' has multiple detected transforms: ARRI LogC3 (5), ARRI LogC4 (1)"};
  app.camera_workflow = camera;

  app.resolution_mismatch = corvane::ResolutionMismatchState{
      "Cut B v2", "Cut A", std::nullopt, 3840, 2160, 1920, 1080, corvane::TimelineIdentity{"Cut B v2"}};
}

void prepare_test_app(corvane::App& app) {
  use_test_feed(app);
  open_idt_dialogs(app);
}

}  // namespace

int main() {
  const int status = corvane::run_program({prepare_test_app});
  std::fflush(nullptr);
  std::_Exit(status);
}
