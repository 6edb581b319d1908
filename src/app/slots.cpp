/*
 * Assigns and keeps nonzero timeline slot ids, finds the stored slot that is the working timeline,
 * and maintains the slot-view cache and the Primary copies. normalize_slot_ids runs first in
 * store_current_timeline and ensure_slot_ids, so every slot has an id before views are keyed by
 * it. store_current_timeline then gives the working timeline an id, reusing its matching slot's id
 * or taking a new one. ensure_slot_ids rebuilds every view, and a stored slot's view overwrites
 * the working one when their ids coincide. refresh_primary_timeline copies the Primary slot's data
 * into the primary_* fields, and the link lookups read the table keyed by the current and Primary
 * pair.
 */
#include "app/slots.h"

#include <algorithm>
#include <limits>

#include "util/text.h"

namespace corvane {

namespace {

// Upper bound of the id counter; the counter stops here instead of wrapping.
constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint64_t>::max();

// At the largest value the same value comes back, so the counter never wraps round to 0, which
// stands for "no id".
std::uint64_t saturating_next(std::uint64_t id) { return id == kMaxId ? kMaxId : id + 1; }

// Copies at most the first n elements, then pads with default-constructed ones: a list of 3 with n
// = 5 gives the 3 copies and 2 defaults, and a list of 7 gives its first 5.
template <typename List>
List fitted(const List& list, std::size_t n) {
  List out(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(list.size(), n)));
  out.resize(n);
  return out;
}

// The largest of the event count and the two thumbnail list sizes, so an index used by any of them
// has a texture entry.
std::size_t primary_texture_count(const App& app) {
  return std::max({app.primary_edl ? app.primary_edl->events.size() : std::size_t{0},
                   app.primary_thumb_pngs.size(), app.primary_thumb_pixels.size()});
}

// Resolve's unique ids compare as its scripting answers may spell them.
bool same_unique_id(const std::string& a, const std::string& b) {
  // Trims and lowercases ASCII before comparing, so " ABC" and "abc" count as the same id.
  return to_ascii_lower(trim(a)) == to_ascii_lower(trim(b));
}

}  // namespace

bool is_job_timeline(const std::optional<std::string>& held_name, const ResolveTimelineRef& held,
                     const std::optional<std::string>& name, const ResolveTimelineRef& incoming) {
  // Two absent names also agree.
  const bool names_agree = held_name == name;
  // A held timeline without a unique id is matched by name alone.
  if (!held.unique_id) return names_agree;
  const bool ids_agree = incoming.unique_id && same_unique_id(*held.unique_id, *incoming.unique_id);
  // A held file EDL needs its own name, and either an incoming file EDL or the same unique id.
  if (held.from_file) return names_agree && (incoming.from_file || ids_agree);
  // Otherwise only the id decides; an incoming timeline without an id never matches.
  return ids_agree;
}

const TimelineSlot* slot_of_working_timeline(const App& app) {
  if (!app.current_name) return nullptr;
  // The first matching slot in slot order wins.
  const auto slot = std::find_if(app.timeline_slots.begin(), app.timeline_slots.end(), [&](const TimelineSlot& s) {
    return is_job_timeline(s.name, s.resolve, app.current_name, app.current_resolve);
  });
  return slot != app.timeline_slots.end() ? &*slot : nullptr;
}

std::uint64_t take_next_slot_id(App& app) {
  // A counter of 0 is read as 1, so 0 is never handed out.
  const std::uint64_t id = app.next_slot_id == 0 ? 1 : app.next_slot_id;
  app.next_slot_id = saturating_next(id);
  return id;
}

// One pass in slot order: a slot with id 0 takes the counter, and a larger id pushes the counter
// past itself. With a counter of 3 and ids [0, 5, 0], the slots become [3, 5, 6] and the counter
// ends at 7.
void normalize_slot_ids(App& app) {
  std::uint64_t c = app.next_slot_id == 0 ? 1 : app.next_slot_id;
  for (TimelineSlot& slot : app.timeline_slots) {
    if (slot.id == 0) {
      slot.id = c;
      c = saturating_next(c);
    } else if (slot.id >= c) {
      c = saturating_next(slot.id);
    }
  }
  app.next_slot_id = c;
}

SlotView build_slot_view(std::uint64_t id, const std::string& name, const EdlData& edl,
                         std::uint32_t thumb_width, std::uint32_t thumb_height,
                         const OptionalBytesList& thumb_pngs, const OptionalBytesList& thumb_pixels,
                         const HashPairList& hash_pairs) {
  SlotView view;
  view.name = name;
  view.id = id;
  view.thumb_width = thumb_width;
  view.thumb_height = thumb_height;
  const std::size_t n = edl.events.size();
  view.shots.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const EdlEvent& event = edl.events[i];
    view.shots.push_back(SlotShot{name, event.clip_name, edl.width, edl.height, id, i, event.rec_in,
                                  event.rec_out, event.src_in, event.src_out, edl.fps_num,
                                  edl.fps_den, edl.drop_frame});
  }
  view.thumb_pngs = fitted(thumb_pngs, n);
  view.thumb_pixels = fitted(thumb_pixels, n);
  view.hash_pairs = fitted(hash_pairs, n);
  return view;
}

