/*
 * Swaps the input transform of the selected shots' clips, and replays recorded swaps for undo and
 * redo; each runs in a session that first checks Resolve shows the working timeline. A swap
 * matches the request's events to video-track items. For each selected shot it gets the media pool
 * clip and skips a clip already carrying the wanted IDT. It then calls swap_item_idt with a
 * variant cache shared across the run, and each success yields a record of the timeline, the item
 * and the clip before and after. Replaying finds each record's item by uid, falling back to its
 * replacement, and swaps its take to the record's previous or new clip.
 */
#include "resolve_control/idt_switch.h"

#include "resolve_control/clip_props.h"
#include "resolve_control/idt_variants.h"
#include "resolve_control/logic.h"
#include "resolve_control/session.h"
#include "resolve_control/shot_items.h"
#include "resolve_control/timelines.h"
#include "util/text.h"

namespace corvane {

namespace {

// Wraps a raising GetMediaPool in an error that names the call.
Result<py::Ref> project_media_pool(PyObject* project) {
  auto pool = py::call_method(project, "GetMediaPool");
  if (!pool) return Error("GetMediaPool failed: " + pool.error().full());
  return pool;
}

// Absent when GetMediaPoolItem raises or returns None.
std::optional<std::string> media_pool_item_uid(PyObject* timeline_item) {
  auto clip = py::call_method(timeline_item, "GetMediaPoolItem");
  if (!clip || clip->is_none()) return std::nullopt;
  return item_unique_id(clip->get());
}

enum class WantedIdt { Explicit, InverseRec709 };

Result<IdtSwapResult> swap_selected_idt(const IdtSwapRequest& request, WantedIdt kind) {
  // The inverse Rec709 request ignores request.idt and uses the fixed kInverseRec709Idt text.
  const std::string idt = kind == WantedIdt::Explicit ? request.idt : std::string(kInverseRec709Idt);
  return with_resolve_session(TimelineRefresh::No, [&](ResolveSession& session) -> Result<IdtSwapResult> {
    if (auto shown = expect_working_timeline(session, request.working_timeline); !shown) return shown.error();
    auto pool = project_media_pool(session.project.get());
    if (!pool) return pool.error();
    PyObject* timeline = session.timeline.get();
    auto items = list_video_track_items(timeline);
    if (!items) return items.error();
    // An empty video track is reported before an empty selection, so a request failing both gets
    // the first message.
    if (items->empty()) return Error("No video items found");
    if (request.selected_shots.empty()) return Error("No selected clips");
    // Events are matched to items once for the whole selection, with clip names helping to pair
    // them.
    EventItemMatches matched = match_spans_to_items(timeline, session.project.get(), request.record_spans, *items,
                                                    request.fps_num, request.fps_den, request.clip_names);

    IdtVariantCache cache;
    // The timeline's name and uid are read once and copied into every record.
    const std::optional<std::string> timeline_name = call_method_nonblank_text(timeline, "GetName");
    const std::optional<std::string> timeline_uid = item_unique_id(timeline);

    IdtSwapResult result;
    std::uint64_t failed = 0;
    std::string first_failure;
    for (std::uint64_t shot : request.selected_shots) {
      // A shot with no matched item, or one whose item has no media pool clip, is counted and
      // skipped without a record.
      const std::optional<std::size_t> position = shot_item_position(shot, matched, items->size());
      if (!position) {
        ++result.no_timeline_item;
        continue;
      }
      PyObject* item = (*items)[*position].item.get();
      auto clip = py::call_method(item, "GetMediaPoolItem");
      if (!clip || clip->is_none()) {
        ++result.no_media_pool_item;
        continue;
      }
      IdtSwitchRecord record;
      record.new_idt_value = idt;
      record.timeline_name = timeline_name;
      record.timeline_unique_id = timeline_uid;
      record.timeline_item_unique_id = item_unique_id(item);
      record.previous_media_pool_unique_id = item_unique_id(clip->get());
      std::optional<std::string> preferred_name;
      // When the clip's current IDT property is found, its key goes into the record and is passed
      // to the swap as the preferred key; a blank value is left absent.
      if (auto property = find_idt_clip_property(clip->get())) {
        preferred_name = property->key;
        record.previous_idt_key = property->key;
        if (!is_blank(property->value)) record.previous_idt_value = property->value;
      }
      record.event_index = shot;

      // A clip already carrying the wanted IDT counts as already set and gets no record, so undo
      // and redo leave it alone.
      if (item_has_idt(clip->get(), idt)) {
        ++result.already_set;
        continue;
      }
      auto swapped =
          swap_item_idt(session.resolve.get(), pool->get(), timeline, item, clip->get(), idt, preferred_name, cache);
      if (!swapped) {
        // The status shows this one: it names the clip, as the count alone does not.
        if (failed++ == 0) {
          const std::string name =
              call_method_nonblank_text(item, "GetName").value_or("Clip " + std::to_string(shot + 1));
          first_failure = "Shot #" + std::to_string(shot + 1) + " '" + name + "': " + swapped.error().full();
        }
        // Every failure is logged, but only the first keeps its text; the failure count reaches
        // the result only through the summary message.
        idt_log(kind == WantedIdt::Explicit ? "Explicit IDT swap failed (" + idt + "): " + swapped.error().full()
                                            : std::string(kInverseRec709Idt) +
                                                  " IDT swap failed: " + swapped.error().full());
        continue;
      }
      // The swap may have replaced the item: the record names the item the timeline now has.
      record.timeline_item_unique_id = item_unique_id(swapped->get());
      // The matched slot now holds the new item, so a later shot matched to the same position
      // works on the item the timeline now has.
      record.new_media_pool_unique_id = media_pool_item_uid(swapped->get());
      (*items)[*position].item = std::move(swapped).value();
      result.records.push_back(std::move(record));
      ++result.applied;
    }
    // The failure first, with its first reason: the status shows only the first message.
    if (failed > 0) {
      result.messages.push_back("Failed duplicate/apply/swap pipeline for " + std::to_string(failed) +
                                " clip(s): " + first_failure);
    }
    // Shots without a media pool clip are reported by count, after the failure summary.
    if (result.no_media_pool_item > 0) {
      result.messages.push_back("No clip IDT property detected for " + std::to_string(result.no_media_pool_item) +
                                " clip(s)");
    }
    return result;
  });
}

}  // namespace

// Each record is checked and applied on its own, and a problem with one adds a message and moves
// on. The batch fails only when the working timeline check or the media pool lookup fails.
Result<IdtSwitchApplyResult> apply_idt_switch_batch(const std::vector<IdtSwitchRecord>& records, bool redo_batch,
                                                    const std::optional<TimelineIdentity>& working_timeline) {
  return with_resolve_session(TimelineRefresh::No, [&](ResolveSession& session) -> Result<IdtSwitchApplyResult> {
    if (auto shown = expect_working_timeline(session, working_timeline); !shown) return shown.error();
    auto pool = project_media_pool(session.project.get());
    if (!pool) return pool.error();
    PyObject* timeline = session.timeline.get();
    const std::optional<std::string> current_uid = item_unique_id(timeline);
    // The media pool is indexed by uid once, before any record is applied.
    const UidIndex index = index_media_pool_by_uid(pool->get());

    IdtSwitchApplyResult result;
    for (const IdtSwitchRecord& record : records) {
      const std::string idx = std::to_string(record.event_index);
      // The timeline check runs only when both uids are readable, comparing them trimmed and
      // without ASCII case.
      if (record.timeline_unique_id && current_uid &&
          !equals_ignore_ascii_case(trim(*record.timeline_unique_id), trim(*current_uid))) {
        result.messages.push_back("Timeline mismatch for event " + idx + " (expected timeline uid " +
                                  *record.timeline_unique_id + ", current " + *current_uid + ")");
        ++result.item_problems;
        continue;
      }
      if (!record.timeline_item_unique_id) {
        result.messages.push_back("Missing timeline item uid for event " + idx);
        ++result.item_problems;
        continue;
      }
      const std::string& item_uid = *record.timeline_item_unique_id;
      auto item = find_timeline_item_by_uid(timeline, item_uid);
      if (!item) {
        // A take swap since the record was made may have replaced the item.
        if (auto latest = replacement_item_uid(item_uid)) item = find_timeline_item_by_uid(timeline, *latest);
      }
      if (!item) {
        result.messages.push_back("Timeline item uid '" + item_uid + "' not found for event " + idx);
        ++result.item_problems;
        continue;
      }
      // Redo restores the clip that the swap made; undo restores the clip the shot had before.
      const std::optional<std::string>& target =
          redo_batch ? record.new_media_pool_unique_id : record.previous_media_pool_unique_id;
      if (!target) {
        result.messages.push_back("Missing target media pool uid for event " + idx);
        ++result.target_problems;
        continue;
      }
      const std::string key = uid_key(*target);
      // A uid whose key is empty is treated as not found rather than looked up.
      auto found = key.empty() ? index.end() : index.find(key);
      if (found == index.end()) {
        result.messages.push_back("Target media pool uid '" + *target + "' not found for event " + idx);
        ++result.target_problems;
        continue;
      }
      // A failed take swap adds a message but no counter, so applied plus the two problem counts
      // can fall below the number of records.
      if (auto swapped = swap_take(timeline, item->get(), found->second.get())) {
        ++result.applied;
      } else {
        result.messages.push_back("Switch failed for timeline item uid '" + item_uid + "' event " + idx + ": " +
                                  swapped.error().full());
      }
    }
    return result;
  });
}

Result<IdtSwapResult> apply_explicit_idt(const IdtSwapRequest& request) {
  return swap_selected_idt(request, WantedIdt::Explicit);
}

Result<IdtSwapResult> apply_rec709_idt(const IdtSwapRequest& request) {
  return swap_selected_idt(request, WantedIdt::InverseRec709);
}

}  // namespace corvane
