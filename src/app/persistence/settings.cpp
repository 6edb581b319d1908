/*
 * Reads, checks and writes the preferences file "settings.json". parse_app_settings first rejects
 * text with a byte-order mark or invalid UTF-8, then parses the JSON while watching for repeated
 * keys. It reads either an object by key or an array by position through the fields() table,
 * starting from missing_key_values. load_app_settings normalises a parsed record and falls back to
 * default_app_settings whenever the path, the read or the parse fails. format_app_settings writes
 * the same twelve keys in the table's order, and save_app_settings replaces the file atomically.
 */
#include "app/persistence/settings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <system_error>

#include "util/env.h"
#include "util/file_io.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvane {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kDefaultExportSuffix = "_perceptual";
constexpr std::string_view kDefaultTimelineSuffix = "_graded";
constexpr std::string_view kDefaultStillSource = "first";
// kGrabAllStills and kThumbnailApi are the only two words that normalize_app_settings leaves in
// still_capture_backend.
constexpr std::string_view kGrabAllStills = "grab_all_stills";
constexpr std::string_view kThumbnailApi = "thumbnail_api_experimental";
constexpr std::string_view kDefaultSdiLinkMode = "single";

std::vector<std::string> default_output_resolutions() { return {"1920x1080", "3840x2160"}; }

// Builds $HOME/Library/Application Support/Blackmagic Design/DaVinci Resolve/LUT/DCTL. Without
// HOME the list is empty, and normalize_app_settings then refills it with that same empty list.
std::vector<std::string> default_dctl_dirs() {
  const auto home = env_get("HOME");
  if (!home) return {};
  std::filesystem::path dir(*home);
  for (const char* part : {"Library", "Application Support", "Blackmagic Design", "DaVinci Resolve", "LUT", "DCTL"})
    dir /= part;
  return {utf8_lossy(dir.string())};
}

// ---- reading: every value must have exactly the expected JSON type ------------------------

bool read_text(const json& v, std::string& out) {
  // Each reader returns false on the first value of the wrong JSON type, and the caller then
  // rejects the whole file.
  if (!v.is_string()) return false;
  out = v.get_ref<const std::string&>();
  return true;
}

bool read_bool(const json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

bool read_texts(const json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return false;
  // Clearing first makes a present key replace the record's list rather than append to it. A
  // partly filled list left by a failure is discarded along with the record.
  out.clear();
  for (const json& item : v) {
    if (!item.is_string()) return false;
    out.push_back(item.get<std::string>());
  }
  return true;
}

// A name outside the three known steps, including "Unknown" itself, gives WorkflowStep::Unknown
// instead of failing. normalize_app_settings later erases those steps.
WorkflowStep step_from_name(const std::string& name) {
  for (WorkflowStep step : {WorkflowStep::InheritProjectColorSettings, WorkflowStep::MatchTimelineResolution,
                            WorkflowStep::CreateTimelinesFromCurrentBin}) {
    if (name == workflow_step_name(step)) return step;
  }
  return WorkflowStep::Unknown;
}

// A step is its name, or a one-key object {"Name": null}.
bool read_step(const json& v, WorkflowStep& out) {
  if (v.is_string()) {
    out = step_from_name(v.get_ref<const std::string&>());
    return true;
  }
  // The object form needs exactly one key with a null value. For example,
  // {"MatchTimelineResolution": null} reads as that step, while {"MatchTimelineResolution": 1}
  // rejects the whole file.
  if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    out = step_from_name(v.begin().key());
    return true;
  }
  return false;
}

bool read_steps(const json& v, std::vector<WorkflowStep>& out) {
  if (!v.is_array()) return false;
  out.clear();
  for (const json& item : v) {
    WorkflowStep step{};
    if (!read_step(item, step)) return false;
    out.push_back(step);
  }
  return true;
}

// A workflow is {"name": ..., "steps": [...]} (either may be missing) or [name, steps].
bool read_workflow(const json& v, WorkflowDef& out) {
  // Resetting first means a missing "name" or "steps" leaves an empty name or an empty step list.
  out = WorkflowDef{};
  if (v.is_object()) {
    // Keys other than "name" and "steps" are ignored, but a wrong type under either of those fails
    // the workflow.
    for (const auto& [key, value] : v.items()) {
      if (key == "name" && !read_text(value, out.name)) return false;
      if (key == "steps" && !read_steps(value, out.steps)) return false;
    }
    return true;
  }
  if (v.is_array()) {
    // The array form takes at most two items: [] gives an empty workflow, ["A"] a name only, and
    // ["A", [...]] a name and its steps.
    if (v.size() > 2) return false;
    if (v.size() > 0 && !read_text(v[0], out.name)) return false;
    if (v.size() > 1 && !read_steps(v[1], out.steps)) return false;
    return true;
  }
  return false;
}

