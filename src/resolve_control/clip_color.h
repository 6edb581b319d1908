// Clip colours: setting one on a timeline item or media-pool clip, and the session operation
// that colours the timeline items of the selected shots of the Current EDL.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "resolve_control/record_span.h"
#include "util/result.h"

namespace corvane {

// SetClipColor, then the "Clip Color" and "ClipColor" clip properties, with the trimmed
// colour; true at the first accepted (None counts as accepted). A blank colour asks nothing.
// Needs the interpreter lock.
bool set_clip_color(PyObject* object, std::string_view color);
// On the timeline item, else on the clip it plays.
bool apply_clip_color(PyObject* timeline_item, std::string_view color);

struct ClipColorRequest {
  std::vector<std::uint64_t> selection;  // shot indices of the Current EDL
  std::vector<RecordSpan> record_spans;
  std::uint32_t fps_num = 24;
  std::uint32_t fps_den = 1;
  std::string color;  // as Resolve names clip colours
};

struct ClipColorResult {
  std::vector<std::string> notes;
  std::uint64_t applied_count = 0;
  std::uint64_t unmatched_count = 0;
  std::uint64_t failed_count = 0;

  friend bool operator==(const ClipColorResult&, const ClipColorResult&) = default;
};

Result<ClipColorResult> apply_clip_color_to_selection(const ClipColorRequest& request);

}  // namespace corvane
