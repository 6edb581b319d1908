/*
 * Moves preferences between the application state and the settings file. `settings_from_app`
 * builds the record every save writes, turning enums into their stored words, and
 * `reload_settings` parses those words back. The recent-job helpers and the reminder opt-out
 * change the App and save at once, ignoring write failures. The dialog's save normalises the
 * edited fields, writes them, and only then asks Resolve to apply the SDI link mode, reporting one
 * of three outcomes.
 */
#include "app/app_settings.h"

#include <utility>

#include "util/text.h"
#include "util/utf8.h"

namespace corvane {

namespace {

constexpr const char* kDefaultExportSuffix = "_perceptual";
constexpr const char* kDefaultTimelineSuffix = "_graded";

// Blank or whitespace-only input falls back to the default, so a cleared timeline suffix saves as
// "_graded"; otherwise the trimmed text is kept.
std::string trimmed_or(std::string_view text, const char* fallback) {
  const std::string_view trimmed = trim(text);
  return trimmed.empty() ? std::string(fallback) : std::string(trimmed);
}

}  // namespace

AppSettings settings_from_app(const App& app) {
  AppSettings settings;
  settings.export_suffix = app.export_suffix;
  settings.timeline_suffix = app.timeline_suffix;
  settings.still_source = std::string(still_source_word(app.still_source));
  settings.still_capture_backend = std::string(still_capture_backend_word(app.still_capture_backend));
  settings.recent_jobs = app.recent_jobs;
  settings.show_bypass_reminder = app.show_bypass_reminder;
  settings.use_resolve_interlaced_timeline_handling = app.use_resolve_interlaced_timeline_handling;
  settings.workflows = app.workflows;
  settings.video_output_resolutions = app.video_output_resolutions;
  settings.resolve_sdi_link_mode = std::string(sdi_link_mode_word(app.resolve_sdi_link_mode));
  settings.show_auto_organise_bins = app.show_auto_organise_bins;
  settings.gopro_aces_dctl_dirs = app.gopro_aces_dctl_dirs;
  return settings;
}

void save_settings(App& app) { (void)save_app_settings(settings_from_app(app)); }

void push_recent_job(App& app, const std::string& path) {
  // A path whose lossy UTF-8 text is empty changes nothing and triggers no save.
  const std::string text = utf8_lossy(path);
  if (text.empty()) return;
  push_recent_job_path(app.recent_jobs, text);
  save_settings(app);
}

void forget_recent_job(App& app, const std::string& path) {
  const std::string text = utf8_lossy(path);
  if (text.empty()) return;
  forget_recent_job_path(app.recent_jobs, text);
  save_settings(app);
}

std::vector<std::string> split_dctl_dirs_text(std::string_view text) {
  std::vector<std::string> dirs;
  std::size_t start = 0;
  // The `<=` lets a final empty line be visited and `last` ends the loop. E.g. "a\r\n  b \n" gives
  // "a" and then "b", and the empty tail is dropped.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (!line.empty()) dirs.emplace_back(line);
    if (last) break;
    start = end + 1;
  }
  return dirs;
}

void save_settings_dialog(App& app, const SdiLinkSetter& set_sdi_link) {
  app.gopro_aces_dctl_dirs = split_dctl_dirs_text(app.gopro_aces_dctl_dirs_text);
  app.export_suffix = trimmed_or(app.export_suffix, kDefaultExportSuffix);
  app.timeline_suffix = trimmed_or(app.timeline_suffix, kDefaultTimelineSuffix);
  // An emptied list is refilled with two resolutions, so it is never saved empty.
  if (app.video_output_resolutions.empty()) {
    app.video_output_resolutions = {"1920x1080", "3840x2160"};
  }
  const Result<void> saved = save_app_settings(settings_from_app(app));
  // A failed write returns before Resolve is asked, so the SDI link is only applied once settings
  // are on disk.
  if (!saved) {
    app.status = "Save settings failed: " + saved.error().full();
    return;
  }
  const Result<bool> applied =
      set_sdi_link ? set_sdi_link(app.resolve_sdi_link_mode) : Result<bool>(Error("no Resolve"));
  if (!applied) {
    app.status = "Settings saved; SDI link will apply on next import";
  } else if (*applied) {
    app.status = "Settings saved; SDI link applied";
  } else {
    app.status = "Settings saved; SDI link setting not available in current Resolve setup";
  }
}

void reload_settings(App& app) {
  AppSettings settings = load_app_settings();
  app.export_suffix = std::move(settings.export_suffix);
  app.timeline_suffix = std::move(settings.timeline_suffix);
  app.workflows = std::move(settings.workflows);
  app.video_output_resolutions = std::move(settings.video_output_resolutions);
  app.resolve_sdi_link_mode = parse_sdi_link_mode(settings.resolve_sdi_link_mode);
  app.gopro_aces_dctl_dirs = std::move(settings.gopro_aces_dctl_dirs);
  app.gopro_aces_dctl_dirs_text = join_dctl_dirs(app.gopro_aces_dctl_dirs);
  app.still_source = parse_still_source(settings.still_source);
  app.still_capture_backend = parse_thumbnail_method(settings.still_capture_backend);
  app.show_bypass_reminder = settings.show_bypass_reminder;
  app.use_resolve_interlaced_timeline_handling = settings.use_resolve_interlaced_timeline_handling;
  app.show_auto_organise_bins = settings.show_auto_organise_bins;
}

void disable_bypass_reminder(App& app, bool do_not_show_again) {
  if (!do_not_show_again) return;
  app.show_bypass_reminder = false;
  save_settings(app);
}

}  // namespace corvane
