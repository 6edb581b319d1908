/*
 * Tells a project's colour workflow from loosely named settings and ranks setting names as
 * input-transform or output-transform names. detect_color_workflow asks the timeline, then the
 * project, through live GetSetting calls for the colour-science keys. It then falls back to the
 * settings map that read_project_color_settings builds, and finally to heuristics on the DRT,
 * auto-manage and ACES-named entries. classify_transform_key ranks names from 0 (surest) to 3.
 * best_setting_entry and set_project_aces_odt use those ranks to choose which key to read or
 * write.
 */
#include "resolve_control/color_science.h"

#include <algorithm>

#include "resolve_control/convert.h"
#include "resolve_control/logic.h"
#include "resolve_control/py.h"
#include "util/text.h"

namespace corvane {

namespace {

bool contains(std::string_view text, std::string_view phrase) { return text.find(phrase) != std::string_view::npos; }

bool contains_any(std::string_view text, std::initializer_list<std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view p) { return contains(text, p); });
}

// A DRT value that names a transform: not blank and not "none".
bool drt_value_counts(std::string_view value) {
  std::string_view t = trim(value);
  return !t.empty() && !equals_ignore_ascii_case(t, "none");
}

std::string map_value(const ColorSettingsMap& settings, const std::string& name) {
  auto found = settings.find(name);
  return found == settings.end() ? std::string() : found->second;
}

}  // namespace

// detect_color_workflow tries these keys in this order and stops at the first one whose value
// classifies.
const std::vector<std::string>& color_science_setting_keys() {
  static const std::vector<std::string> keys = {"colorScienceMode",    "colorScience",
                                                "timelineColorScience", "colorManagementMode",
                                                "colorManagedWorkflowMode", "colorManagedMode"};
  return keys;
}

const std::vector<std::string>& aces_odt_setting_keys() {
  static const std::vector<std::string> keys = {"colorAcesODT", "colorAcesOutputTransform", "acesODT",
                                                "acesOutputTransform", "outputDeviceTransform",
                                                "deviceOutputTransform"};
  return keys;
}

const std::vector<std::string>& drt_setting_keys() {
  static const std::vector<std::string> keys = {"inputDRT", "outputDRT"};
  return keys;
}

const std::vector<std::string>& inherited_color_setting_keys() {
  static const std::vector<std::string> keys = {
      "isAutoColorManage",        "rcmPresetMode",           "useCATransform",
      "useColorSpaceAwareGradingTools", "useInverseDRT",     "inputDRTSatRolloffStart",
      "inputDRTSatRolloffLimit",  "outputDRTSatRolloffStart", "outputDRTSatRolloffLimit",
      "timelineWorkingLuminance", "timelineWorkingLuminanceMode", "use203NitsReference",
      "imageResizingGamma",       "separateColorSpaceAndGamma"};
  return keys;
}

// The name is matched by substring in lower case, so "imageResizingGamma" matches on "gamma" and
// "useCATransform" matches on "transform".
bool is_color_setting_key(std::string_view name) {
  std::string lower = to_ascii_lower(name);
  return contains_any(lower, {"color", "colour", "gamma", "aces", "drt", "gamut", "ocio", "transform", "odt"});
}

std::string normalize_setting_value(std::string_view, std::string_view value) { return std::string(trim(value)); }

Result<ColorSettingsMap> read_project_color_settings(PyObject* project) {
  auto all = py::call_method(project, "GetSetting");
  if (!all) return Error("GetSetting failed: " + all.error().full());
  if (!py::is_dict(all->get())) return Error("GetSetting did not return dict");
  ColorSettingsMap settings;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t pos = 0;
  while (PyDict_Next(all->get(), &pos, &key, &value)) {
    auto name = py::text_of(key);
    if (!name || !is_color_setting_key(*name)) continue;
    auto text = py_to_string_lenient(value);
    // Unlike apply_color_management_settings, blank values are kept here as empty strings after
    // trimming.
    if (!text) continue;
    settings[*name] = normalize_setting_value(*name, *text);
  }
  return settings;
}

ColorWorkflow classify_color_science_value(std::string_view value) {
  // Three forms of the value are used: l is the trimmed value in lower case, c is l with its name
  // separators stripped, and the ACES test uses the raw value in lower case.
  std::string l = to_ascii_lower(trim(value));
  std::string c = strip_name_separators(l);
  if (contains(c, "davinciyrgbcolormanagedv2")) return ColorWorkflow::Rcmv2;
  // This catches the two words in other layouts, but it accepts a "2" anywhere in the stripped
  // text.
  if (contains(c, "davinciyrgb") && contains(c, "colormanaged") && contains(c, "2")) return ColorWorkflow::Rcmv2;
  if (contains(l, "rcmv2")) return ColorWorkflow::Rcmv2;
  // ACES is tested only after every Rcmv2 test, so a value holding both "aces" and "rcmv2"
  // classifies as Rcmv2.
  if (contains(to_ascii_lower(value), "aces")) return ColorWorkflow::Aces;
  return ColorWorkflow::Unknown;
}

