/*
 * Conforms a timeline's frame rate, resolution and SDI link mode through Resolve's SetSetting.
 * Each writer first switches the timeline onto its own settings, then tries candidate values in a
 * fixed order until Resolve accepts one, writing to the timeline before the project. Acceptance
 * means a call that did not raise and gave a truthy answer. Resolution is the exception: both of
 * its writes ignore the answer, and success is judged by reading the two dimensions back. Key sets
 * from setting_keys decide which names are worth writing, and an unreadable set counts as empty.
 */
#include "resolve_control/timeline_format.h"

#include <optional>
#include <set>

#include "resolve_control/convert.h"
#include "resolve_control/logic.h"

namespace corvane {

namespace {

// Callers read an empty set differently: apply_sdi_link_mode then tries every name, while the
// drop-frame flag in set_timeline_frame_rate writes none.
std::set<std::string> keys_or_empty(PyObject* object) { return setting_keys(object).value_or(std::set<std::string>{}); }

// Both dimensions must match. The timeline and project are passed together to the fallback reader,
// so one check serves after either write.
bool resolution_reads_back(PyObject* timeline, PyObject* project, std::uint32_t width, std::uint32_t height) {
  auto w = get_setting_u32_fallback(timeline, project, "timelineResolutionWidth");
  auto h = get_setting_u32_fallback(timeline, project, "timelineResolutionHeight");
  return w == width && h == height;
}

// Both answers are dropped on purpose; set_timeline_resolution trusts only the read-back.
void write_resolution(PyObject* object, std::uint32_t width, std::uint32_t height) {
  (void)py::call_method(object, "SetSetting", {"timelineResolutionWidth", std::to_string(width)});
  (void)py::call_method(object, "SetSetting", {"timelineResolutionHeight", std::to_string(height)});
}

// Eight spellings as text, then two integers, tried in that order by write_sdi_link_values.
struct SdiValues {
  const char* texts[8];
  int numbers[2];
};

// Single and any value that is neither Dual nor Quad fall through to the single table.
const SdiValues& sdi_values(SdiLinkMode mode) {
  static const SdiValues single{{"single", "Single", "single_link", "Single_Link", "single link", "Single link", "1", "0"},
                                {0, 1}};
  static const SdiValues dual{{"dual", "Dual", "dual_link", "Dual_Link", "dual link", "Dual link", "2", "1"}, {1, 2}};
  static const SdiValues quad{{"quad", "Quad", "quad_link", "Quad_Link", "quad link", "Quad link", "4", "2"}, {2, 3}};
  switch (mode) {
    case SdiLinkMode::Dual:
      return dual;
    case SdiLinkMode::Quad:
      return quad;
    case SdiLinkMode::Single:
      break;
  }
  return single;
}

}  // namespace

// apply_sdi_link_mode tries these names in this order, and the first one that accepts the mode
// ends the search.
const std::vector<std::string>& sdi_link_setting_keys() {
  static const std::vector<std::string> keys = {
      "videoMonitorSDILink",     "videoMonitorSDIConfig",   "videoMonitorSDIConfiguration",
      "videoMonitorSDIOutput",   "videoMonitorSDIOutputLink", "videoMonitorOutputLink",
      "videoMonitorLinkMode",    "videoMonitorLinkConfiguration", "videoDataOutputLink",
      "monitorLinkMode"};
  return keys;
}

// A raised exception is treated the same as a falsy answer: not accepted.
bool setting_accepted(PyObject* object, std::string_view name, const py::Arg& value) {
  auto result = py::call_method(object, "SetSetting", {py::Arg(name), value});
  return result && call_result_truthy(result->get());
}

// An empty list writes nothing and returns false.
bool write_setting_texts(PyObject* object, std::string_view name, const std::vector<std::string>& values) {
  for (const std::string& value : values) {
    if (setting_accepted(object, name, value)) return true;
  }
  return false;
}

// Each switch is sent both as text and as an integer. Every answer is discarded, so callers cannot
// tell from this call whether the switch took.
void use_custom_timeline_settings(PyObject* timeline) {
  (void)py::call_method(timeline, "SetSetting", {"useProjectSettings", "0"});
  (void)py::call_method(timeline, "SetSetting", {"useProjectSettings", 0});
  (void)py::call_method(timeline, "SetSetting", {"useCustomSettings", "1"});
  (void)py::call_method(timeline, "SetSetting", {"useCustomSettings", 1});
}

Result<void> set_timeline_frame_rate(PyObject* timeline, PyObject* project, std::uint32_t num,
                                     std::uint32_t den, bool drop_frame) {
  // This guard also keeps the division below from dividing by zero.
  if (num == 0 || den == 0) return Error("Invalid frame rate: " + std::to_string(num) + "/" + std::to_string(den));
  // The ratio is used as a decimal, e.g. 24000/1001 is about 23.976. With drop frame, "<rate> DF"
  // is tried before the plain rate.
  std::string text = format_setting_number(static_cast<double>(num) / den);
  std::vector<std::string> candidates;
  if (drop_frame) candidates.push_back(text + " DF");
  candidates.push_back(text);

  use_custom_timeline_settings(timeline);
  // The project is written only when the timeline refuses every candidate.
  bool rate_set = write_setting_texts(timeline, "timelineFrameRate", candidates) ||
                  write_setting_texts(project, "timelineFrameRate", candidates);

  const std::set<std::string> timeline_keys = keys_or_empty(timeline);
  const std::set<std::string> project_keys = keys_or_empty(project);
  // The drop-frame flag is written only under names present in a key set. The timeline's two names
  // come first, then the project's, and the loop stops writing after the first accepted flag.
  bool flag_set = false;
  for (const auto& [object, keys] : {std::pair{timeline, &timeline_keys}, std::pair{project, &project_keys}}) {
    for (const char* name : {"timelineDropFrameTimecode", "useDropFrameTimecode"}) {
      if (!flag_set && keys->contains(name)) flag_set = set_setting_bool(object, name, drop_frame);
    }
  }

  // Only the rate decides the result; a drop-frame flag that nothing accepted does not fail the
  // call.
  if (!rate_set) return Error("SetSetting returned false");
  return {};
}

Result<void> set_timeline_resolution(PyObject* timeline, PyObject* project, std::uint32_t width,
                                     std::uint32_t height) {
  if (width == 0 || height == 0) {
    return Error("Invalid resolution: " + std::to_string(width) + "x" + std::to_string(height));
  }
  use_custom_timeline_settings(timeline);
  write_resolution(timeline, width, height);
  // The project is written only when the timeline's own write does not read back.
  if (resolution_reads_back(timeline, project, width, height)) return {};
  write_resolution(project, width, height);
  if (resolution_reads_back(timeline, project, width, height)) return {};
  return Error("SetSetting returned false");
}

// All texts are tried before any number. For Dual that means "dual" through "1", then 1, then 2.
bool write_sdi_link_values(PyObject* object, std::string_view name, SdiLinkMode mode) {
  const SdiValues& values = sdi_values(mode);
  for (const char* text : values.texts) {
    if (setting_accepted(object, name, text)) return true;
  }
  for (int number : values.numbers) {
    if (setting_accepted(object, name, number)) return true;
  }
  return false;
}

bool apply_sdi_link_mode(PyObject* timeline, PyObject* project, SdiLinkMode mode) {
  const std::set<std::string> timeline_keys = keys_or_empty(timeline);
  const std::set<std::string> project_keys = keys_or_empty(project);
  // For each name in order, the timeline is tried before the project. An empty key set means the
  // keys are unknown, so the write is attempted anyway.
  for (const std::string& name : sdi_link_setting_keys()) {
    if ((timeline_keys.empty() || timeline_keys.contains(name)) && write_sdi_link_values(timeline, name, mode)) {
      return true;
    }
    if ((project_keys.empty() || project_keys.contains(name)) && write_sdi_link_values(project, name, mode)) {
      return true;
    }
  }
  return false;
}

}  // namespace corvane
