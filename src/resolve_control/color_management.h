// Copying the display-rendering-transform keys and the colour-management keys of one Resolve
// object onto another, under the key spellings the target reports. Needs the interpreter lock.
#pragma once

#include <Python.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "util/result.h"

namespace corvane {

struct ColorManagementApplyResult {
  std::uint64_t applied_count = 0;
  std::uint64_t drt_applied_count = 0;
  bool drt_attempted = false;
};

// "inputDRT", "outputDRT" or one of the inherited colour-management keys, ASCII case ignored.
bool is_color_management_key(std::string_view name);

// SetSetting(key, value) under the target's own spelling of the key (any spelling when the key
// set is empty); false without a call when the set holds no such key.
bool set_setting_matched_key(PyObject* target, const std::set<std::string>& keys, std::string_view key,
                             std::string_view value);
// The value under the key, ASCII case ignored, in the first map, else in the second.
std::optional<std::string> find_setting_value(std::string_view key, const std::map<std::string, std::string>& first,
                                              const std::map<std::string, std::string>& second);

// Errors: "GetSetting failed: {}", "GetSetting did not return dict" (nothing written).
Result<ColorManagementApplyResult> apply_color_management_settings(PyObject* source, PyObject* target,
                                                                   const std::set<std::string>& target_keys,
                                                                   const std::map<std::string, std::string>& fallback);

}  // namespace corvane
