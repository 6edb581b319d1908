// Perceptual sets of the working timeline and the undo and redo of the user's changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/model_hooks.h"
#include "util/result.h"

namespace corvane {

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

// A new set: the smallest set id that no shot outside `shots` uses.
void assign_shots_to_new_set(App& app, const std::vector<std::uint64_t>& shots);

// Fills the "Assign to set" dialog, with up to five nearby sets as suggestions.
void open_assign_set_dialog(App& app, std::vector<std::uint64_t> shots);

// Undo and redo reach Resolve (IDT batches) and the link actions through the hooks. An entry
// moves to the other stack once applied, also when an IDT batch switched only some shots; a
// batch that switched none (Resolve refused it, or showed another timeline) stays where it was,
// with the reason in the status. apply_undo_entry tells whether the entry took effect.
bool apply_undo_entry(App& app, const UndoEntry& entry, bool forward, const ModelHooks& hooks);
void undo(App& app, const ModelHooks& hooks);
void redo(App& app, const ModelHooks& hooks);

}  // namespace corvane
