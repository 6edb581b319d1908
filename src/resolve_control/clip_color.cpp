#include "resolve_control/clip_color.h"

#include "resolve_control/convert.h"
#include "resolve_control/logic.h"
#include "resolve_control/session.h"
#include "resolve_control/shot_items.h"
#include "util/text.h"

namespace corvane {

namespace {

bool accepted(const Result<py::Ref>& result) {
  return result && (result->is_none() || call_result_truthy(result->get()));
}

}  // namespace

bool set_clip_color(PyObject* object, std::string_view color) {
  const std::string trimmed(trim(color));
  if (trimmed.empty()) return false;
  if (accepted(py::call_method(object, "SetClipColor", {trimmed}))) return true;
  for (const char* key : {"Clip Color", "ClipColor"}) {
    if (accepted(py::call_method(object, "SetClipProperty", {key, trimmed}))) return true;
  }
  return false;
}

bool apply_clip_color(PyObject* timeline_item, std::string_view color) {
  if (set_clip_color(timeline_item, color)) return true;
  auto clip = py::call_method(timeline_item, "GetMediaPoolItem");
  if (!clip || clip->is_none()) return false;
  return set_clip_color(clip->get(), color);
}

Result<ClipColorResult> apply_clip_color_to_selection(const ClipColorRequest& request) {
  return with_resolve_session(TimelineRefresh::No, [&request](ResolveSession& session) -> Result<ClipColorResult> {
    refresh_timeline(session);
    auto items = list_video_track_items(session.timeline.get());
    if (!items) return items.error();
    if (items->empty()) return Error("No video items found");
    if (request.selection.empty()) return Error("No selected clips");
    EventItemMatches matched = match_spans_to_items(request.record_spans, *items, request.fps_num, request.fps_den);

    ClipColorResult result;
    for (std::uint64_t shot : request.selection) {
      const std::uint64_t position = shot_item_position(shot, request.record_spans.size(), items->size(), matched);
      if (position >= items->size()) {
        ++result.unmatched_count;
      } else if (apply_clip_color((*items)[static_cast<std::size_t>(position)].item.get(), request.color)) {
        ++result.applied_count;
      } else {
        ++result.failed_count;
      }
    }
    if (result.failed_count > 0) {
      result.notes.push_back("Clip color apply failed for " + std::to_string(result.failed_count) + " clip(s)");
    }
    return result;
  });
}

}  // namespace corvane
