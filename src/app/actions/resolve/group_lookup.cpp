/*
 * Answers the groups-and-sets lookups. The Primary timeline is found by slot id, then by name; it
 * is either the working timeline or a stored slot. A named colour group is looked for first in the
 * Primary's lists, then in the slots, and counts only when a member has a thumbnail.
 * `secondaries_by_primary` turns manual links, auto matches and no-link marks into a map from
 * Primary shot to working shots. `corresponding_working_shot` maps a slot shot to its Primary
 * shot, then to the linked working shots through that map, and picks the nearest by hash distance.
 * Only `secondaries_by_primary` changes the App, by restarting a stale comparison.
 */
#include "app/actions/resolve/group_lookup.h"

#include <algorithm>
#include <cmath>

#include "app/actions/compare.h"
#include "similarity/hash.h"
#include "similarity/hash_table.h"
#include "util/text.h"

namespace corvane {

namespace {

const TimelineSlot* slot_with_id(const App& app, std::uint64_t id) {
  const auto slot = std::find_if(app.timeline_slots.begin(), app.timeline_slots.end(),
                                 [&](const TimelineSlot& s) { return s.id == id; });
  return slot == app.timeline_slots.end() ? nullptr : &*slot;
}

// Byte-for-byte name match; when several slots share a name, the first wins.
const TimelineSlot* slot_named(const App& app, const std::string& name) {
  const auto slot = std::find_if(app.timeline_slots.begin(), app.timeline_slots.end(),
                                 [&](const TimelineSlot& s) { return s.name == name; });
  return slot == app.timeline_slots.end() ? nullptr : &*slot;
}

// An id of 0 is treated as no id.
bool holds_primary_id(const App& app) { return app.primary_slot_id && *app.primary_slot_id != 0; }

// Pointers to the App's own vectors. A slot's pointers last only while `timeline_slots` is not
// reallocated.
GroupLists own_lists(const App& app) { return GroupLists{&app.color_groups, &app.color_groups_all}; }
GroupLists lists_of(const TimelineSlot& slot) { return GroupLists{&slot.color_groups, &slot.color_groups_all}; }

// A member can be shown when either thumbnail list has an entry for it.
bool showable(std::uint64_t member, const OptionalBytesList& pngs, const OptionalBytesList& pixels) {
  // Either list may be shorter than the member index: member 5 with three PNGs but a pixel entry
  // at 5 is still showable.
  return (member < pngs.size() && pngs[static_cast<std::size_t>(member)]) ||
         (member < pixels.size() && pixels[static_cast<std::size_t>(member)]);
}

// The first group of the name with members, when one of its members can be shown.
const ColorGroupMembers* shown_group(const std::vector<ColorGroupMembers>& groups, std::string_view name,
                                     const OptionalBytesList& pngs, const OptionalBytesList& pixels) {
  // Only the first non-empty group of that name is tested. If none of its members can be shown, a
  // later group of the same name is not tried.
  const auto group = std::find_if(groups.begin(), groups.end(), [&](const ColorGroupMembers& g) {
    return g.name == name && !g.members.empty();
  });
  if (group == groups.end()) return nullptr;
  const bool any = std::any_of(group->members.begin(), group->members.end(),
                               [&](std::uint64_t m) { return showable(m, pngs, pixels); });
  return any ? &*group : nullptr;
}

const HashPair* hash_at(const HashPairList& list, std::uint64_t i) {
  // Null for an index past the list or an empty entry.
  return i < list.size() && list[static_cast<std::size_t>(i)] ? &*list[static_cast<std::size_t>(i)] : nullptr;
}

// The slot's own nearest Primary shot, within the cutoff.
std::optional<std::uint64_t> nearest_primary_of_slot(const App& app, const TimelineSlot& slot, const HashPair& hash) {
  // The EDL's frame size is preferred when both sides are non-zero; otherwise the thumbnail size
  // is used.
  std::uint32_t width = slot.thumb_width;
  std::uint32_t height = slot.thumb_height;
  if (slot.edl.width.value_or(0) != 0 && slot.edl.height.value_or(0) != 0) {
    width = *slot.edl.width;
    height = *slot.edl.height;
  }
  const HashPairList* candidates = &app.primary_hash_pairs;
  // The aspect-specific list is used only while the prepared hashes are current; otherwise every
  // Primary hash is a candidate.
  if (const std::optional<std::uint32_t> key = aspect_key(width, height); key && prepared_hashes_current(app)) {
    if (const auto list = app.primary_hashes_by_aspect.find(*key); list != app.primary_hashes_by_aspect.end()) {
      candidates = &list->second;
    }
  }
  const auto cutoff = static_cast<float>(app.match_cutoff);
  if (const HashPairTable* table = packed_primary_table(app, *candidates)) {
    // A search over the whole packed table. The cutoff is inclusive, as in the scan below.
    const std::optional<IndexDistance> nearest = nearest_entry(hash, *table, table->size());
    if (nearest && nearest->second <= cutoff) return nearest->first;
    return std::nullopt;
  }
  // Not packed (another aspect than the working one): the same answer from the list.
  std::optional<std::uint64_t> best;
  float best_distance = 0.0f;
  // Only a strictly smaller distance replaces the best, so ties keep the lower index.
  for (std::size_t j = 0; j < candidates->size(); ++j) {
    if (!(*candidates)[j]) continue;
    const float d = hash_pair_distance(hash, *(*candidates)[j]);
    if (!best || d < best_distance) {
      best = j;
      best_distance = d;
    }
  }
  if (best && best_distance <= cutoff) return best;
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> primary_slot_of(const App& app) {
  // A non-zero id wins. Otherwise the Primary's name finds the working timeline first, then the
  // first slot of that name.
  if (holds_primary_id(app)) return app.primary_slot_id;
  if (!app.primary_name) return std::nullopt;
  if (app.current_name == app.primary_name) return app.current_slot_id;
  if (const TimelineSlot* slot = slot_named(app, *app.primary_name)) return slot->id;
  return std::nullopt;
}

std::optional<GroupLists> primary_color_groups(const App& app) {
  if (const std::optional<std::uint64_t> id = primary_slot_of(app)) {
    // An id equal to the working timeline's gives the App's own lists, not a slot's.
    if (id == app.current_slot_id) return own_lists(app);
    if (const TimelineSlot* slot = slot_with_id(app, *id)) return lists_of(*slot);
  }
  // An id that matches no slot falls through to the name lookup.
  if (!app.primary_name) return std::nullopt;
  if (app.current_name == app.primary_name) return own_lists(app);
  if (const TimelineSlot* slot = slot_named(app, *app.primary_name)) return lists_of(*slot);
  return std::nullopt;
}

std::optional<GroupShotsLocation> locate_group_shots(const App& app, std::string_view name) {
  const std::string_view wanted = trim(name);
  if (wanted.empty()) return std::nullopt;
  if (const std::optional<GroupLists> lists = primary_color_groups(app)) {
    if (const ColorGroupMembers* group =
            shown_group(*lists->groups, wanted, app.primary_thumb_pngs, app.primary_thumb_pixels)) {
      return GroupShotsLocation{std::nullopt, app.primary_name.value_or("Primary"), group->members};
    }
  }
  std::optional<std::size_t> primary_slot;
  const auto index_of = [&](const TimelineSlot* slot) -> std::optional<std::size_t> {
    if (!slot) return std::nullopt;
    // A pointer difference, so the result is the slot's index in `timeline_slots`.
    return static_cast<std::size_t>(slot - app.timeline_slots.data());
  };
  if (app.primary_slot_id) primary_slot = index_of(slot_with_id(app, *app.primary_slot_id));
  // A Primary that is the working timeline has no slot, whatever slot bears its name.
  const bool primary_is_working = holds_primary_id(app) && app.primary_slot_id == app.current_slot_id;
  // The name is used only when no slot has the id and the Primary is not the working timeline.
  if (!primary_slot && !primary_is_working && app.primary_name) {
    primary_slot = index_of(slot_named(app, *app.primary_name));
  }
  const auto answer = [&](std::size_t i) -> std::optional<GroupShotsLocation> {
    const TimelineSlot& slot = app.timeline_slots[i];
    const ColorGroupMembers* group = shown_group(slot.color_groups, wanted, slot.thumb_pngs, slot.thumb_pixels);
    if (!group) return std::nullopt;
    return GroupShotsLocation{i, slot.name, group->members};
  };
  if (primary_slot) {
    if (auto found = answer(*primary_slot)) return found;
  }
  for (std::size_t i = 0; i < app.timeline_slots.size(); ++i) {
    // True only when `primary_slot` holds this index, so the Primary's slot is not tested twice.
    if (i == primary_slot) continue;
    if (auto found = answer(i)) return found;
  }
  return std::nullopt;
}

SecondariesByPrimary secondaries_by_primary(App& app) {
  // Restarts a stale comparison, so the matches read below are current.
  if (app.compare_dirty) start_compare(app);
  // Without an EDL, the longest of the three lists sets how many shots are read.
  const std::size_t n = app.current_edl ? app.current_edl->events.size()
                                        : std::max({app.auto_matches.size(), app.manual_links.size(),
                                                    app.no_link_marks.size()});
  SecondariesByPrimary map;
  for (std::size_t i = 0; i < n; ++i) {
    // A no-link mark drops the shot even if it has a link.
    if (i < app.no_link_marks.size() && app.no_link_marks[i]) continue;
    // A manual link overrides the auto match. Because i rises, each list in the map comes out
    // ascending.
    std::optional<std::uint64_t> primary = i < app.manual_links.size() ? app.manual_links[i] : std::nullopt;
    if (!primary && i < app.auto_matches.size()) primary = app.auto_matches[i];
    if (primary) map[*primary].push_back(i);
  }
  return map;
}

std::optional<std::uint64_t> nearest_shot(const App& app, const std::vector<std::uint64_t>& shots,
                                          const std::optional<HashPair>& target) {
  if (shots.empty()) return std::nullopt;
  if (target) {
    std::optional<std::uint64_t> best;
    float best_distance = 0.0f;
    for (std::uint64_t shot : shots) {
      // A prepared hash is preferred, with the raw hash as fallback; shots with neither are
      // skipped.
      const HashPair* hash = hash_at(prepared_hashes_now(app), shot);
      if (!hash) hash = hash_at(app.hash_pairs, shot);
      if (!hash) continue;
      const float d = hash_pair_distance(*hash, *target);
      if (std::isnan(d)) continue;
      // On equal distance the lower shot index wins, whatever order `shots` is in.
      if (!best || d < best_distance || (d == best_distance && shot < *best)) {
        best = shot;
        best_distance = d;
      }
    }
    if (best) return best;
  }
  // With no target or no usable hash, the smallest index. `shots` is non-empty here.
  return *std::min_element(shots.begin(), shots.end());
}

std::optional<std::uint64_t> nearest_linked_secondary(const App& app, std::uint64_t p,
                                                      const SecondariesByPrimary& map) {
  const auto linked = map.find(p);
  if (linked == map.end()) return std::nullopt;
  // The Primary shot's own hash is the target; without one the smallest linked index is returned.
  const HashPair* target = hash_at(app.primary_hash_pairs, p);
  return nearest_shot(app, linked->second, target ? std::optional<HashPair>(*target) : std::nullopt);
}

std::optional<std::uint64_t> corresponding_working_shot(const App& app, std::size_t slot_index, std::uint64_t shot,
                                                        const SecondariesByPrimary& map) {
  const std::optional<std::uint64_t> primary_id = primary_slot_of(app);
  if (slot_index >= app.timeline_slots.size()) return std::nullopt;
  const TimelineSlot& slot = app.timeline_slots[slot_index];
  if (shot >= slot.edl.events.size()) return std::nullopt;
  const auto b = static_cast<std::size_t>(shot);
  const HashPair* hash = hash_at(slot.hash_pairs, shot);

  std::optional<std::uint64_t> primary_shot;
  if (primary_id) {
    // The slot is the Primary, so the shot is its own Primary shot.
    if (slot.id == *primary_id) {
      primary_shot = shot;
    } else if (const auto table = app.link_tables.find({slot.id, *primary_id});
               table != app.link_tables.end() && b < table->second.size()) {
      // The link table is keyed by (slot id, Primary id). Entry b may hold no Primary shot, which
      // leads to the name-based fallbacks below.
      primary_shot = table->second[b].primary;
    }
  }
  if (!primary_shot) {
    if (!app.primary_name) return std::nullopt;
    // With no Primary id, a slot named like the Primary is taken as the Primary.
    if (!primary_id && slot.name == *app.primary_name) {
      primary_shot = shot;
    } else if (const auto saved = slot.saved_links_by_name.find(*app.primary_name);
               saved != slot.saved_links_by_name.end() && b < saved->second.size() && saved->second[b]) {
      primary_shot = saved->second[b];
    } else if (hash) {
      primary_shot = nearest_primary_of_slot(app, slot, *hash);
    }
  }
  if (!primary_shot) return std::nullopt;
  const auto linked = map.find(*primary_shot);
  if (linked == map.end()) return std::nullopt;
  // Among the working shots linked to that Primary shot, the nearest to the slot shot's own hash.
  return nearest_shot(app, linked->second, hash ? std::optional<HashPair>(*hash) : std::nullopt);
}

}  // namespace corvane
