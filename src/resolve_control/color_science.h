// How a Resolve project manages colour (ACES, DaVinci YRGB Color Managed v2, or other), told
// from loosely named settings; the classifier that tells input-transform names from output-
// transform names and ranks them; the project's colour settings; and the ACES output
// transform writer. Functions taking Python objects need the interpreter lock.
#pragma once

#include <Python.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/core_types.h"
#include "util/result.h"

namespace corvane {

// Setting name to value text.
using ColorSettingsMap = std::map<std::string, std::string>;

const std::vector<std::string>& color_science_setting_keys();
const std::vector<std::string>& aces_odt_setting_keys();
const std::vector<std::string>& drt_setting_keys();
const std::vector<std::string>& inherited_color_setting_keys();

bool is_color_setting_key(std::string_view name);
// The value trimmed; the name plays no part.
std::string normalize_setting_value(std::string_view name, std::string_view value);

// Every project setting whose name is a colour-setting name and whose value reads as text.
// Fails with "GetSetting failed: {}" or "GetSetting did not return dict".
Result<ColorSettingsMap> read_project_color_settings(PyObject* project);

ColorWorkflow classify_color_science_value(std::string_view value);
// Aces, Rcmv2 or Other, never Unknown.
ColorWorkflow detect_color_workflow(PyObject* timeline, PyObject* project, const ColorSettingsMap& settings);

enum class TransformKind { Input, Output };
// 0 is the surest rank, 3 the weakest; none when the name names no transform of the kind.
std::optional<std::uint32_t> classify_transform_key(TransformKind kind, std::string_view name);
std::optional<std::uint32_t> is_input_transform_key(std::string_view name);
std::optional<std::uint32_t> is_output_transform_key(std::string_view name);

using TransformClassifier = std::function<std::optional<std::uint32_t>(std::string_view)>;
// The best-ranked entry with a non-blank value; the first of equal ranks in map order.
std::optional<std::pair<std::string, std::string>> best_setting_entry(const ColorSettingsMap& settings,
                                                                      const TransformClassifier& classifier);

// Writes the trimmed ODT under the first name the target accepts: its own best-ranked output
// name, then the ODT names it reports, then the others.
bool set_project_aces_odt(PyObject* target, const std::set<std::string>& keys, std::string_view odt);

}  // namespace corvane
