// Shot links: the link store, its one mutator and the five user actions.
#include <algorithm>
#include <string>
#include <utility>

#include "app/actions/compare.h"
#include "app/actions/link_filter.h"
#include "app/actions/resolve/group_matching.h"
#include "app/slots.h"

namespace corvane {

namespace {

using PairKey = std::pair<std::uint64_t, std::uint64_t>;

// Slot id 0 counts as unset; without a pair neither the link tables nor undo are used.
bool timeline_pair_set(const App& app) {
  return app.current_slot_id && app.primary_slot_id && *app.current_slot_id != 0 && *app.primary_slot_id != 0;
}

// Dereferences both ids, so it is only valid after timeline_pair_set.
PairKey pair_key(const App& app) { return {*app.current_slot_id, *app.primary_slot_id}; }

// The working shot count n; every per-shot list is sized against it.
std::size_t secondary_count(const App& app) { return app.current_edl ? app.current_edl->events.size() : 0; }

// Cut or pad: entries kept, new ones appended, the surplus dropped.
template <typename List, typename Value>
void cut_or_pad(List& list, std::size_t n, const Value& value) {
  list.resize(n, value);
}

// Replaced whole by n fresh entries when its length is not n.
template <typename List, typename Value>
void replace_if_length_differs(List& list, std::size_t n, const Value& value) {
  if (list.size() != n) list.assign(n, value);
}

bool contains(const std::vector<std::uint64_t>& list, std::uint64_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// What `set_link_state` leaves to its caller: the matching pass and the re-sync run at once,
// or once by a caller that changes many shots.
enum class Followup { Now, Caller };

// The steps of set_link_state up to its recompute; true when the shot changed.
bool change_link_state(App& app, std::uint64_t s, bool link, std::uint64_t p, bool mark, Followup followup) {
  const std::size_t n = secondary_count(app);
  if (n == 0) return false;
  cut_or_pad(app.manual_links, n, std::optional<std::uint64_t>{});
  cut_or_pad(app.no_link_marks, n, false);
  if (s >= n) return false;
  const auto i = static_cast<std::size_t>(s);
  const std::optional<std::uint64_t>& current = app.manual_links[i];
  // Unlinking compares only that no link is held, so p is ignored. Example: a shot holding 4,
  // asked to link to 4 with its mark unchanged, returns false without touching any store.
  const bool same_link = link ? current == p : !current.has_value();
  if (same_link && app.no_link_marks[i] == mark) return false;
  // With a pair the App lists are not written here: persist_links updates the table and
  // restore_saved_links rebuilds manual_links and no_link_marks from it, starting the compare too.
  // Without a pair the lists themselves are the store and persist_links only updates the copy kept
  // under the Primary name.
  if (timeline_pair_set(app)) {
    persist_links(app, s, link, p, mark);
    if (followup == Followup::Now) restore_saved_links(app);
  } else {
    app.manual_links[i] = link ? std::optional<std::uint64_t>(p) : std::nullopt;
    app.no_link_marks[i] = mark;
    persist_links(app, s, link, p, mark);
    if (followup == Followup::Now) start_compare(app);
  }
  return true;
}

// The start every user action shares: false when there are no working shots. Lists of
// another length (an older EDL's) are discarded.
bool common_start(App& app) {
  const std::size_t n = secondary_count(app);
  if (n == 0) return false;
  replace_if_length_differs(app.manual_links, n, std::optional<std::uint64_t>{});
  replace_if_length_differs(app.no_link_marks, n, false);
  return true;
}

// The snapshot is taken from the table before any change; record_if_taken compares it with the
// table afterwards.
std::optional<std::vector<ShotLink>> links_before(const App& app) {
  if (!timeline_pair_set(app)) return std::nullopt;
  return stored_links_for_pair(app, *app.current_slot_id, *app.primary_slot_id, secondary_count(app));
}

void record_if_taken(App& app, std::optional<std::vector<ShotLink>> before) {
  if (!before) return;
  std::vector<ShotLink> after = stored_links_for_pair(app, *app.current_slot_id, *app.primary_slot_id,
                                                      secondary_count(app));
  record_link_change(app, *app.current_slot_id, *app.primary_slot_id, std::move(*before), std::move(after));
}

// The Secondary shot that held Primary shot p before it is linked elsewhere.
std::optional<std::uint64_t> previous_holder(const App& app, std::uint64_t p) {
  // With a table, the lowest-index shot holding p as an option or primary wins; manual_links is
  // consulted only when the pair has no table yet.
  if (!timeline_pair_set(app)) return std::nullopt;
  const auto table = app.link_tables.find(pair_key(app));
  if (table != app.link_tables.end()) {
    for (std::size_t i = 0; i < table->second.size(); ++i) {
      const ShotLink& link = table->second[i];
      if (contains(link.options, p) || link.primary == p) return i;
    }
    return std::nullopt;
  }
  for (std::size_t i = 0; i < app.manual_links.size(); ++i) {
    if (app.manual_links[i] == p) return i;
  }
  return std::nullopt;
}

// Numbers shots from 1: index 0 shows as #1.
std::string shot_number(std::uint64_t index) { return std::to_string(index + 1); }

}  // namespace

void normalize_shot_link(ShotLink& link) {
  // In place: a shot has a handful of options, and most have none repeated.
  auto kept = link.options.begin();
  for (auto it = link.options.begin(); it != link.options.end(); ++it) {
    // kept marks the end of the deduplicated prefix, so each value is looked up among those kept;
    // {3, 5, 3} becomes {3, 5} in its first order.
    if (std::find(link.options.begin(), kept, *it) == kept) *kept++ = *it;
  }
  link.options.erase(kept, link.options.end());
  // A primary must be one of the options: options {3, 5} with primary 7 end with primary 3, and
  // empty options clear the primary.
  if (link.primary && !contains(link.options, *link.primary)) {
    link.primary = link.options.empty() ? std::nullopt : std::optional<std::uint64_t>(link.options.front());
  }
}

std::vector<ShotLink> stored_links_for_pair(const App& app, std::uint64_t secondary_slot_id,
                                            std::uint64_t primary_slot_id, std::size_t n) {
  std::vector<ShotLink> links;
  if (const auto table = app.link_tables.find({secondary_slot_id, primary_slot_id}); table != app.link_tables.end()) {
    // Read-only: at most n entries are copied and the rest padded with default links, so a missing
    // table gives n empty links.
    links.assign(table->second.begin(), table->second.begin() + static_cast<std::ptrdiff_t>(std::min(n, table->second.size())));
  }
  links.resize(n);
  return links;
}

// Writes one shot's change to two stores: the pair's table when a pair is set, and the list kept
// under the Primary's name when one is set. Only the table keeps the mark.
void persist_links(App& app, std::uint64_t s, bool link, std::uint64_t p, bool mark) {
  const std::size_t n = secondary_count(app);
  if (s >= n) return;
  const auto shot = static_cast<std::size_t>(s);
  if (timeline_pair_set(app)) {
    // Creates the pair's table on first use and resizes it to the current n.
    std::vector<ShotLink>& table = app.link_tables[pair_key(app)];
    table.resize(n);
    if (link) {
      // A Primary shot goes to one Secondary at a time: p is removed from every other shot's
      // options, and a shot whose primary was p falls back to its first remaining option.
      for (std::size_t i = 0; i < n; ++i) {
        if (i == shot) continue;
        ShotLink& other = table[i];
        std::erase(other.options, p);
        if (other.primary == p) {
          other.primary = other.options.empty() ? std::nullopt : std::optional<std::uint64_t>(other.options.front());
        }
        normalize_shot_link(other);
      }
      ShotLink& target = table[shot];
      // Normalizing before the push keeps p from being added twice; the final normalize leaves
      // primary p since p is now an option.
      normalize_shot_link(target);
      if (!contains(target.options, p)) target.options.push_back(p);
      target.primary = p;
      target.no_link = mark;
      normalize_shot_link(target);
    } else {
      ShotLink& target = table[shot];
      normalize_shot_link(target);
      // Unlinking drops only the primary; the shot's options stay.
      target.primary.reset();
      target.no_link = mark;
    }
  }
  if (app.primary_name) {
    OptionalIndexList& saved = app.saved_links_by_name[*app.primary_name];
    saved.resize(n);
    // The name-keyed list is resized to the current n, so it follows the Current EDL's length.
    saved[shot] = link ? std::optional<std::uint64_t>(p) : std::nullopt;
  }
}

void store_links_for_pair(App& app) {
  const std::size_t n = secondary_count(app);
  // The whole name-keyed list is replaced; no-link marks are not part of it.
  if (n == 0 || !app.primary_name) return;
  OptionalIndexList links(app.manual_links.begin(),
                          app.manual_links.begin() + static_cast<std::ptrdiff_t>(std::min(n, app.manual_links.size())));
  links.resize(n);
  app.saved_links_by_name.insert_or_assign(*app.primary_name, std::move(links));
}

void restore_saved_links(App& app) {
  const std::size_t n = secondary_count(app);
  if (n == 0) return;
  cut_or_pad(app.manual_links, n, std::optional<std::uint64_t>{});
  cut_or_pad(app.no_link_marks, n, false);
  const bool pair = timeline_pair_set(app);
  // Every entry is cleared, then filled from the pair's table (links and marks) or, when the pair
  // has no table, from the name-keyed list (links only, marks stay false).
  std::fill(app.manual_links.begin(), app.manual_links.end(), std::nullopt);
  std::fill(app.no_link_marks.begin(), app.no_link_marks.end(), false);
  if (pair) {
    if (const auto table = app.link_tables.find(pair_key(app)); table != app.link_tables.end()) {
      for (std::size_t i = 0; i < n && i < table->second.size(); ++i) {
        app.manual_links[i] = table->second[i].primary;
        app.no_link_marks[i] = table->second[i].no_link;
      }
    } else if (app.primary_name) {
      if (const auto saved = app.saved_links_by_name.find(*app.primary_name); saved != app.saved_links_by_name.end()) {
        for (std::size_t i = 0; i < n && i < saved->second.size(); ++i) app.manual_links[i] = saved->second[i];
      }
    }
    // Without a pair the links were just cleared; saving them would wipe the Primary's copy.
    store_links_for_pair(app);
  }
  // Runs whenever there is at least one shot, pair or not.
  start_compare(app);
}

void record_link_change(App& app, std::uint64_t secondary_slot_id, std::uint64_t primary_slot_id,
                        std::vector<ShotLink> before, std::vector<ShotLink> after) {
  // An identical before and after leaves both stacks alone; any recorded change empties the redo
  // stack.
  if (before == after) return;
  app.undo_stack.push_back(LinkChange{std::move(before), std::move(after), secondary_slot_id, primary_slot_id});
  app.redo_stack.clear();
}

void set_link_state(App& app, std::uint64_t s, bool link, std::uint64_t p, bool mark) {
  // Groups are re-synced only when the shot actually changed.
  if (change_link_state(app, s, link, p, mark, Followup::Now)) sync_resolve_groups(app);
}

void link_secondary_to_primary(App& app, std::uint64_t s, std::uint64_t p) {
  if (!common_start(app) || s >= secondary_count(app)) return;
  std::optional<std::vector<ShotLink>> before = links_before(app);
  // Read before the change, since linking removes p from its previous holder.
  const std::optional<std::uint64_t> holder = previous_holder(app, p);
  set_link_state(app, s, true, p, false);
  record_if_taken(app, std::move(before));
  // k counts the shot's options after linking: s 0, p 4 and options {2, 4} read Secondary #1 to
  // Primary #5 with (+1 alternate).
  const std::size_t k = shot_link_options(app, s).size();
  std::string status = "Linked Secondary #" + shot_number(s) + " \u27A1 Primary #" + shot_number(p);
  if (k >= 2) status += " (+" + std::to_string(k - 1) + " alternate)";
  if (holder && *holder != s) status += " (moved from Secondary #" + shot_number(*holder) + ")";
  app.status = std::move(status);
}

void clear_link(App& app, std::uint64_t s) {
  if (!common_start(app) || s >= secondary_count(app)) return;
  std::optional<std::vector<ShotLink>> before = links_before(app);
  // The current mark is passed on, so clearing a link leaves the no-link mark as it was.
  set_link_state(app, s, false, 0, app.no_link_marks[static_cast<std::size_t>(s)]);
  record_if_taken(app, std::move(before));
  app.status = "Cleared link for Secondary #" + shot_number(s);
}

void mark_no_link(App& app, std::uint64_t s) {
  if (!common_start(app) || s >= secondary_count(app)) return;
  std::optional<std::vector<ShotLink>> before = links_before(app);
  set_link_state(app, s, false, 0, true);
  record_if_taken(app, std::move(before));
  app.status = "Marked Secondary #" + shot_number(s) + " as no link";
}

void clear_no_link(App& app, std::uint64_t s) {
  if (!common_start(app) || s >= secondary_count(app)) return;
  std::optional<std::vector<ShotLink>> before = links_before(app);
  const std::optional<std::uint64_t> current = app.manual_links[static_cast<std::size_t>(s)];
  // The existing link is passed back so only the mark changes.
  set_link_state(app, s, current.has_value(), current.value_or(0), false);
  record_if_taken(app, std::move(before));
  app.status = "Cleared no link for Secondary #" + shot_number(s);
}

void unlink_shots_in_view(App& app) {
  if (!common_start(app)) return;
  const std::size_t n = secondary_count(app);
  // The shots are collected before any change, since each change sets a mark that removes the shot
  // from the filter.
  const std::vector<bool> grouped = grouped_shots(build_group_overview(app), n);
  std::vector<std::uint64_t> in_view;
  for (std::size_t i = 0; i < n; ++i) {
    if (shot_in_view_filter(app, grouped, i)) in_view.push_back(i);
  }
  if (in_view.empty()) return;
  std::optional<std::vector<ShotLink>> before = links_before(app);
  bool changed = false;
  // Shots already unlinked and marked report no change; the pass and re-sync are skipped per shot.
  for (std::uint64_t i : in_view) changed |= change_link_state(app, i, false, 0, true, Followup::Caller);
  // The matches depend only on the final links: one pass and one re-sync for the whole view.
  if (changed) {
    if (timeline_pair_set(app)) {
      restore_saved_links(app);
    } else {
      start_compare(app);
    }
    sync_resolve_groups(app);
  }
  record_if_taken(app, std::move(before));
  // Counts shots in view, changed or not: one gives Unlinked 1 shot in view.
  app.status = "Unlinked " + std::to_string(in_view.size()) + " shot" + (in_view.size() == 1 ? "" : "s") + " in view";
}

bool shot_in_view_filter(const App& app, const std::vector<bool>& grouped, std::uint64_t i) {
  // The shots the view shows, but for those already marked.
  const ShotLinkState shot = shot_link_state(app, static_cast<std::size_t>(i), i < grouped.size() && grouped[i]);
  // Reads the App's current filter flags, so the result follows whatever filter the view has set.
  return !shot.no_link &&
         shot_passes_filter(link_filter_of(app.compare_filter_flags), app.protect_grouped_shots, shot);
}

}  // namespace corvane
