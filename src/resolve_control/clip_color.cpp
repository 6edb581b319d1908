/*
 * Sets a clip colour through Resolve's Python objects and checks that it took. write_clip_color
 * tries SetClipColor, then two clip-property keys, and an attempt wins only when GetClipColor
 * reads the colour back. write_item_clip_color falls back from the timeline item to its media-pool
 * clip. apply_clip_color_to_selection runs inside a Resolve session, matches the requested shots
 * to video-track items and counts applied, unmatched and failed writes, with unconfirmed writes
 * counted as failed and also noted apart.
 */
#include "resolve_control/clip_color.h"

#include "resolve_control/convert.h"
#include "resolve_control/logic.h"
#include "resolve_control/session.h"
#include "resolve_control/shot_items.h"
#include "resolve_control/timelines.h"
#include "util/text.h"

namespace corvane {

namespace {

// A call that raised is never accepted. An answer of None counts as accepted, as does any truthy
// answer, so a false answer is a refusal.
bool accepted(const Result<py::Ref>& result) {
  return result && (result->is_none() || call_result_truthy(result->get()));
}

// Compares the trimmed GetClipColor text with the colour, ignoring ASCII case. A failed call or an
// answer that is not text gives false.
bool reads_back(PyObject* object, std::string_view color) {
  auto now = py::call_method(object, "GetClipColor");
  if (!now) return false;
  auto text = py::text_of(now->get());
  return text && equals_ignore_ascii_case(trim(*text), color);
}

}  // namespace

ClipColorOutcome write_clip_color(PyObject* object, std::string_view color) {
  const std::string trimmed(trim(color));
  if (trimmed.empty()) return ClipColorOutcome::Refused;
  bool answered = false;
  // `answered` records that some attempt was accepted but read back another colour. That turns the
  // final Refused into Unconfirmed.
  auto attempt = [&](Result<py::Ref> result) {
    if (!accepted(result)) return false;
    if (reads_back(object, trimmed)) return true;
    answered = true;
    return false;
  };
  if (attempt(py::call_method(object, "SetClipColor", {trimmed}))) return ClipColorOutcome::Applied;
  for (const char* key : {"Clip Color", "ClipColor"}) {
    if (attempt(py::call_method(object, "SetClipProperty", {key, trimmed}))) return ClipColorOutcome::Applied;
  }
  return answered ? ClipColorOutcome::Unconfirmed : ClipColorOutcome::Refused;
}

ClipColorOutcome write_item_clip_color(PyObject* timeline_item, std::string_view color) {
  const ClipColorOutcome on_item = write_clip_color(timeline_item, color);
  if (on_item == ClipColorOutcome::Applied) return on_item;
  auto clip = py::call_method(timeline_item, "GetMediaPoolItem");
  // A failed GetMediaPoolItem, or an answer of None, leaves the item's own outcome standing.
  if (!clip || clip->is_none()) return on_item;
  const ClipColorOutcome on_clip = write_clip_color(clip->get(), color);
  // A refused write on the clip keeps the item's outcome, so an Unconfirmed answer from the item
  // is not lowered to Refused.
  if (on_clip == ClipColorOutcome::Refused) return on_item;
  return on_clip;
}

Result<ClipColorResult> apply_clip_color_to_selection(const ClipColorRequest& request) {
  return with_resolve_session(TimelineRefresh::No, [&request](ResolveSession& session) -> Result<ClipColorResult> {
    // The working-timeline check comes before any item is listed, so nothing is written while
    // Resolve shows another timeline.
    if (auto shown = expect_working_timeline(session, request.working_timeline); !shown) return shown.error();
    auto items = list_video_track_items(session.timeline.get());
    if (!items) return items.error();
    if (items->empty()) return Error("No video items found");
    if (request.selection.empty()) return Error("No selected clips");
    EventItemMatches matched = match_spans_to_items(session.timeline.get(), session.project.get(), request.record_spans,
                                                    *items, request.fps_num, request.fps_den, request.clip_names);

    ClipColorResult result;
    std::uint64_t unconfirmed = 0;
    for (std::uint64_t shot : request.selection) {
      // A shot with no matched item position counts as unmatched and is skipped without any write.
      const std::optional<std::size_t> position = shot_item_position(shot, matched, items->size());
      if (!position) {
        ++result.unmatched_count;
        continue;
      }
      switch (write_item_clip_color((*items)[*position].item.get(), request.color)) {
        case ClipColorOutcome::Applied: ++result.applied_count; break;
        // Unconfirmed falls through, so it is also counted in failed_count, as ClipColorResult
        // states.
        case ClipColorOutcome::Unconfirmed: ++unconfirmed; [[fallthrough]];
        case ClipColorOutcome::Refused: ++result.failed_count; break;
      }
    }
    if (result.failed_count > 0) {
      result.notes.push_back("Clip color apply failed for " + std::to_string(result.failed_count) + " clip(s)");
    }
    if (unconfirmed > 0) {
      result.notes.push_back("Clip color not confirmed for " + std::to_string(unconfirmed) +
                             " clip(s): Resolve answered, but GetClipColor shows another colour");
    }
    return result;
  });
}

}  // namespace corvane
