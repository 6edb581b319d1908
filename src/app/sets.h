// Perceptual sets of the working timeline and the undo and redo of the user's changes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "util/result.h"

namespace corvane {

// What Resolve reports after switching the IDTs of one batch.
struct IdtBatchOutcome {
  std::uint64_t switched = 0;
  std::vector<std::string> notes;
};

// Switches the clips of the events back (forward false) or again (forward true) in Resolve.
using IdtBatchApplier =
    std::function<Result<IdtBatchOutcome>(std::vector<IdtSwitchEvent> events, bool forward)>;

// Recomputes the set ids from the working timeline's hashes.
void recluster_sets(App& app);

// Moves the shots into `target_set` and records the change for undo. A target above the
// shot count is refused with a status text, so set ids stay bounded by the shot count.
void assign_shots_to_set(App& app, const std::vector<std::uint64_t>& shots,
                         std::uint64_t target_set, std::optional<std::string> status_text);

// The dialog's typed set number, counted from 1; refused unless it is a number from 1 to the
// shot count.
void assign_shots_to_typed_set(App& app, const std::vector<std::uint64_t>& shots,
                               std::string_view typed_text);

// A new set one above the largest set id.
void assign_shots_to_new_set(App& app, const std::vector<std::uint64_t>& shots);

// Fills the "Assign to set" dialog, with up to five nearby sets as suggestions.
void open_assign_set_dialog(App& app, std::vector<std::uint64_t> shots);

void apply_undo_entry(App& app, const UndoEntry& entry, bool forward, const IdtBatchApplier& apply_idt);
void undo(App& app, const IdtBatchApplier& apply_idt);
void redo(App& app, const IdtBatchApplier& apply_idt);

}  // namespace corvane