void store_current_timeline(App& app) {
  // Ids come first, so the slot found below already has a nonzero id.
  normalize_slot_ids(app);
  if (!app.current_edl) {
    // Without a working EDL only the view is dropped; the working id stays.
    if (app.current_slot_id) app.slot_views.erase(*app.current_slot_id);
    return;
  }
  // A missing or zero id takes the matching stored slot's id, else a fresh one.
  if (!app.current_slot_id || *app.current_slot_id == 0) {
    const TimelineSlot* same = slot_of_working_timeline(app);
    app.current_slot_id = same ? same->id : take_next_slot_id(app);
  }
  const std::uint64_t id = *app.current_slot_id;
  // An unnamed working timeline with id 7 is shown as "Timeline 7".
  const std::string name = app.current_name ? *app.current_name : "Timeline " + std::to_string(id);
  app.slot_views.insert_or_assign(
      id, build_slot_view(id, name, *app.current_edl, app.thumb_width, app.thumb_height,
                          app.thumb_pngs, app.thumb_pixels, app.hash_pairs));
}

void ensure_slot_ids(App& app) {
  normalize_slot_ids(app);
  // The cache is cleared first, so views of removed slots do not survive the rebuild.
  app.slot_views.clear();
  store_current_timeline(app);
  for (const TimelineSlot& slot : app.timeline_slots) {
    app.slot_views.insert_or_assign(
        slot.id, build_slot_view(slot.id, slot.name, slot.edl, slot.thumb_width, slot.thumb_height,
                                 slot.thumb_pngs, slot.thumb_pixels, slot.hash_pairs));
  }
}

void refresh_primary_timeline(App& app) {
  // No Primary, or a Primary id of 0, leaves every Primary copy as it is.
  if (!app.primary_slot_id || *app.primary_slot_id == 0) return;
  const std::uint64_t p = *app.primary_slot_id;
  const auto take_if_stale = [](auto& target, const auto& source) {
    // Replaces the target only when it is empty or sized differently, so an equally sized list
    // already held is kept.
    if (target.empty() || target.size() != source.size()) target = source;
  };
  // The base hashes follow every grab of the Primary; only a timeline without hashes of its
  // own (a job that kept them as the Primary's alone) leaves those kept.
  const auto take_hashes = [&](const HashPairList& source) {
    const bool grabbed = std::any_of(source.begin(), source.end(), [](const auto& h) { return h.has_value(); });
    if (grabbed) {
      app.primary_hash_pairs = source;
    } else {
      take_if_stale(app.primary_hash_pairs, source);
    }
  };
  if (app.current_slot_id == p) {
    // The Primary EDL is kept as it was when the working timeline has none; primary_name is not
    // set in this branch.
    if (app.current_edl) app.primary_edl = app.current_edl;
    take_hashes(app.hash_pairs);
    take_if_stale(app.primary_set_ids, app.set_ids);
    app.primary_thumb_pngs = app.thumb_pngs;
    app.primary_thumb_pixels = app.thumb_pixels;
    app.primary_thumb_width = app.thumb_width;
    app.primary_thumb_height = app.thumb_height;
  } else {
    const auto slot = std::find_if(app.timeline_slots.begin(), app.timeline_slots.end(),
                                   [&](const TimelineSlot& s) { return s.id == p; });
    // An unknown Primary id returns before the textures are reset.
    if (slot == app.timeline_slots.end()) return;
    app.primary_edl = slot->edl;
    take_hashes(slot->hash_pairs);
    take_if_stale(app.primary_set_ids, slot->set_ids);
    app.primary_thumb_pngs = slot->thumb_pngs;
    app.primary_thumb_pixels = slot->thumb_pixels;
    app.primary_thumb_width = slot->thumb_width;
    app.primary_thumb_height = slot->thumb_height;
    app.primary_name = slot->name;
  }
  // The cached view's thumbnails take over, and its hash list is already fitted to the event
  // count.
  if (const auto view = app.slot_views.find(p); view != app.slot_views.end()) {
    app.primary_thumb_pngs = view->second.thumb_pngs;
    app.primary_thumb_pixels = view->second.thumb_pixels;
    app.primary_thumb_width = view->second.thumb_width;
    app.primary_thumb_height = view->second.thumb_height;
    take_hashes(view->second.hash_pairs);
    if (!app.primary_name) app.primary_name = view->second.name;
  }
  if (app.primary_edl) {
    // Every texture entry is emptied, one per index of the longest Primary list.
    app.primary_thumb_textures.assign(primary_texture_count(app), std::nullopt);
  }
  forget_primary_hash_copies(app);
}

const std::vector<ShotLink>* current_link_table(const App& app) {
  if (!app.current_slot_id || *app.current_slot_id == 0 || !app.primary_slot_id ||
      *app.primary_slot_id == 0) {
    return nullptr;
  }
  // The table is keyed by the ordered pair (working slot, Primary slot).
  const auto table = app.link_tables.find({*app.current_slot_id, *app.primary_slot_id});
  return table != app.link_tables.end() ? &table->second : nullptr;
}

std::vector<std::uint64_t> shot_link_options(const App& app, std::uint64_t shot_index) {
  const std::vector<ShotLink>* table = current_link_table(app);
  // No table or an index past its end gives no options.
  if (table == nullptr || shot_index >= table->size()) return {};
  return (*table)[static_cast<std::size_t>(shot_index)].options;
}

}  // namespace corvane