bool read_workflows(const json& v, std::vector<WorkflowDef>& out) {
  if (!v.is_array()) return false;
  out.clear();
  for (const json& item : v) {
    WorkflowDef workflow;
    if (!read_workflow(item, workflow)) return false;
    out.push_back(std::move(workflow));
  }
  return true;
}

struct Field {
  std::string_view key;
  std::function<bool(const json&, AppSettings&)> read;
};

// The keys in file order, each with the reader of its value.
const std::array<Field, 12>& fields() {
  // The order matters twice. The array form of the file is read by position against this table,
  // and format_app_settings writes the keys in this same order.
  static const std::array<Field, 12> table{{
      {"export_suffix", [](const json& v, AppSettings& s) { return read_text(v, s.export_suffix); }},
      {"timeline_suffix", [](const json& v, AppSettings& s) { return read_text(v, s.timeline_suffix); }},
      {"still_source", [](const json& v, AppSettings& s) { return read_text(v, s.still_source); }},
      {"still_capture_backend", [](const json& v, AppSettings& s) { return read_text(v, s.still_capture_backend); }},
      {"recent_jobs", [](const json& v, AppSettings& s) { return read_texts(v, s.recent_jobs); }},
      {"show_bypass_reminder", [](const json& v, AppSettings& s) { return read_bool(v, s.show_bypass_reminder); }},
      {"use_resolve_interlaced_timeline_handling",
       [](const json& v, AppSettings& s) { return read_bool(v, s.use_resolve_interlaced_timeline_handling); }},
      {"workflows", [](const json& v, AppSettings& s) { return read_workflows(v, s.workflows); }},
      {"video_output_resolutions",
       [](const json& v, AppSettings& s) { return read_texts(v, s.video_output_resolutions); }},
      {"resolve_sdi_link_mode", [](const json& v, AppSettings& s) { return read_text(v, s.resolve_sdi_link_mode); }},
      {"show_auto_organise_bins",
       [](const json& v, AppSettings& s) { return read_bool(v, s.show_auto_organise_bins); }},
      {"gopro_aces_dctl_dirs", [](const json& v, AppSettings& s) { return read_texts(v, s.gopro_aces_dctl_dirs); }},
  }};
  return table;
}

// The values of keys that a parsable file leaves out.
AppSettings missing_key_values() {
  // These differ from default_app_settings for a key a parsable file leaves out.
  // show_bypass_reminder becomes false here, while a missing or unusable file gives true. Text
  // fields start empty, and normalize_app_settings then fills them with their defaults.
  AppSettings s;
  s.show_bypass_reminder = false;
  s.use_resolve_interlaced_timeline_handling = false;
  s.show_auto_organise_bins = true;
  return s;
}

}  // namespace

std::string_view still_source_word(StillSource source) noexcept {
  switch (source) {
    case StillSource::MiddleFrame: return "middle";
    case StillSource::Both: return "both";
    // FirstFrame, like any value outside the listed enumerators, falls through to "first".
    case StillSource::FirstFrame: break;
  }
  return "first";
}

std::string_view still_capture_backend_word(StillCaptureBackend backend) noexcept {
  return backend == StillCaptureBackend::ThumbnailApiExperimental ? kThumbnailApi : kGrabAllStills;
}

std::string_view sdi_link_mode_word(SdiLinkMode mode) noexcept {
  switch (mode) {
    case SdiLinkMode::Dual: return "dual";
    case SdiLinkMode::Quad: return "quad";
    case SdiLinkMode::Single: break;
  }
  return "single";
}

std::string_view workflow_step_name(WorkflowStep step) noexcept {
  switch (step) {
    case WorkflowStep::InheritProjectColorSettings: return "InheritProjectColorSettings";
    case WorkflowStep::MatchTimelineResolution: return "MatchTimelineResolution";
    case WorkflowStep::CreateTimelinesFromCurrentBin: return "CreateTimelinesFromCurrentBin";
    case WorkflowStep::Unknown: break;
  }
  return "Unknown";
}

StillSource parse_still_source(std::string_view text) {
  // This is lower-cased but not trimmed, unlike the two parsers below. So " middle" gives
  // FirstFrame, while "MIDDLE" gives MiddleFrame.
  const std::string word = to_ascii_lower(text);
  if (word == "both") return StillSource::Both;
  if (word == "middle") return StillSource::MiddleFrame;
  return StillSource::FirstFrame;
}

