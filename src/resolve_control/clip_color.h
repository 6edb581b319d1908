// Clip colours: setting one on a timeline item or media-pool clip, and the session operation
// that colours the timeline items of the selected shots of the Current EDL.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resolve_control/record_span.h"
#include "resolve_control/timeline_identity.h"
#include "util/result.h"

namespace corvane {

// How a clip-colour write ended: Resolve took it (and GetClipColor shows it), refused it
// (every attempt raised or answered false), or answered as if it took it while GetClipColor
// shows another colour.
enum class ClipColorOutcome { Applied, Refused, Unconfirmed };

// SetClipColor, then the "Clip Color" and "ClipColor" clip properties, with the trimmed
// colour. An attempt that does not raise and answers None or true counts only when
// GetClipColor then reads the colour back. A blank colour asks nothing. Needs the interpreter
// lock.
ClipColorOutcome write_clip_color(PyObject* object, std::string_view color);
// On the timeline item, else on the clip it plays.
ClipColorOutcome write_item_clip_color(PyObject* timeline_item, std::string_view color);

inline bool set_clip_color(PyObject* object, std::string_view color) {
  return write_clip_color(object, color) == ClipColorOutcome::Applied;
}
inline bool apply_clip_color(PyObject* timeline_item, std::string_view color) {
  return write_item_clip_color(timeline_item, color) == ClipColorOutcome::Applied;
}

struct ClipColorRequest {
  std::vector<std::uint64_t> selection;  // shot indices of the Current EDL
  std::vector<RecordSpan> record_spans;
  std::uint32_t fps_num = 24;
  std::uint32_t fps_den = 1;
  std::string color;  // as Resolve names clip colours
  // The timeline the shots belong to; nothing is written while Resolve shows another.
  std::optional<TimelineIdentity> working_timeline = std::nullopt;
  std::vector<std::optional<std::string>> clip_names = {};  // per event of record_spans; empty: none
};

struct ClipColorResult {
  std::vector<std::string> notes;
  std::uint64_t applied_count = 0;
  std::uint64_t unmatched_count = 0;
  std::uint64_t failed_count = 0;  // the unconfirmed writes included

  friend bool operator==(const ClipColorResult&, const ClipColorResult&) = default;
};

Result<ClipColorResult> apply_clip_color_to_selection(const ClipColorRequest& request);

}  // namespace corvane
