/*
 * Keeps the per-shot set ids of the current timeline and the undo and redo history of set, link
 * and IDT changes. Manual assignments record each shot's id before and after as a SetAssignment on
 * the undo stack, while reclustering replaces every id without recording anything.
 * apply_undo_entry plays any stored entry in either direction. undo and redo move an entry to the
 * other stack only when it applied, so a failed Resolve call leaves it where it was. When the undo
 * stack is empty, undo takes the last batch from idt_history instead.
 */
#include "app/sets.h"

#include <algorithm>
#include <map>
#include <utility>

#include "similarity/cluster.h"
#include "similarity/hash.h"
#include "util/text.h"

namespace corvane {

namespace {

// The shot count is zero while no EDL is loaded.
std::size_t event_count(const App& app) { return app.current_edl ? app.current_edl->events.size() : 0; }

// Resizing pads new shots with set 0 and drops ids beyond the shot count.
void resize_set_ids(App& app) { app.set_ids.resize(event_count(app), 0); }

// Sets each listed shot to its value; true when any id changed.
bool write_set_ids(App& app, const std::vector<std::uint64_t>& shots,
                   const std::vector<std::uint64_t>& values) {
  resize_set_ids(app);
  bool changed = false;
  // The lists are paired up to the shorter of the two, and shots outside the timeline are skipped.
  for (std::size_t i = 0; i < shots.size() && i < values.size(); ++i) {
    if (shots[i] >= app.set_ids.size()) continue;
    std::uint64_t& id = app.set_ids[static_cast<std::size_t>(shots[i])];
    if (id != values[i]) {
      id = values[i];
      changed = true;
    }
  }
  return changed;
}

// Any new change discards the redo history.
void push_undo(App& app, UndoEntry entry) {
  app.undo_stack.push_back(std::move(entry));
  app.redo_stack.clear();
}

Result<IdtBatchOutcome> run_idt_batch(const IdtBatchApplier& apply, std::vector<IdtSwitchEvent> events,
                                      bool forward) {
  // A missing applier is an error, which keeps the entry on its stack.
  if (!apply) return Error("Resolve is not available");
  return apply(std::move(events), forward);
}

const char* direction(bool forward) { return forward ? "Redo" : "Undo"; }

// "{Undo|Redo} IDT switch batch ({n} shot(s))", and the first note when shots were not switched.
std::string batch_status(bool forward, const IdtBatchOutcome& outcome) {
  std::string status = std::string(direction(forward)) + " IDT switch batch (" + std::to_string(outcome.switched) +
                       " shot(s))";
  if (!outcome.notes.empty()) status += " (warnings): " + outcome.notes.front();
  return status;
}

}  // namespace

void recluster_sets(App& app) {
  // The new ids replace everything, and the step is not recorded on the undo stack. The candidate
  // choices are cleared and the comparison is marked dirty.
  app.set_ids = cluster_shots(app.hash_pairs, app.cluster_threshold, app.cluster_workspace);
  app.sets_revision += 1;
  app.compare_dirty = true;
  app.candidate_choice.clear();
  app.last_clustered_at = std::chrono::steady_clock::now();
  // The count is the largest id + 1. For example, ids {0, 2, 2} report 3 sets even though set 1 is
  // empty.
  const std::uint64_t sets =
      app.set_ids.empty() ? 0 : *std::max_element(app.set_ids.begin(), app.set_ids.end()) + 1;
  app.status = "Clustered into " + std::to_string(sets) + " sets";
}

void assign_shots_to_set(App& app, const std::vector<std::uint64_t>& shots,
                         std::uint64_t target_set, std::optional<std::string> status_text) {
  const std::size_t n = event_count(app);
  if (shots.empty() || n == 0) return;
  // A too-large id is refused with its one-based number; for example, id 9 on a 5-shot timeline
  // reports "Set 10".
  if (target_set > n) {
    app.status = "Set " + std::to_string(target_set + 1) + " does not exist: this timeline has " +
                 std::to_string(n) + " shot(s)";
    return;
  }
  resize_set_ids(app);
  SetAssignment change{shots, {}, std::vector<std::uint64_t>(shots.size(), target_set)};
  change.before.reserve(shots.size());
  for (const std::uint64_t shot : shots) {
    // A shot outside the timeline is recorded as having been in set 0.
    change.before.push_back(shot < app.set_ids.size() ? app.set_ids[static_cast<std::size_t>(shot)] : 0);
  }
  // When every shot is already in the target set, nothing is recorded, but the status is still
  // set.
  if (change.before != change.after) {
    // after is copied because change is moved into the undo stack before the ids are written.
    const std::vector<std::uint64_t> after = change.after;
    push_undo(app, std::move(change));
    if (write_set_ids(app, shots, after)) app.sets_revision += 1;
  }
  if (status_text) app.status = std::move(*status_text);
}

void assign_shots_to_typed_set(App& app, const std::vector<std::uint64_t>& shots,
                               std::string_view typed_text) {
  const std::size_t n = event_count(app);
  // The typed number is one-based. "0", a non-number, or a value above the shot count is refused,
  // while "3" assigns set id 2.
  const std::optional<std::uint64_t> number = parse_u64_decimal(trim(typed_text));
  if (!number || *number == 0 || *number > n) {
    app.status = "Enter a set number from 1 to " + std::to_string(n);
    return;
  }
  assign_shots_to_set(app, shots, *number - 1,
                      "Assigned " + std::to_string(shots.size()) + " shot(s) to Set " +
                          std::to_string(*number));
}

namespace {

// The smallest id that no shot outside `shots` uses. The largest id + 1 could reach the shot
// count, and the sets view lists no set at or above it.
std::uint64_t free_set_id(const App& app, const std::vector<std::uint64_t>& shots) {
  const std::size_t n = app.set_ids.size();
  // The moving shots' own ids do not count as used. With ids [0, 0, 1], moving shots 0 and 1 frees
  // id 0, which is returned.
  std::vector<bool> moving(n, false);
  for (const std::uint64_t shot : shots) {
    if (shot < n) moving[static_cast<std::size_t>(shot)] = true;
  }
  std::vector<bool> used(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (!moving[i] && app.set_ids[i] < n) used[static_cast<std::size_t>(app.set_ids[i])] = true;
  }
  // The result is n when every id below n is used by a shot that stays.
  return static_cast<std::uint64_t>(std::find(used.begin(), used.end(), false) - used.begin());
}

}  // namespace

void assign_shots_to_new_set(App& app, const std::vector<std::uint64_t>& shots) {
  const std::uint64_t next = free_set_id(app, shots);
  assign_shots_to_set(app, shots, next,
                      "Assigned " + std::to_string(shots.size()) + " shot(s) to new Set " +
                          std::to_string(next + 1));
}

void open_assign_set_dialog(App& app, std::vector<std::uint64_t> shots) {
  resize_set_ids(app);
  std::vector<std::uint64_t> current_sets;
  for (const std::uint64_t shot : shots) {
    if (shot < app.set_ids.size()) current_sets.push_back(app.set_ids[static_cast<std::size_t>(shot)]);
  }
  std::vector<std::uint64_t> suggestions;
  const HashPair* first = nullptr;
  // Suggestions come only when the first listed shot has a hash, since every distance is measured
  // against it.
  if (!shots.empty() && event_count(app) > 0 && shots.front() < app.hash_pairs.size() &&
      app.hash_pairs[static_cast<std::size_t>(shots.front())]) {
    first = &*app.hash_pairs[static_cast<std::size_t>(shots.front())];
  }
  if (first != nullptr) {
    // Nearest hashed shot per set; only sets that have shots are visited.
    std::map<std::uint64_t, float> nearest;
    for (std::size_t i = 0; i < app.set_ids.size() && i < app.hash_pairs.size(); ++i) {
      if (!app.hash_pairs[i]) continue;
      const float d = cluster_distance(*app.hash_pairs[i], *first).weighted;
      const auto [it, inserted] = nearest.emplace(app.set_ids[i], d);
      if (!inserted && d < it->second) it->second = d;
    }
    std::vector<std::pair<std::uint64_t, float>> ranked(nearest.begin(), nearest.end());
    // The map yields sets in id order, so the stable sort ranks equally near sets by ascending id.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    // The five nearest sets are kept before the shots' own sets are dropped, so fewer than five
    // suggestions can remain.
    if (ranked.size() > 5) ranked.resize(5);
    for (const auto& [set, distance] : ranked) {
      if (std::find(current_sets.begin(), current_sets.end(), set) == current_sets.end()) {
        suggestions.push_back(set);
      }
    }
  }
  app.assign_set_dialog = AssignSetState{std::move(shots), {}, std::move(suggestions)};
}

bool apply_undo_entry(App& app, const UndoEntry& entry, bool forward, const ModelHooks& hooks) {
  if (const auto* link = std::get_if<LinkChange>(&entry)) {
    // The table for this (secondary, primary) pair is overwritten with the side of the change
    // being applied.
    app.link_tables.insert_or_assign({link->secondary_slot_id, link->primary_slot_id},
                                     forward ? link->after : link->before);
    // The hooks run only when the change belongs to the pair of timelines now shown, both with
    // nonzero slot ids.
    if (app.current_slot_id && app.primary_slot_id && *app.current_slot_id != 0 && *app.primary_slot_id != 0 &&
        *app.current_slot_id == link->secondary_slot_id && *app.primary_slot_id == link->primary_slot_id) {
      if (hooks.restore_saved_links) hooks.restore_saved_links(app);
      if (hooks.sync_resolve_groups) hooks.sync_resolve_groups(app);
    }
    app.status = std::string(direction(forward)) + " link change";
  } else if (const auto* sets = std::get_if<SetAssignment>(&entry)) {
    const std::vector<std::uint64_t>& values = forward ? sets->after : sets->before;
    // A size mismatch or an unchanged set of ids leaves the revision alone.
    if (sets->shots.size() == values.size() && write_set_ids(app, sets->shots, values)) {
      app.sets_revision += 1;
    }
    app.status = std::string(direction(forward)) + " set assignment";
  } else if (const auto* batch = std::get_if<IdtSwitchBatch>(&entry)) {
    Result<IdtBatchOutcome> outcome = run_idt_batch(hooks.apply_idt_batch, batch->events, forward);
    if (!outcome) {
      app.status = std::string(direction(forward)) + " IDT switch batch failed: " + outcome.error().full();
      // Returning false tells undo and redo to keep the entry on the stack it came from.
      return false;
    }
    if (forward) {
      app.idt_history.insert(app.idt_history.end(), batch->events.begin(), batch->events.end());
    } else if (!batch->events.empty()) {
      const std::int64_t id = batch->events.front().batch_id;
      std::erase_if(app.idt_history, [&](const IdtSwitchEvent& e) { return e.batch_id == id; });
    }
    app.status = batch_status(forward, *outcome);
  }
  return true;
}

void undo(App& app, const ModelHooks& hooks) {
  if (!app.undo_stack.empty()) {
    UndoEntry entry = std::move(app.undo_stack.back());
    app.undo_stack.pop_back();
    // A batch that switched nothing is still applied in Resolve: it stays the next to undo.
    const bool applied = apply_undo_entry(app, entry, false, hooks);
    (applied ? app.redo_stack : app.undo_stack).push_back(std::move(entry));
    return;
  }
  if (app.idt_history.empty()) {
    app.status = "Nothing to undo";
    return;
  }
  // This walks back over the trailing events that share the last batch id. For history batch ids
  // [1, 1, 2, 2, 2], the three id-2 events are taken.
  const std::int64_t batch_id = app.idt_history.back().batch_id;
  auto start = app.idt_history.end();
  while (start != app.idt_history.begin() && std::prev(start)->batch_id == batch_id) --start;
  std::vector<IdtSwitchEvent> events(start, app.idt_history.end());
  Result<IdtBatchOutcome> outcome = run_idt_batch(hooks.apply_idt_batch, events, false);
  // On failure, the history is left untouched, so the same batch is tried again next time.
  if (!outcome) {
    app.status = "Undo IDT switch batch failed: " + outcome.error().full();
    return;
  }
  app.idt_history.erase(start, app.idt_history.end());
  // Placing the batch on the redo stack lets redo apply it forward again and re-append its events
  // to the history.
  app.redo_stack.push_back(IdtSwitchBatch{std::move(events)});
  app.status = batch_status(false, *outcome);
}

void redo(App& app, const ModelHooks& hooks) {
  if (app.redo_stack.empty()) {
    app.status = "Nothing to redo";
    return;
  }
  UndoEntry entry = std::move(app.redo_stack.back());
  app.redo_stack.pop_back();
  // An entry that fails to apply stays on the redo stack.
  const bool applied = apply_undo_entry(app, entry, true, hooks);
  (applied ? app.undo_stack : app.redo_stack).push_back(std::move(entry));
}

}  // namespace corvane