ColorWorkflow detect_color_workflow(PyObject* timeline, PyObject* project, const ColorSettingsMap& settings) {
  for (const std::string& name : color_science_setting_keys()) {
    auto value = get_setting_string(timeline, name);
    // The project is asked only when the timeline call yields no text. A timeline value that
    // classifies as Unknown is not retried on the project for the same key.
    if (!value) value = get_setting_string(project, name);
    if (!value) continue;
    if (ColorWorkflow w = classify_color_science_value(*value); w != ColorWorkflow::Unknown) return w;
  }
  for (const std::string& name : color_science_setting_keys()) {
    auto found = settings.find(name);
    if (found == settings.end()) continue;
    if (ColorWorkflow w = classify_color_science_value(found->second); w != ColorWorkflow::Unknown) return w;
  }

  bool input_counts = drt_value_counts(map_value(settings, "inputDRT"));
  bool output_counts = drt_value_counts(map_value(settings, "outputDRT"));
  bool auto_manage = parse_setting_bool(map_value(settings, "isAutoColorManage"));
  // This test ignores case, but map_value looks keys up exactly. With only "InputDRT" present,
  // input_counts stays false, and Rcmv2 then needs isAutoColorManage or an exact "outputDRT" value
  // to be set.
  bool has_drt_name = std::any_of(settings.begin(), settings.end(), [](const auto& entry) {
    return equals_ignore_ascii_case(entry.first, "inputDRT") || equals_ignore_ascii_case(entry.first, "outputDRT");
  });
  if ((input_counts || output_counts || auto_manage) && has_drt_name) return ColorWorkflow::Rcmv2;

  // Any ACES-named setting with a value other than blank or "none" marks the workflow as ACES;
  // otherwise the result is Other, so Unknown is never returned.
  for (const auto& [name, value] : settings) {
    if (contains(to_ascii_lower(name), "aces") && drt_value_counts(value)) return ColorWorkflow::Aces;
  }
  return ColorWorkflow::Other;
}

std::optional<std::uint32_t> classify_transform_key(TransformKind kind, std::string_view name) {
  std::string normalised = to_ascii_lower(name);
  // Underscores become spaces, so "input_transform" reads as "input transform" and ranks 3 as an
  // input name.
  std::replace(normalised.begin(), normalised.end(), '_', ' ');
  const std::string t(trim(normalised));
  const std::string c = strip_spaces_and_dashes(normalised);
  // A phrase matches either spaced in t or unspaced in c, so camel-case names such as
  // "acesoutputtransform" still match "aces output transform" and rank 0.
  auto t_or_c = [&](std::string_view phrase) {
    return contains(t, phrase) || contains(c, strip_spaces_and_dashes(phrase));
  };
  const bool color_space = contains(t, "color space") || contains(t, "colour space") || contains(c, "colorspace") ||
                           contains(c, "colourspace");

  if (kind == TransformKind::Input) {
    // Input names that mention output, display, timeline, colour space or LUT are rejected before
    // any rank is given.
    if (contains_any(t, {"output", "display", "timeline"})) return std::nullopt;
    if (color_space || contains(t, "lut")) return std::nullopt;
    if (t_or_c("coloracesidt") || contains_loosely(t, c, "aces input transform") ||
        contains_loosely(t, c, "input device transform") || contains_loosely(t, c, "device input transform")) {
      return 0;
    }
    if (contains(c, "idt")) return 1;
    if (contains(t, "aces") && contains(t, "input") && t_or_c("transform")) return 2;
    if (contains(t, "input") && t_or_c("transform")) return 3;
    return std::nullopt;
  }

  if (color_space) return std::nullopt;
  // A name mentioning input is an output name only when it also mentions output or display, or
  // holds "odt". For example, "colorAcesODT" passes and ranks 1 through the "odt" test.
  if (contains(t, "input") && !contains(t, "output") && !contains(t, "display") && !contains(c, "odt")) {
    return std::nullopt;
  }
  if (t_or_c("aces output transform") || t_or_c("output device transform") || t_or_c("device output transform")) {
    return 0;
  }
  if (contains(c, "odt")) return 1;
  if (contains(t, "aces") && (contains(t, "output") || contains(t, "display")) && t_or_c("transform")) return 2;
  if ((contains(t, "output") || contains(t, "display")) && t_or_c("transform")) return 3;
  return std::nullopt;
}

std::optional<std::uint32_t> is_input_transform_key(std::string_view name) {
  return classify_transform_key(TransformKind::Input, name);
}
std::optional<std::uint32_t> is_output_transform_key(std::string_view name) {
  return classify_transform_key(TransformKind::Output, name);
}

std::optional<std::pair<std::string, std::string>> best_setting_entry(const ColorSettingsMap& settings,
                                                                      const TransformClassifier& classifier) {
  std::optional<std::pair<std::string, std::string>> best;
  std::uint32_t best_rank = 0;
  for (const auto& [name, value] : settings) {
    if (trim(value).empty()) continue;
    auto rank = classifier(name);
    if (!rank) continue;
    // The strict comparison keeps the first of equal ranks in map order, and a later entry
    // replaces it only with a surer rank.
    if (!best || *rank < best_rank) {
      best = std::pair(name, value);
      best_rank = *rank;
    }
  }
  return best;
}

bool set_project_aces_odt(PyObject* target, const std::set<std::string>& keys, std::string_view odt) {
  const std::string v(trim(odt));
  if (v.empty()) return false;
  std::vector<std::string> candidates = order_setting_key_candidates(keys, aces_odt_setting_keys());

  std::optional<std::string> reported;
  std::uint32_t reported_rank = 0;
  // The surest output-transform name among the target's own keys is chosen, the first of equal
  // ranks in set order.
  for (const std::string& name : keys) {
    auto rank = is_output_transform_key(name);
    if (rank && (!reported || *rank < reported_rank)) {
      reported = name;
      reported_rank = *rank;
    }
  }
  if (reported) {
    // That name is moved to the front of the candidates and any other copy is removed, so no key
    // is tried twice.
    candidates.erase(std::remove(candidates.begin(), candidates.end(), *reported), candidates.end());
    candidates.insert(candidates.begin(), *reported);
  }

  for (const std::string& name : candidates) {
    auto result = py::call_method(target, "SetSetting", {name, v});
    // A call that raises or answers falsy moves on to the next name; the first accepted write ends
    // the loop.
    if (result && call_result_truthy(result->get())) return true;
  }
  return false;
}

}  // namespace corvane