StillCaptureBackend parse_thumbnail_method(std::string_view text) {
  // Three spellings select the thumbnail interface after trimming and lower-casing; for example, "
  // GetCurrentClipThumbnailImage " does. Anything else gives GrabAllStills.
  const std::string word = to_ascii_lower(trim(text));
  if (word == "getcurrentclipthumbnailimage" || word == kThumbnailApi || word == "thumbnail_api")
    return StillCaptureBackend::ThumbnailApiExperimental;
  return StillCaptureBackend::GrabAllStills;
}

SdiLinkMode parse_sdi_link_mode(std::string_view text) {
  const std::string word = to_ascii_lower(trim(text));
  if (word == "dual" || word == "dual_link" || word == "dual link") return SdiLinkMode::Dual;
  if (word == "quad" || word == "quad_link" || word == "quad link") return SdiLinkMode::Quad;
  return SdiLinkMode::Single;
}

std::optional<std::filesystem::path> app_data_dir() {
  if (auto appdata = env_get_nonempty("APPDATA")) return std::filesystem::path(*appdata) / "Corvane_Velmora";
  if (auto xdg = env_get_nonempty("XDG_CONFIG_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
    return std::filesystem::path(*xdg) / "Corvane_Velmora";
  if (auto home = env_get_nonempty("HOME")) return std::filesystem::path(*home) / ".config" / "Corvane_Velmora";
  return std::nullopt;
}

std::optional<std::filesystem::path> app_data_file(std::string_view name) {
  auto dir = app_data_dir();
  if (!dir) return std::nullopt;
  std::error_code ignored;
  std::filesystem::create_directories(*dir, ignored);
  return *dir / name;
}

std::optional<std::filesystem::path> settings_path() { return app_data_file("settings.json"); }

AppSettings default_app_settings() {
  // recent_jobs and workflows stay empty here. Only the DCTL folder depends on the environment.
  AppSettings s;
  s.export_suffix = kDefaultExportSuffix;
  s.timeline_suffix = kDefaultTimelineSuffix;
  s.still_source = kDefaultStillSource;
  s.still_capture_backend = kGrabAllStills;
  s.show_bypass_reminder = true;
  s.use_resolve_interlaced_timeline_handling = false;
  s.video_output_resolutions = default_output_resolutions();
  s.resolve_sdi_link_mode = kDefaultSdiLinkMode;
  s.show_auto_organise_bins = true;
  s.gopro_aces_dctl_dirs = default_dctl_dirs();
  return s;
}

std::optional<AppSettings> parse_app_settings(std::string_view text) {
  // The JSON library skips a byte-order mark; the file format does not allow one.
  if (text.starts_with("\xEF\xBB\xBF") || !is_valid_utf8(text)) return std::nullopt;

  // The library keeps the last of two equal keys; a repeated key is an error here.
  bool repeated_key = false;
  // This is a stack holding one key set per open object, so the same key in a nested object is not
  // a repeat. {"a":{"a":1}} passes, while {"a":1,"a":2} is rejected.
  std::vector<std::set<std::string>> open_objects;
  // The callback always returns true so that no value is dropped. It only records a repeat, which
  // is checked after parsing.
  json::parser_callback_t watch_keys = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      open_objects.emplace_back();
    } else if (event == json::parse_event_t::key) {
      if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second)
        repeated_key = true;
    } else if (event == json::parse_event_t::object_end && !open_objects.empty()) {
      open_objects.pop_back();
    }
    return true;
  };
  // With exceptions off, malformed JSON yields a discarded value instead of throwing.
  const json doc = json::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/false);
  if (doc.is_discarded() || repeated_key) return std::nullopt;

  // Keys absent from the file keep their missing_key_values values.
  AppSettings settings = missing_key_values();
  if (doc.is_object()) {
    // The loop runs over the table, not the document, so unknown keys are ignored. Any known key
    // with a value of the wrong type rejects the whole file.
    for (const Field& field : fields()) {
      const auto it = doc.find(field.key);
      if (it != doc.end() && !field.read(*it, settings)) return std::nullopt;
    }
    return settings;
  }
  if (doc.is_array()) {
    // An array longer than the table is rejected. A shorter one fills the first fields only; for
    // example, ["_x", "_y"] sets just the two suffixes.
    if (doc.size() > fields().size()) return std::nullopt;
    for (std::size_t i = 0; i < doc.size(); ++i) {
      if (!fields()[i].read(doc[i], settings)) return std::nullopt;
    }
    return settings;
  }
  // Any other top-level value, such as a number, a string or null, is not a settings record.
  return std::nullopt;
}

