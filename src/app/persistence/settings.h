// The preferences file "settings.json" in the application-data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/core_types.h"
#include "util/result.h"

namespace corvane {

enum class WorkflowStep : std::uint8_t {
  InheritProjectColorSettings = 0,
  MatchTimelineResolution = 1,
  CreateTimelinesFromCurrentBin = 2,
  Unknown = 3,
};

// A named list of steps, in running order.
struct WorkflowDef {
  std::string name;
  std::vector<WorkflowStep> steps;

  friend bool operator==(const WorkflowDef&, const WorkflowDef&) = default;
};

// Which frames of a shot become stills.
enum class StillSource : std::uint8_t { FirstFrame, MiddleFrame, Both };
// How stills are captured: gallery stills or the thumbnail interface.
enum class StillCaptureBackend : std::uint8_t { GrabAllStills, ThumbnailApiExperimental };
// SdiLinkMode lives in util/core_types.h: the Resolve bridge writes it too.

// The preferences record; the fields are the file's keys, in the file's order. The three
// enumerations are kept as their setting words here.
struct AppSettings {
  std::string export_suffix;
  std::string timeline_suffix;
  std::string still_source;
  std::string still_capture_backend;
  std::vector<std::string> recent_jobs;  // newest first
  bool show_bypass_reminder = false;
  bool use_resolve_interlaced_timeline_handling = false;
  std::vector<WorkflowDef> workflows;
  std::vector<std::string> video_output_resolutions;
  std::string resolve_sdi_link_mode;
  bool show_auto_organise_bins = true;
  std::vector<std::string> gopro_aces_dctl_dirs;

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// The setting words of the enumerations.
std::string_view still_source_word(StillSource source) noexcept;
std::string_view still_capture_backend_word(StillCaptureBackend backend) noexcept;
std::string_view sdi_link_mode_word(SdiLinkMode mode) noexcept;
std::string_view workflow_step_name(WorkflowStep step) noexcept;

StillSource parse_still_source(std::string_view text);
StillCaptureBackend parse_thumbnail_method(std::string_view text);
SdiLinkMode parse_sdi_link_mode(std::string_view text);

// The per-user application-data folder: "Corvane_Velmora" under APPDATA when that is set and
// not empty, else under XDG_CONFIG_HOME when that is absolute, else under $HOME/.config;
// none without any of them.
std::optional<std::filesystem::path> app_data_dir();

// A file of that name in the application-data folder, which is created when missing (a
// failure is ignored: the read or write then fails on its own).
std::optional<std::filesystem::path> app_data_file(std::string_view name);

// "settings.json" in the application-data folder.
std::optional<std::filesystem::path> settings_path();

// The values used without a usable file, the DCTL folder computed from HOME now.
AppSettings default_app_settings();

// Never fails: a missing, unreadable or unparsable file gives the defaults.
AppSettings load_app_settings();

// Parses the text of a settings file; none when it is not a valid settings record. The
// values are not normalised yet.
std::optional<AppSettings> parse_app_settings(std::string_view text);

// Replaces blank and unknown values by their defaults, as loading does.
void normalize_app_settings(AppSettings& settings);

// The file's text: pretty JSON with a two-space indent, no line feed at the end.
std::string format_app_settings(const AppSettings& settings);

// Writes the whole file; replaces the old one atomically.
Result<void> save_app_settings(const AppSettings& settings);

// The recent-jobs list after a job was saved or loaded: the path moves to the front, without
// duplicates, and the list keeps its 8 newest entries. An empty path changes nothing.
void push_recent_job_path(std::vector<std::string>& recent_jobs, const std::string& path);
// Removes every entry equal to the path.
void forget_recent_job_path(std::vector<std::string>& recent_jobs, const std::string& path);

}  // namespace corvane
