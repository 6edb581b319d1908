/*
 * Picks an output resolution that fits the source and a monitor resolution, which is the largest
 * configured one. It writes each onto the timeline or, failing that, the project, under whichever
 * setting names are accepted. Both sizes go through the same steps: width and height pairs checked
 * against the names setting_keys reported, then single settings given size texts. For the monitor
 * there are also format names, combined with the timeline's frame rate. The result records both
 * chosen sizes and whether each was applied; a size that no name accepted is still reported, with
 * its flag false.
 */
#include "resolve_control/output_sizing.h"

#include <cmath>
#include <utility>

#include "resolve_control/convert.h"
#include "resolve_control/timeline_format.h"
#include "util/text.h"

namespace corvane {

namespace {

using NamePair = std::pair<const char*, const char*>;

// Candidate pairs in trial order. A pair is used only when both names are reported and both writes
// succeed.
constexpr NamePair kOutputPairs[] = {{"outputResolutionWidth", "outputResolutionHeight"},
                                     {"outputResolutionX", "outputResolutionY"},
                                     {"outputSizingWidth", "outputSizingHeight"},
                                     {"outputWidth", "outputHeight"},
                                     {"timelineOutputResolutionWidth", "timelineOutputResolutionHeight"}};
// Single names that take a size text, tried only after every pair has failed on both objects.
constexpr const char* kOutputSingles[] = {"outputResolution", "outputSizingResolution", "timelineOutputResolution",
                                          "outputFormatResolution"};
constexpr NamePair kMonitorPairs[] = {{"videoMonitorResolutionWidth", "videoMonitorResolutionHeight"},
                                      {"videoMonitorResolutionX", "videoMonitorResolutionY"},
                                      {"videoMonitoringResolutionWidth", "videoMonitoringResolutionHeight"},
                                      {"monitorResolutionWidth", "monitorResolutionHeight"},
                                      {"monitorResolutionX", "monitorResolutionY"}};
// The last two take format names such as "HD 1080p 25" instead of size texts.
constexpr const char* kMonitorSingles[] = {"videoMonitorResolution", "videoMonitoringResolution", "monitorResolution",
                                           "videoMonitorFormat", "videoMonitoringFormat"};

std::vector<std::string> size_texts(std::uint32_t width, std::uint32_t height) {
  std::string w = std::to_string(width);
  std::string h = std::to_string(height);
  // Two spellings of one size, "1920x1080" and "1920 x 1080", passed on together as alternatives.
  return {w + "x" + h, w + " x " + h};
}

// Both numbers are always written; success only when both are accepted.
bool write_pair(PyObject* object, const NamePair& names, std::uint32_t width, std::uint32_t height) {
  bool width_ok = set_setting_number(object, names.first, width);
  bool height_ok = set_setting_number(object, names.second, height);
  return width_ok && height_ok;
}

bool write_pairs(PyObject* object, const std::set<std::string>& keys, const NamePair (&pairs)[5], std::uint32_t width,
                 std::uint32_t height) {
  // With no known keys, pairs are never written blindly, unlike write_single, which then tries
  // every name.
  if (keys.empty()) return false;
  for (const NamePair& names : pairs) {
    if (keys.contains(names.first) && keys.contains(names.second) && write_pair(object, names, width, height)) {
      return true;
    }
  }
  return false;
}

// Timeline first, then the project, for one single name; an empty key set tries every name.
bool write_single(PyObject* timeline, const std::set<std::string>& timeline_keys, PyObject* project,
                  const std::set<std::string>& project_keys, const char* name, const std::vector<std::string>& values) {
  // The project is tried only when the timeline does not report the name or its write fails.
  if ((timeline_keys.empty() || timeline_keys.contains(name)) && write_setting_texts(timeline, name, values)) return true;
  return (project_keys.empty() || project_keys.contains(name)) && write_setting_texts(project, name, values);
}

std::vector<std::string> rate_texts(PyObject* timeline, PyObject* project) {
  std::vector<std::string> rates;
  auto setting = py::call_method(timeline, "GetSetting", {"timelineFrameRate"});
  // The project's rate is read only when the timeline call fails, not when it returns an unusable
  // value.
  if (!setting) setting = py::call_method(project, "GetSetting", {"timelineFrameRate"});
  if (!setting) return rates;
  auto rate = frame_rate_from_py(setting->get());
  // An unreadable or non-finite rate leaves no rate texts, so format names go out bare.
  if (!rate || !std::isfinite(rate->fps)) return rates;
  std::set<std::string> seen;
  const double r = rate->fps;
  push_unique_text(rates, seen, format_setting_number(r));
  // Near-NTSC rates add rounded spellings: 23.976 gives "23.976", "23.98" and "24", and 29.97
  // gives "29.97" and "30".
  if (std::fabs(r - 23.976) < 0.01) {
    push_unique_text(rates, seen, "23.98");
    push_unique_text(rates, seen, "24");
  }
  if (std::fabs(r - 29.97) < 0.01) push_unique_text(rates, seen, "30");
  if (std::fabs(r - 59.94) < 0.01) push_unique_text(rates, seen, "60");
  if (rate->drop_frame_hint) {
    // The loop appends to rates, so it walks a copy; this avoids invalid iterators and a second "
    // DF". With the hint, 29.97 ends as "29.97", "30", "29.97 DF", "30 DF".
    const std::vector<std::string> plain = rates;
    for (const std::string& text : plain) push_unique_text(rates, seen, text + " DF");
  }
  return rates;
}

std::vector<const char*> base_format_names(std::uint32_t width, std::uint32_t height) {
  const Resolution r{width, height};
  // Known sizes map to format names. Any other size, 2560x1440 included, gets its size texts in
  // monitor_format_candidates.
  if (r == Resolution{1280, 720}) return {"HD 720p", "720p"};
  if (r == Resolution{1920, 1080}) return {"HD 1080p", "1080p"};
  if (r == Resolution{2048, 1080}) return {"2K 1080p", "1080p"};
  if (r == Resolution{3840, 2160}) return {"UHD 2160p", "4K 2160p", "2160p"};
  if (r == Resolution{4096, 2160}) return {"4K 2160p", "DCI 2160p", "2160p"};
  if (r == Resolution{7680, 4320}) return {"UHD 4320p", "8K 4320p", "4320p"};
  return {};
}

}  // namespace

Resolution choose_output_resolution(const std::vector<Resolution>& configured, std::uint32_t source_width,
                                    std::uint32_t source_height) {
  // The smallest entry that covers the source in both dimensions, else the smallest entry overall.
  // With the default list, a 2000x1000 source gets 2048x1080 because 1920 is too narrow, and an
  // 8000x5000 source gets 1280x720.
  const std::vector<Resolution>& list = configured.empty() ? default_output_resolutions() : configured;
  std::optional<Resolution> fitting;
  Resolution smallest = list.front();
  for (const Resolution& r : list) {
    if (resolution_less(r, smallest)) smallest = r;
    if (r.width >= source_width && r.height >= source_height && (!fitting || resolution_less(r, *fitting))) {
      fitting = r;
    }
  }
  return fitting.value_or(smallest);
}

void monitor_format_candidates(std::uint32_t width, std::uint32_t height, const std::vector<std::string>& rates,
                               std::vector<std::string>& names, std::set<std::string>& seen) {
  std::vector<std::string> bases;
  for (const char* base : base_format_names(width, height)) bases.emplace_back(base);
  if (bases.empty()) bases = size_texts(width, height);
  // Each base is followed by its rate variants, so 1920x1080 with rates ["25"] yields "HD 1080p",
  // "HD 1080p 25", "1080p", "1080p 25". seen drops duplicates across calls.
  for (const std::string& base : bases) {
    push_unique_text(names, seen, base);
    for (const std::string& rate : rates) push_unique_text(names, seen, base + " " + rate);
  }
}

OutputSizingResult apply_output_sizing(PyObject* timeline, PyObject* project, std::uint32_t source_width,
                                       std::uint32_t source_height, const std::vector<Resolution>& configured) {
  // Keys that cannot be listed become an empty set, which disables the pair writes and lets the
  // single writes try every name.
  const std::set<std::string> timeline_keys = setting_keys(timeline).value_or(std::set<std::string>{});
  const std::set<std::string> project_keys = setting_keys(project).value_or(std::set<std::string>{});
  const Resolution output = choose_output_resolution(configured, source_width, source_height);
  // The monitor size ignores the source.
  const Resolution monitor = largest_resolution(configured);

  OutputSizingResult result;
  result.output_width = output.width;
  result.output_height = output.height;
  result.monitor_width = monitor.width;
  result.monitor_height = monitor.height;

  // The project is written only when no pair was applied on the timeline.
  result.output_applied = write_pairs(timeline, timeline_keys, kOutputPairs, output.width, output.height) ||
                          write_pairs(project, project_keys, kOutputPairs, output.width, output.height);
  if (!result.output_applied) {
    const std::vector<std::string> texts = size_texts(output.width, output.height);
    for (const char* name : kOutputSingles) {
      if (write_single(timeline, timeline_keys, project, project_keys, name, texts)) {
        result.output_applied = true;
        break;
      }
    }
  }

  result.monitor_applied = write_pairs(timeline, timeline_keys, kMonitorPairs, monitor.width, monitor.height) ||
                           write_pairs(project, project_keys, kMonitorPairs, monitor.width, monitor.height);
  if (result.monitor_applied) return result;

  // Rates are read only when the monitor pairs failed, as only format names use them.
  const std::vector<std::string> rates = rate_texts(timeline, project);
  std::vector<std::string> formats;
  std::set<std::string> seen;
  // Candidates come for the output size first, then the monitor size, then the source size. The
  // shared seen set keeps the first of any duplicates.
  monitor_format_candidates(output.width, output.height, rates, formats, seen);
  monitor_format_candidates(monitor.width, monitor.height, rates, formats, seen);
  monitor_format_candidates(source_width, source_height, rates, formats, seen);
  const std::vector<std::string> texts = size_texts(monitor.width, monitor.height);
  for (const char* name : kMonitorSingles) {
    bool is_format = equals_ignore_ascii_case(name, "videoMonitorFormat") ||
                     equals_ignore_ascii_case(name, "videoMonitoringFormat");
    // Each name is tried on the timeline, then the project, before the next name; the first
    // success ends the search.
    if (write_single(timeline, timeline_keys, project, project_keys, name, is_format ? formats : texts)) {
      result.monitor_applied = true;
      break;
    }
  }
  return result;
}

}  // namespace corvane
