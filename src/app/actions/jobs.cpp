/*
 * Moves a job between the live App and its saved form, and clears the App for a new job. Hash
 * pairs are stored as Base64 pairs and timelines as slot records; absent lists are written for
 * empty ones and turned back into empty lists, fitted to the timeline's shot count, on load.
 * load_job installs a loaded snapshot in a fixed order of steps: the working timeline, the slots
 * and their ids, the link tables, then the per-shot lists once the shot count is known, and last
 * the Primary copies. Link tables are built from older per-shot links when the file has none, and
 * then cut to the timelines they name.
 */
#include "app/actions/jobs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/persistence/job_file.h"
#include "app/slots.h"
#include "util/base64.h"
#include "util/utf8.h"

namespace corvane {

namespace {

// Keeps every position: an absent pair stays absent at its index.
std::vector<std::optional<StoredHashPair>> encode_hash_list(const HashPairList& list) {
  std::vector<std::optional<StoredHashPair>> out;
  out.reserve(list.size());
  for (const auto& pair : list) {
    out.push_back(pair ? std::optional<StoredHashPair>(encode_hash_pair(*pair)) : std::nullopt);
  }
  return out;
}

// A stored pair that fails to decode becomes absent at its own index, so the list keeps its
// length.
HashPairList decode_hash_list(const std::vector<std::optional<StoredHashPair>>& list) {
  HashPairList out;
  out.reserve(list.size());
  for (const auto& stored : list) out.push_back(stored ? decode_hash_pair(*stored) : std::nullopt);
  return out;
}

// Empty lists are written as absent; the loaders turn absent back into empty with value_or.
template <typename T>
std::optional<std::vector<T>> absent_when_empty(const std::vector<T>& list) {
  if (list.empty()) return std::nullopt;
  return list;
}

std::optional<SavedLinksByName> absent_when_empty(const SavedLinksByName& map) {
  if (map.empty()) return std::nullopt;
  return map;
}

// Pads with pad or truncates, so the list ends up with exactly n entries.
template <typename T>
void fit(std::vector<T>& list, std::size_t n, const T& pad) {
  list.resize(n, pad);
}

void fit_saved_links(SavedLinksByName& links, std::size_t n) {
  for (auto& [name, list] : links) list.resize(n, std::nullopt);
}

// Removes member indices at or past n, so no group names a shot the timeline no longer has.
void drop_members_past(std::vector<ColorGroupMembers>& groups, std::size_t n) {
  for (ColorGroupMembers& group : groups) {
    std::erase_if(group.members, [n](std::uint64_t m) { return m >= n; });
  }
}

// Fills the flag only when the record holds none; a stored value is kept.
EdlData with_drop_frame(EdlData edl) {
  if (!edl.drop_frame) edl.drop_frame = default_drop_frame(edl.fps_num, edl.fps_den);
  return edl;
}

// Keeps the first copy of each option, in the original order.
void dedupe_options(ShotLink& link) {
  std::vector<std::uint64_t> unique;
  for (const std::uint64_t option : link.options) {
    if (std::find(unique.begin(), unique.end(), option) == unique.end()) unique.push_back(option);
  }
  link.options = std::move(unique);
}

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// The first slot with that name, or null when there is none.
const TimelineSlot* slot_named(const App& app, const std::string& name) {
  const auto slot = std::find_if(app.timeline_slots.begin(), app.timeline_slots.end(),
                                 [&](const TimelineSlot& s) { return s.name == name; });
  return slot != app.timeline_slots.end() ? &*slot : nullptr;
}

// Taking a timeline as Primary: its fields become the Primary copies.
void take_as_primary(App& app, std::uint64_t id, const EdlData* edl, const HashPairList& hashes,
                     const std::vector<std::uint64_t>& set_ids, const OptionalBytesList& pngs,
                     const OptionalBytesList& pixels, std::uint32_t width, std::uint32_t height) {
  app.primary_slot_id = id;
  if (edl) app.primary_edl = *edl;
  // Hash pairs and set ids are taken only when the Primary lists are still empty, so lists loaded
  // from the file's Primary copies come first. The EDL is taken only when one is given.
  if (app.primary_hash_pairs.empty()) app.primary_hash_pairs = hashes;
  if (app.primary_set_ids.empty()) app.primary_set_ids = set_ids;
  app.primary_thumb_pngs = pngs;
  app.primary_thumb_pixels = pixels;
  app.primary_thumb_width = width;
  app.primary_thumb_height = height;
}

// The id passed in is replaced right after by the working timeline's own id, which may be absent.
void take_working_as_primary(App& app) {
  const std::optional<std::uint64_t> id = app.current_slot_id;
  take_as_primary(app, 0, app.current_edl ? &*app.current_edl : nullptr, app.hash_pairs, app.set_ids,
                  app.thumb_pngs, app.thumb_pixels, app.thumb_width, app.thumb_height);
  app.primary_slot_id = id;
}

void take_slot_as_primary(App& app, const TimelineSlot& slot) {
  take_as_primary(app, slot.id, &slot.edl, slot.hash_pairs, slot.set_ids, slot.thumb_pngs,
                  slot.thumb_pixels, slot.thumb_width, slot.thumb_height);
  app.primary_name = slot.name;
}

// The Primary's slot id, where the job holds one that names a timeline of it, says which
// timeline is the Primary: another timeline may bear its name.
bool restore_primary_by_id(App& app) {
  // An absent id or id 0 names no timeline.
  if (!app.primary_slot_id || *app.primary_slot_id == 0) return false;
  // Both optionals hold a value here, so this compares the two ids.
  if (app.primary_slot_id == app.current_slot_id) {
    take_working_as_primary(app);
    return true;
  }
  const auto slot = std::find_if(app.timeline_slots.begin(), app.timeline_slots.end(),
                                 [&](const TimelineSlot& s) { return s.id == *app.primary_slot_id; });
  if (slot == app.timeline_slots.end()) return false;
  take_slot_as_primary(app, *slot);
  return true;
}

// Requires primary_name to hold a value, which load_job checks. The Primary is found by id, else
// by name; failing that, by shot count, and last by the only timeline there is.
void restore_primary_copies(App& app) {
  if (!restore_primary_by_id(app)) {
    if (!app.current_name || *app.current_name != *app.primary_name) {
      if (const TimelineSlot* slot = slot_named(app, *app.primary_name)) take_slot_as_primary(app, *slot);
    } else {
      take_working_as_primary(app);
    }
  }
  if (app.primary_edl) return;

  // The shot count to match is the Primary hash list's length, else the length of
  // synthetic_record_in. For example, 120 stored Primary pairs pick the one timeline with 120
  // events.
  std::size_t r = app.primary_hash_pairs.size();
  if (r == 0) r = app.synthetic_record_in.size();
  bool found = false;
  if (r > 0) {
    const bool working = app.current_edl && app.current_edl->events.size() == r;
    const TimelineSlot* slot = nullptr;
    // The working timeline counts as a candidate when its event count matches.
    std::size_t candidates = working ? 1 : 0;
    for (const TimelineSlot& s : app.timeline_slots) {
      if (s.edl.events.size() == r) {
        ++candidates;
        slot = &s;
      }
    }
    if (candidates == 1) {
      found = true;
      if (working) {
        take_working_as_primary(app);
        if (app.current_name) app.primary_name = app.current_name;
      } else {
        take_slot_as_primary(app, *slot);
      }
    } else if (candidates > 1) {
      return;  // ambiguous: no Primary
    }
  }
  if (found) return;
  // With no match by count, the working timeline is used only when there are no slots, and the
  // single slot only when there is no working EDL.
  if (app.current_edl && app.timeline_slots.empty()) {
    take_working_as_primary(app);
    if (app.current_name) app.primary_name = app.current_name;
  } else if (!app.current_edl && app.timeline_slots.size() == 1) {
    const TimelineSlot slot = app.timeline_slots.front();
    take_slot_as_primary(app, slot);
  }
}

// Slots are read after the working timeline, so a slot with the working timeline's name overrides
// its id. Id 0 is never entered.
std::map<std::string, std::uint64_t> slot_ids_by_name(const App& app) {
  std::map<std::string, std::uint64_t> ids;
  if (app.current_name && app.current_slot_id && *app.current_slot_id != 0) {
    ids[*app.current_name] = *app.current_slot_id;
  }
  for (const TimelineSlot& slot : app.timeline_slots) {
    if (slot.id != 0) ids[slot.name] = slot.id;
  }
  return ids;
}

}  // namespace

// True for 1001-based rates whose numerator is a multiple of 30000: 30000/1001 and 60000/1001 are
// true, and 24000/1001 is false.
bool default_drop_frame(std::uint32_t fps_num, std::uint32_t fps_den) {
  return fps_den == 1001 && fps_num % 30000 == 0;
}

StoredHashPair encode_hash_pair(const HashPair& pair) {
  return StoredHashPair{base64_encode(pair.gradient_hash), base64_encode(pair.double_gradient_hash)};
}

// A failed decode of either hash gives no pair.
std::optional<HashPair> decode_hash_pair(const StoredHashPair& stored) {
  std::optional<std::vector<std::uint8_t>> gradient = base64_decode(stored.gradient);
  std::optional<std::vector<std::uint8_t>> double_gradient = base64_decode(stored.double_gradient);
  if (!gradient || !double_gradient) return std::nullopt;
  return HashPair{std::move(*gradient), std::move(*double_gradient)};
}

// Empty optional lists are stored as absent.
TimelineSlotRecord slot_to_record(const TimelineSlot& slot) {
  TimelineSlotRecord record;
  record.id = slot.id;
  record.name = slot.name;
  record.edl = slot.edl;
  record.hash_pairs = encode_hash_list(slot.hash_pairs);
  record.set_ids = slot.set_ids;
  record.shot_values = slot.shot_values;
  record.shot_triples = slot.shot_triples;
  record.thumb_pngs = slot.thumb_pngs;  // shared buffers: no picture byte is copied
  record.thumb_pixels = slot.thumb_pixels;
  record.thumb_width = slot.thumb_width;
  record.thumb_height = slot.thumb_height;
  record.color_groups = absent_when_empty(slot.color_groups);
  record.color_groups_all = absent_when_empty(slot.color_groups_all);
  record.manual_links = absent_when_empty(slot.manual_links);
  record.no_link_marks = absent_when_empty(slot.no_link_marks);
  record.saved_links_by_name = absent_when_empty(slot.saved_links_by_name);
  record.resolve = slot.resolve;
  return record;
}

// n is the EDL's event count, and each per-shot list below is padded or cut to it. The hash pairs,
// set ids, shot values and triples keep their stored lengths. An absent id becomes 0, and the
// textures start empty.
TimelineSlot record_to_slot(TimelineSlotRecord record) {
  TimelineSlot slot;
  slot.edl = with_drop_frame(std::move(record.edl));
  const std::size_t n = slot.edl.events.size();
  slot.thumb_pngs = std::move(record.thumb_pngs).value_or(OptionalBytesList{});
  fit(slot.thumb_pngs, n, SharedBytes{});
  slot.thumb_pixels = std::move(record.thumb_pixels).value_or(OptionalBytesList{});
  fit(slot.thumb_pixels, n, SharedBytes{});
  slot.manual_links = std::move(record.manual_links).value_or(OptionalIndexList{});
  fit(slot.manual_links, n, std::optional<std::uint64_t>{});
  slot.no_link_marks = std::move(record.no_link_marks).value_or(std::vector<bool>{});
  slot.no_link_marks.resize(n, false);
  slot.saved_links_by_name = std::move(record.saved_links_by_name).value_or(SavedLinksByName{});
  fit_saved_links(slot.saved_links_by_name, n);
  slot.color_groups = std::move(record.color_groups).value_or(std::vector<ColorGroupMembers>{});
  slot.color_groups_all = std::move(record.color_groups_all).value_or(std::vector<ColorGroupMembers>{});
  drop_members_past(slot.color_groups, n);
  drop_members_past(slot.color_groups_all, n);
  slot.hash_pairs = decode_hash_list(record.hash_pairs);
  slot.set_ids = std::move(record.set_ids);
  slot.shot_values = std::move(record.shot_values);
  slot.shot_triples = std::move(record.shot_triples);
  slot.id = record.id.value_or(0);
  slot.name = std::move(record.name);
  slot.thumb_width = record.thumb_width.value_or(0);
  slot.thumb_height = record.thumb_height.value_or(0);
  slot.resolve = std::move(record.resolve);
  slot.thumb_textures.assign(n, std::nullopt);
  return slot;
}

// Copies only what the UI thread must: the picture lists share their buffers, and the
// autosave worker writes their Base64 as it encodes.
JobSnapshot snapshot_job(const App& app) {
  // Primary hash pairs and timeline slots are written only when there are any.
  JobSnapshot s;
  if (app.edl_path) s.edl_path = utf8_lossy(*app.edl_path);
  s.current_edl = app.current_edl;
  s.cluster_threshold = app.cluster_threshold;
  s.shot_values = app.shot_values;
  s.shot_triples = app.shot_triples;
  s.hash_pairs = encode_hash_list(app.hash_pairs);
  s.set_ids = app.set_ids;
  s.thumb_pngs = absent_when_empty(app.thumb_pngs);
  s.thumb_pixels = absent_when_empty(app.thumb_pixels);
  s.thumb_width = app.thumb_width;
  s.thumb_height = app.thumb_height;
  s.synthetic_record_in = absent_when_empty(app.synthetic_record_in);
  if (!app.primary_hash_pairs.empty()) s.primary_hash_pairs = encode_hash_list(app.primary_hash_pairs);
  s.primary_set_ids = absent_when_empty(app.primary_set_ids);
  if (!app.timeline_slots.empty()) {
    std::vector<TimelineSlotRecord> records;
    records.reserve(app.timeline_slots.size());
    for (const TimelineSlot& slot : app.timeline_slots) records.push_back(slot_to_record(slot));
    s.timeline_slots = std::move(records);
  }
  s.current_name = app.current_name;
  s.current_resolve = app.current_resolve;
  s.current_slot_id = app.current_slot_id;
  s.primary_name = app.primary_name;
  s.primary_slot_id = app.primary_slot_id;
  s.manual_links = absent_when_empty(app.manual_links);
  s.no_link_marks = absent_when_empty(app.no_link_marks);
  s.saved_links_by_name = absent_when_empty(app.saved_links_by_name);
  if (!app.link_tables.empty()) {
    std::vector<LinkTableEntry> entries;
    entries.reserve(app.link_tables.size());
    // The map is ordered by (Secondary, Primary) id, the order the file keeps.
    for (const auto& [pair, links] : app.link_tables) entries.push_back({pair.first, pair.second, links});
    s.link_tables = std::move(entries);
  }
  s.color_groups = absent_when_empty(app.color_groups);
  s.color_groups_all = absent_when_empty(app.color_groups_all);
  return s;
}

// Does nothing for a zero id or a zero shot count. The table is resized to n, which can cut an
// existing one. Every entry's no_link is overwritten from marks, and is false past the end of
// marks. A present link is added to the options if it is new and becomes the primary; an absent
// link leaves the entry's primary as it was.
void merge_links_into_table(LinkTables& tables, std::uint64_t secondary, std::uint64_t primary,
                            std::uint64_t n, const OptionalIndexList& links,
                            const std::vector<bool>& marks) {
  if (secondary == 0 || primary == 0 || n == 0) return;
  std::vector<ShotLink>& table = tables[{secondary, primary}];
  table.resize(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < table.size(); ++i) {
    ShotLink& link = table[i];
    link.no_link = i < marks.size() ? marks[i] : false;
    if (i < links.size() && links[i]) {
      const std::uint64_t v = *links[i];
      if (std::find(link.options.begin(), link.options.end(), v) == link.options.end()) {
        link.options.push_back(v);
      }
      link.primary = v;
    }
  }
}

// An entry with no primary and exactly one option takes that option as its primary.
void tidy_loaded_links(std::vector<ShotLink>& links) {
  for (ShotLink& link : links) {
    dedupe_options(link);
    if (!link.primary && link.options.size() == 1) link.primary = link.options.front();
  }
}

namespace {

// The steps of installing a loaded job, in the order load_job runs them.

// Rows that cannot be read are left out and kept in the file; the user is told how many.
void install_idt_history(App& app, const std::string& path, Result<IdtHistory> history) {
  // When the history cannot be read, the rows to keep are read from the file itself, so saving
  // again does not lose them.
  app.idt_history.clear();
  app.idt_history_kept = {};
  if (history) {
    app.idt_history = std::move(history->events);
    app.idt_history_kept = std::move(history->kept);
    if (const std::size_t skipped = app.idt_history_kept.row_ids.size(); skipped > 0) {
      app.job_load_notes += "; " + std::to_string(skipped) +
                            (skipped == 1 ? " IDT history row could not be read and was skipped ("
                                          : " IDT history rows could not be read and were skipped (") +
                            history->first_skip_reason.value_or("") + ")";
    }
  } else {
    app.idt_history_kept = history_rows_to_keep(path);
    app.job_load_notes += "; IDT history not loaded (kept in the file): " + history.error().full();
  }
  app.next_idt_batch_id = 1;
  if (app.idt_history.empty()) return;
  // Only positive batch ids count. The next id is the largest plus 1, held at the signed 64-bit
  // maximum.
  std::uint64_t largest = 0;
  for (const IdtSwitchEvent& e : app.idt_history) {
    largest = std::max(largest, e.batch_id > 0 ? static_cast<std::uint64_t>(e.batch_id) : std::uint64_t{0});
  }
  // Batch ids are stored as signed 64-bit numbers: the next one stays at the largest of those.
  constexpr auto kMaxBatch = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  app.next_idt_batch_id = largest >= kMaxBatch ? kMaxBatch : largest + 1;
}

void install_working_timeline(App& app, JobSnapshot& job) {
  app.edl_path = std::move(job.edl_path);
  app.current_edl = std::move(job.current_edl);
  if (app.current_edl) app.current_edl = with_drop_frame(std::move(*app.current_edl));
  app.cluster_threshold = job.cluster_threshold;
  app.shot_values = std::move(job.shot_values);
  app.shot_triples = std::move(job.shot_triples);
  app.set_ids = std::move(job.set_ids);
  app.hash_pairs = decode_hash_list(job.hash_pairs);
}

void install_primary_lists(App& app, JobSnapshot& job) {
  app.synthetic_record_in = std::move(job.synthetic_record_in).value_or(OptionalIndexList{});
  app.primary_hash_pairs = job.primary_hash_pairs ? decode_hash_list(*job.primary_hash_pairs) : HashPairList{};
  app.primary_set_ids = std::move(job.primary_set_ids).value_or(std::vector<std::uint64_t>{});
}

// A thumbnail size from a file, held to what a grab makes: the next grab sizes every
// thumbnail and hash picture from it. A larger one is fitted into the grab's own longest
// side, keeping its aspect; true when it had to be.
bool bound_thumb_size(std::uint32_t& width, std::uint32_t& height) {
  // Sizes within the bound are left alone. Otherwise, with L = kThumbLongestSide, a 2L x L size
  // becomes L x round(0.5 L); the shorter side is at least 1.
  if (width <= kThumbLongestSide && height <= kThumbLongestSide) return false;
  const bool wide = width >= height;
  const float ratio = wide ? static_cast<float>(height) / static_cast<float>(width)
                           : static_cast<float>(width) / static_cast<float>(height);
  const auto shorter = static_cast<std::uint32_t>(std::max(1.0f, std::round(ratio * kThumbLongestSide)));
  width = wide ? kThumbLongestSide : shorter;
  height = wide ? shorter : kThumbLongestSide;
  return true;
}

// The stored timelines, their ids normalised from the counter as it stands: loading never
// lowers it.
void install_slots(App& app, JobSnapshot& job) {
  // Each slot's thumbnail size is bounded as it is installed, and the count of reduced slots goes
  // into the load notes.
  app.timeline_slots.clear();
  std::size_t reduced = 0;
  if (job.timeline_slots) {
    app.timeline_slots.reserve(job.timeline_slots->size());
    for (TimelineSlotRecord& record : *job.timeline_slots) {
      app.timeline_slots.push_back(record_to_slot(std::move(record)));
      TimelineSlot& slot = app.timeline_slots.back();
      if (bound_thumb_size(slot.thumb_width, slot.thumb_height)) ++reduced;
    }
    job.timeline_slots.reset();
  }
  if (reduced > 0) {
    app.job_load_notes += "; thumbnail sizes of " + std::to_string(reduced) + " stored timeline" +
                          (reduced == 1 ? "" : "s") + " reduced to at most " + std::to_string(kThumbLongestSide);
  }
  normalize_slot_ids(app);
}

// The working timeline's id: its own, else the first slot that is it (by Resolve's id where the
// job holds one, else by name), else a new one when it has an EDL.
void install_current_slot_id(App& app, JobSnapshot& job) {
  // A new id comes from next_slot_id, with 0 treated as 1. The counter then moves past it, held at
  // the 64-bit maximum.
  app.current_name = std::move(job.current_name);
  app.current_resolve = std::move(job.current_resolve);
  app.current_slot_id.reset();
  if (job.current_slot_id && *job.current_slot_id != 0) {
    app.current_slot_id = job.current_slot_id;
  } else if (const TimelineSlot* same = slot_of_working_timeline(app)) {
    app.current_slot_id = same->id;
  } else if (app.current_edl) {
    app.current_slot_id = app.next_slot_id == 0 ? 1 : app.next_slot_id;
    app.next_slot_id = *app.current_slot_id == kMaxU64 ? kMaxU64 : *app.current_slot_id + 1;
  }
}

// Must run after install_current_slot_id: a Primary with the working timeline's name takes that
// id, and any other name takes the first slot of that name.
void install_primary_slot_id(App& app, JobSnapshot& job) {
  app.primary_name = std::move(job.primary_name);
  app.primary_slot_id.reset();
  if (job.primary_slot_id && *job.primary_slot_id != 0) {
    app.primary_slot_id = job.primary_slot_id;
  } else if (app.primary_name) {
    if (!app.current_name || *app.current_name != *app.primary_name) {
      if (const TimelineSlot* same = slot_named(app, *app.primary_name)) app.primary_slot_id = same->id;
    } else {
      app.primary_slot_id = app.current_slot_id;
    }
  }
}

// Leaves next_slot_id above both loaded ids, held at the 64-bit maximum.
void raise_slot_counter_past_loaded_ids(App& app) {
  for (const std::optional<std::uint64_t>& id : {app.current_slot_id, app.primary_slot_id}) {
    if (id && *id != 0 && *id >= app.next_slot_id) app.next_slot_id = *id == kMaxU64 ? kMaxU64 : *id + 1;
  }
}

// The stored primary is added to the options before they are de-duplicated, so it stays among
// them. A later entry for the same (Secondary, Primary) pair replaces an earlier one.
void install_link_tables(App& app, JobSnapshot& job) {
  app.link_tables.clear();
  if (!job.link_tables) return;
  for (LinkTableEntry& entry : *job.link_tables) {
    for (ShotLink& link : entry.links) {
      if (link.primary && std::find(link.options.begin(), link.options.end(), *link.primary) == link.options.end()) {
        link.options.push_back(*link.primary);
      }
    }
    tidy_loaded_links(entry.links);
    app.link_tables.insert_or_assign({entry.secondary_slot_id, entry.primary_slot_id}, std::move(entry.links));
  }
}

// Relies on app.shot_count having been set from the working EDL just before. Group names are taken
// from color_groups_all when it has groups, else from color_groups, then sorted without
// duplicates.
void install_links_and_groups(App& app, JobSnapshot& job) {
  const auto n = static_cast<std::size_t>(app.shot_count);
  app.manual_links = std::move(job.manual_links).value_or(OptionalIndexList{});
  app.no_link_marks = std::move(job.no_link_marks).value_or(std::vector<bool>{});
  app.saved_links_by_name = std::move(job.saved_links_by_name).value_or(SavedLinksByName{});

  app.color_groups = std::move(job.color_groups).value_or(std::vector<ColorGroupMembers>{});
  app.color_groups_all = std::move(job.color_groups_all).value_or(std::vector<ColorGroupMembers>{});
  drop_members_past(app.color_groups, n);
  drop_members_past(app.color_groups_all, n);

  app.resolve_group_names.clear();
  for (const ColorGroupMembers& group : app.color_groups_all.empty() ? app.color_groups : app.color_groups_all) {
    app.resolve_group_names.push_back(group.name);
  }
  std::sort(app.resolve_group_names.begin(), app.resolve_group_names.end());
  app.resolve_group_names.erase(std::unique(app.resolve_group_names.begin(), app.resolve_group_names.end()),
                                app.resolve_group_names.end());

  fit(app.manual_links, n, std::optional<std::uint64_t>{});
  app.no_link_marks.resize(n, false);
  fit_saved_links(app.saved_links_by_name, n);
}

// A job saved before link tables existed keeps its links per shot and per Primary name.
void migrate_earlier_links(App& app) {
  // Builds tables only when the file held none. The working timeline's manual links go to its
  // current Primary, and each saved list goes to the id its name maps to. Merges into one table
  // run in order, so a later list can change an entry's primary.
  if (!app.link_tables.empty()) return;
  const std::map<std::string, std::uint64_t> names = slot_ids_by_name(app);
  if (app.current_slot_id) {
    if (app.primary_slot_id) {
      merge_links_into_table(app.link_tables, *app.current_slot_id, *app.primary_slot_id, app.shot_count,
                             app.manual_links, app.no_link_marks);
    }
    for (const auto& [name, links] : app.saved_links_by_name) {
      if (const auto id = names.find(name); id != names.end()) {
        merge_links_into_table(app.link_tables, *app.current_slot_id, id->second, app.shot_count, links,
                               app.no_link_marks);
      }
    }
  }
  for (const TimelineSlot& slot : app.timeline_slots) {
    for (const auto& [name, links] : slot.saved_links_by_name) {
      if (const auto id = names.find(name); id != names.end()) {
        merge_links_into_table(app.link_tables, slot.id, id->second, slot.edl.events.size(), links,
                               slot.no_link_marks);
      }
    }
  }
}

// Link indices from a file name shots of the timelines they belong to: a table is cut to its
// Secondary timeline's shots, and Primary shots past the Primary's end are dropped, so no
// later code reaches past a list or sizes memory by a stored index. Timelines the job does
// not hold are left as they are.
void bound_links_to_timelines(App& app) {
  // emplace keeps the first slot for a repeated id, while the working timeline's count replaces
  // any slot's for its own id.
  std::map<std::uint64_t, std::size_t> events;
  for (const TimelineSlot& slot : app.timeline_slots) events.emplace(slot.id, slot.edl.events.size());
  if (app.current_slot_id && app.current_edl) events[*app.current_slot_id] = app.current_edl->events.size();
  const auto count_of = [&](std::uint64_t id) -> std::optional<std::size_t> {
    const auto it = events.find(id);
    return it != events.end() ? std::optional(it->second) : std::nullopt;
  };
  for (auto& [pair, links] : app.link_tables) {
    // Cut only when the table is longer than the Secondary's shot count.
    if (const auto secondary = count_of(pair.first); secondary && links.size() > *secondary) links.resize(*secondary);
    const auto primary = count_of(pair.second);
    if (!primary) continue;
    for (ShotLink& link : links) {
      std::erase_if(link.options, [&](std::uint64_t shot) { return shot >= *primary; });
      if (link.primary && *link.primary >= *primary) link.primary.reset();
    }
  }
  // Manual links are checked against the Primary's shot count only when the Primary is a known
  // timeline.
  if (const auto primary = app.primary_slot_id ? count_of(*app.primary_slot_id) : std::nullopt) {
    for (std::optional<std::uint64_t>& link : app.manual_links) {
      if (link && *link >= *primary) link.reset();
    }
  }
}

void install_thumbnails(App& app, JobSnapshot& job) {
  const auto n = static_cast<std::size_t>(app.shot_count);
  app.thumb_pixels = std::move(job.thumb_pixels).value_or(OptionalBytesList{});
  fit(app.thumb_pixels, n, SharedBytes{});
  app.thumb_pngs = std::move(job.thumb_pngs).value_or(OptionalBytesList{});
  fit(app.thumb_pngs, n, SharedBytes{});
}

void empty_primary_copies(App& app) {
  app.primary_edl.reset();
  app.primary_thumb_pngs.clear();
  app.primary_thumb_pixels.clear();
  app.primary_thumb_textures.clear();
  app.primary_thumb_width = 0;
  app.primary_thumb_height = 0;
  forget_primary_hash_copies(app);
  app.prepared_hash_pairs.clear();
  // The restore above may have started a preparation with the previous job's Primary.
  app.compare_prep_rx.reset();
  app.compare_prep_running = false;
  app.undo_stack.clear();
  app.redo_stack.clear();
}

}  // namespace

// The receivers are reset first, so results meant for the job being replaced are not taken for the
// new one. When loading the file fails, the error is returned and only the notes and these
// receivers have changed.
Result<void> load_job(App& app, const std::string& path, const ModelHooks& hooks) {
  app.job_load_notes.clear();
  app.autosave_rx.reset();
  app.group_sync_rx.reset();
  app.group_sync_pending = false;

  Result<JobSnapshot> loaded = load_project_file(path);
  if (!loaded) return std::move(loaded).error();
  JobSnapshot job = std::move(loaded).value();
  if (job.resolve_timelines_unreadable) {
    app.job_load_notes += "; its Resolve timeline ids could not be read (" + *job.resolve_timelines_unreadable + ")";
  }
  // A compare preparation still running works on the timelines about to be replaced.
  app.compare_prep_rx.reset();
  app.compare_prep_running = false;
  install_idt_history(app, path, read_idt_switch_history(path));

  install_working_timeline(app, job);
  install_primary_lists(app, job);
  install_slots(app, job);
  install_current_slot_id(app, job);
  install_primary_slot_id(app, job);
  raise_slot_counter_past_loaded_ids(app);
  install_link_tables(app, job);

  // Set before the per-shot lists, link tables and groups are fitted, since each of them is sized
  // by it.
  app.shot_count = app.current_edl ? app.current_edl->events.size() : 0;
  app.thumb_textures.assign(static_cast<std::size_t>(app.shot_count), std::nullopt);
  install_links_and_groups(app, job);
  migrate_earlier_links(app);
  bound_links_to_timelines(app);
  // Run again after migration and bounding, which can add options, or drop a primary and leave a
  // single option.
  for (auto& [pair, links] : app.link_tables) tidy_loaded_links(links);

  app.sets_revision += 1;
  app.compare_dirty = true;
  // This hook runs here and again after the Primary timeline is refreshed below.
  if (hooks.restore_saved_links) hooks.restore_saved_links(app);

  install_thumbnails(app, job);
  app.rec709_flags.assign(static_cast<std::size_t>(app.shot_count), std::nullopt);
  if (hooks.reset_shot_detections) hooks.reset_shot_detections(app, app.shot_count);
  if (job.thumb_width) app.thumb_width = *job.thumb_width;
  if (job.thumb_height) app.thumb_height = *job.thumb_height;
  // The stored size text is formed in the if's init statement, before bound_thumb_size can change
  // the two sides.
  if (const std::string stored = std::to_string(app.thumb_width) + " x " + std::to_string(app.thumb_height);
      bound_thumb_size(app.thumb_width, app.thumb_height)) {
    app.job_load_notes += "; thumbnail size " + stored + " reduced to " + std::to_string(app.thumb_width) + " x " +
                          std::to_string(app.thumb_height);
  }

  // The Primary copies are rebuilt from scratch, and only when the job names a Primary.
  empty_primary_copies(app);
  if (app.primary_name) restore_primary_copies(app);
  // One texture entry for each position in the longest of the three lists.
  if (app.primary_edl) {
    app.primary_thumb_textures.assign(
        std::max({app.primary_edl->events.size(), app.primary_thumb_pngs.size(), app.primary_thumb_pixels.size()}),
        std::nullopt);
  }

  begin_timeline_generation(app);
  ensure_slot_ids(app);
  refresh_primary_timeline(app);
  if (hooks.restore_saved_links) hooks.restore_saved_links(app);

  app.status = "Job loaded" + app.job_load_notes;
  return {};
}

// Also lowers the slot counter back to 1 and sets group suggestions from allow_group_suggestions.
void reset_for_new_job(App& app) {
  app.edl_path.reset();
  app.current_edl.reset();
  app.current_name.reset();
  app.current_resolve = {};
  app.current_slot_id.reset();
  app.primary_edl.reset();
  app.primary_name.reset();
  app.primary_slot_id.reset();
  app.hash_pairs.clear();
  app.set_ids.clear();
  app.shot_values.clear();
  app.shot_triples.clear();
  app.thumb_pngs.clear();
  app.thumb_pixels.clear();
  app.thumb_textures.clear();
  app.synthetic_record_in.clear();
  app.primary_hash_pairs.clear();
  app.primary_set_ids.clear();
  app.primary_thumb_pngs.clear();
  app.primary_thumb_pixels.clear();
  app.primary_thumb_textures.clear();
  app.timeline_slots.clear();
  app.manual_links.clear();
  app.no_link_marks.clear();
  app.auto_matches.clear();
  app.match_distances.clear();
  app.prepared_hash_pairs.clear();
  app.candidate_choice.clear();
  app.undo_stack.clear();
  app.redo_stack.clear();
  app.idt_history.clear();
  app.idt_history_kept = {};
  app.color_groups.clear();
  app.color_groups_all.clear();
  app.resolve_group_names.clear();
  app.group_set_matches.clear();
  app.group_name_input.clear();
  app.slot_views.clear();
  app.link_tables.clear();
  app.saved_links_by_name.clear();
  forget_primary_hash_copies(app);
  app.selected_shots.clear();
  app.shot_count = 0;
  app.primary_thumb_width = 0;
  app.primary_thumb_height = 0;
  app.last_clustered_at.reset();
  app.cluster_workspace.clear();  // its distances belong to the job just closed

  app.next_slot_id = 1;
  begin_timeline_generation(app);
  app.next_idt_batch_id = 1;
  app.sets_revision += 1;
  app.group_match_revision = 0;
  app.group_match_key = 0;
  app.group_match_suggestions = app.allow_group_suggestions;

  app.compare_filter_flags = {false, false, false};
  app.protect_grouped_shots = true;
  app.compare_prep_running = false;
  app.compare_dirty = true;
  app.link_mode.reset();

  app.timeline_list_rx.reset();
  app.pipeline_log_rx.reset();
  app.pipeline_result_rx.reset();
  app.import_progress_rx.reset();
  app.import_result_rx.reset();
  app.compare_prep_rx.reset();
  app.group_sync_rx.reset();
  app.autosave_rx.reset();
  app.timeline_poll_in_flight = false;
  app.first_timeline_poll = false;
  app.grabbing = false;
  app.importing = false;
  app.verifying_stills = false;
  app.group_sync_pending = false;
  app.groups_view_entered = false;
  app.compare_view_entered = false;
  app.grab_progress = {0, 0};
  app.verify_progress = {0, 0};
  app.import_stage = ImportStage::Importing;
  app.pipeline_still_source.reset();
  app.reminder_still_source.reset();
  app.next_autosave_at.reset();

  app.resolve_timelines.clear();
  app.resolve_timeline_ids.clear();
  app.resolve_current_timeline.reset();
  app.resolve_timeline_choice.reset();
  app.selected_group.reset();
  app.group_to_delete.reset();
  app.job_path.reset();
  app.import_dialog_message.reset();
  app.import_edl_path.reset();
  app.no_stills_timeline.reset();
  app.no_stills_prompted_for.reset();
  app.reminder_dialog_open = false;
  app.no_stills_dialog_open = false;
  app.resolve_not_open_dialog_open = false;
  app.timeline_picker_open = false;
  app.import_dialog_open = false;
  app.link_shots_state.reset();
  app.assign_set_dialog.reset();
  app.resolution_mismatch.reset();

  app.status = "New job";
}

// The built-in workflow comes first, followed by the App's own in their stored order.
std::vector<WorkflowDef> builtin_workflows(const App& app) {
  std::vector<WorkflowDef> workflows;
  workflows.reserve(app.workflows.size() + 1);
  workflows.push_back(WorkflowDef{"Multiple Timeline Prep",
                                  {WorkflowStep::CreateTimelinesFromCurrentBin,
                                   WorkflowStep::MatchTimelineResolution,
                                   WorkflowStep::InheritProjectColorSettings}});
  workflows.insert(workflows.end(), app.workflows.begin(), app.workflows.end());
  return workflows;
}

}  // namespace corvane
