#include "app/app.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace corvane {

void begin_timeline_generation(App& app) {
  // Process-wide, so that a fresh App (New Job, a test's second App) never reuses a value.
  static std::atomic<std::uint64_t> last{0};
  app.timeline_generation = last.fetch_add(1, std::memory_order_relaxed) + 1;
  // Shot indices of the timelines just replaced would name other shots on the new ones.
  app.link_shots_state.reset();
  app.assign_set_dialog.reset();
  app.resolution_mismatch.reset();
  app.link_mode.reset();
  app.selected_shots.clear();
}

void forget_primary_hash_copies(App& app) {
  app.primary_hashes_by_aspect.clear();
  app.packed_primary_hashes = PackedPrimaryHashes{};
  app.candidate_memo = CandidateMemo{};
}

std::string join_dctl_dirs(const std::vector<std::string>& dirs) {
  std::string text;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    if (i > 0) text += '\n';
    text += dirs[i];
  }
  return text;
}

App new_app() {
  App app;
  auto config = updater_config(kProgramVersion);
  if (!config) {
    // The build always holds update settings; without them the program cannot run at all.
    std::fputs("missing updater config for product\n", stderr);
    std::exit(EXIT_FAILURE);
  }
  app.update_state = make_update_window_state(std::move(*config));

  AppSettings settings = load_app_settings();
  app.still_source = parse_still_source(settings.still_source);
  app.still_capture_backend = parse_thumbnail_method(settings.still_capture_backend);
  app.resolve_sdi_link_mode = parse_sdi_link_mode(settings.resolve_sdi_link_mode);
  app.gopro_aces_dctl_dirs = std::move(settings.gopro_aces_dctl_dirs);
  app.gopro_aces_dctl_dirs_text = join_dctl_dirs(app.gopro_aces_dctl_dirs);
  app.next_timeline_poll_at = std::chrono::steady_clock::now();
  begin_timeline_generation(app);

  app.export_suffix = std::move(settings.export_suffix);
  app.timeline_suffix = std::move(settings.timeline_suffix);
  app.recent_jobs = std::move(settings.recent_jobs);
  app.workflows = std::move(settings.workflows);
  app.video_output_resolutions = std::move(settings.video_output_resolutions);
  app.show_bypass_reminder = settings.show_bypass_reminder;
  app.use_resolve_interlaced_timeline_handling = settings.use_resolve_interlaced_timeline_handling;
  app.show_auto_organise_bins = settings.show_auto_organise_bins;
  // Every other field starts at the value its declaration gives.
  return app;
}

}  // namespace corvane
