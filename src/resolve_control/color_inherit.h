// Giving a timeline the colour settings of its project: own settings, the project's colour
// settings, then by the project's workflow the DRT keys (RCMv2) or the ACES output transform
// and the project IDT written into the clip of the timeline's first video item (ACES).
#pragma once

#include <Python.h>

#include <cstdint>
#include <string_view>

#include "resolve_control/timeline_identity.h"
#include "util/core_types.h"
#include "util/result.h"

namespace corvane {

struct ColorInheritResult {
  std::uint64_t settings_applied = 0;
  std::uint64_t odt_applied = 0;
  std::uint64_t idt_items_updated = 0;
  std::uint64_t extra_timeline_clips_skipped = 0;
  std::uint64_t drt_keys_applied = 0;
  ColorWorkflow workflow = ColorWorkflow::Other;
  bool is_aces = false;
  bool odt_found = false;
  bool idt_found = false;
  bool drt_found = false;
  TimelineIdentity timeline = {};  // the timeline given the settings, as Resolve names it

  friend bool operator==(const ColorInheritResult&, const ColorInheritResult&) = default;
};

// Needs the interpreter lock. Errors: "GetSetting failed: {}", "GetSetting did not return
// dict", "Timeline GetSetting failed: {}", "Timeline GetSetting did not return dict",
// "SetCurrentTimeline failed: {}" and those of the colour-management writer.
Result<ColorInheritResult> copy_project_color_settings(PyObject* project, PyObject* timeline);

// The session operation: the timeline, found by find_timeline_by_identity (timelines.h), gets
// its project's colour settings. Errors: the finder's and those of copy_project_color_settings.
Result<ColorInheritResult> inherit_color_settings_in_session(const TimelineIdentity& timeline);

}  // namespace corvane