void normalize_app_settings(AppSettings& s) {
  if (is_blank(s.export_suffix)) s.export_suffix = kDefaultExportSuffix;
  if (is_blank(s.timeline_suffix)) s.timeline_suffix = kDefaultTimelineSuffix;
  if (is_blank(s.still_source)) s.still_source = kDefaultStillSource;
  if (is_blank(s.still_capture_backend)) {
    s.still_capture_backend = kGrabAllStills;
  } else {
    // Lower-cased as a whole: a word with blanks around it is not recognised.
    const std::string word = to_ascii_lower(s.still_capture_backend);
    // These are the same three spellings that parse_thumbnail_method accepts. Every other
    // non-blank word becomes "grab_all_stills".
    const bool thumbnails = word == "getcurrentclipthumbnailimage" || word == kThumbnailApi || word == "thumbnail_api";
    s.still_capture_backend = thumbnails ? kThumbnailApi : kGrabAllStills;
  }
  if (s.video_output_resolutions.empty()) s.video_output_resolutions = default_output_resolutions();
  if (is_blank(s.resolve_sdi_link_mode)) {
    s.resolve_sdi_link_mode = kDefaultSdiLinkMode;
  } else {
    const std::string word = to_ascii_lower(s.resolve_sdi_link_mode);
    // Only the exact words "single", "dual" and "quad" survive, lower-cased. "dual_link", which
    // parse_sdi_link_mode accepts, is stored here as "single".
    s.resolve_sdi_link_mode = word == "single" || word == "dual" || word == "quad" ? word : std::string(kDefaultSdiLinkMode);
  }
  // Unrecognised steps from the file are dropped. A workflow whose steps were all unknown is kept
  // with an empty step list.
  for (WorkflowDef& workflow : s.workflows) std::erase(workflow.steps, WorkflowStep::Unknown);
  if (s.gopro_aces_dctl_dirs.empty()) s.gopro_aces_dctl_dirs = default_dctl_dirs();
}

AppSettings load_app_settings() {
  const auto path = settings_path();
  if (!path) return default_app_settings();
  auto bytes = read_file_bytes(*path);
  if (!bytes) return default_app_settings();
  auto settings = parse_app_settings(*bytes);
  if (!settings) return default_app_settings();
  // Only a parsed file needs normalising, because the defaults already hold valid words.
  normalize_app_settings(*settings);
  return std::move(*settings);
}

std::string format_app_settings(const AppSettings& s) {
  // Workflows are always written in the object form {"name", "steps"}, and each step is written by
  // its name.
  ordered_json workflows = ordered_json::array();
  for (const WorkflowDef& workflow : s.workflows) {
    ordered_json steps = ordered_json::array();
    for (WorkflowStep step : workflow.steps) steps.push_back(std::string(workflow_step_name(step)));
    ordered_json def = ordered_json::object();
    def["name"] = workflow.name;
    def["steps"] = std::move(steps);
    workflows.push_back(std::move(def));
  }
  // ordered_json keeps insertion order, so the keys come out in the fields() order instead of
  // sorted.
  ordered_json doc = ordered_json::object();
  doc["export_suffix"] = s.export_suffix;
  doc["timeline_suffix"] = s.timeline_suffix;
  doc["still_source"] = s.still_source;
  doc["still_capture_backend"] = s.still_capture_backend;
  doc["recent_jobs"] = s.recent_jobs;
  doc["show_bypass_reminder"] = s.show_bypass_reminder;
  doc["use_resolve_interlaced_timeline_handling"] = s.use_resolve_interlaced_timeline_handling;
  doc["workflows"] = std::move(workflows);
  doc["video_output_resolutions"] = s.video_output_resolutions;
  doc["resolve_sdi_link_mode"] = s.resolve_sdi_link_mode;
  doc["show_auto_organise_bins"] = s.show_auto_organise_bins;
  doc["gopro_aces_dctl_dirs"] = s.gopro_aces_dctl_dirs;
  // Invalid UTF-8 in a value is written as U+FFFD rather than failing the save.
  return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

Result<void> save_app_settings(const AppSettings& settings) {
  const auto path = settings_path();
  // Without an application-data folder there is nowhere to write, so this fails instead of
  // guessing a path.
  if (!path) return Error("No config dir");
  return write_file_atomic(*path, format_app_settings(settings));
}

void push_recent_job_path(std::vector<std::string>& recent_jobs, const std::string& path) {
  // For example, pushing "b" onto [a, b, c] gives [b, a, c]. A ninth distinct path pushes the
  // oldest entry off the end.
  if (path.empty()) return;
  std::erase(recent_jobs, path);
  recent_jobs.insert(recent_jobs.begin(), path);
  if (recent_jobs.size() > 8) recent_jobs.resize(8);
}

void forget_recent_job_path(std::vector<std::string>& recent_jobs, const std::string& path) {
  if (path.empty()) return;
  std::erase(recent_jobs, path);
}

}  // namespace corvane
