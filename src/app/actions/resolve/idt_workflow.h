// The IDT actions of the working timeline: the per-shot Rec.709 detection that pre-fills the
// IDT view's REC 709 apply list, the Rec.709 and automatic source IDT applies in Resolve, the
// recording of every batch of IDT changes (history, one undo entry, the job file), the
// per-shot source detections, and assigning chosen clips to a Resolve colour group.
//
// UI thread only; the Resolve calls block the frame. Shot lists go to Resolve sorted
// ascending, duplicates kept. Each action ends by replacing the status line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/ui/window.h"
#include "resolve_control/idt_switch.h"

namespace corvane {

// Forgets every source detection, its notes and its error: `count` empty entries, so the next
// camera-workflow preview analyses every shot again.
void reset_shot_detections(App& app, std::uint64_t count);

// The first verdict of one picture given as packed RGB bytes: does it look display-referred
// (clipped at both ends, or widely spread with some clipping)? Fewer than 16 samples is no.
bool looks_rec709(std::span<const std::uint8_t> rgb);

// Sizes `rec709_flags` to the shots (a new size starts every entry undetected and resets the
// source detections) and decides the undetected entries from the thumbnails, spreading a yes
// to look-alike shots. Entries already decided, the user's among them, stay.
void detect_rec709_shots(App& app);

// The IDT view's "Add" / "Remove": detection first, then the shot's flag; an index beyond the
// list is ignored.
void set_rec709_include(App& app, std::uint64_t shot, bool include);

// "Applied Rec.709 IDT to {} clip(s)" / "Auto-source IDT applied to {} clip(s)" with their
// counts and " (warnings): {first warning}" (a failure first, with its first reason), or
// "Rec.709 IDT apply failed: {e}" / "Auto-source IDT apply failed: {e}", also when Resolve
// shows another timeline than the working one (nothing is changed then). The clips
// changed become one IDT switch batch, timed by the window's clock. The automatic apply takes
// the DCTL folders of the preferences and resets the source detections after it succeeded.
void apply_rec709_to_shots(App& app, const Window& window, std::vector<std::uint64_t> shots);
void apply_auto_source_to_shots(App& app, const Window& window, std::vector<std::uint64_t> shots);

// One batch id and one time (ms since 1970, 0 before it) for all records, appended to the
// history with one undo entry (the redo stack is emptied), and the whole history written into
// the open job file, else the autosave file; a failed write is not reported. No records:
// nothing happens.
void record_idt_switch_batch(App& app, const std::vector<IdtSwitchRecord>& records, std::int64_t unix_ms);

// Puts the shots' clips into the named colour group (made when missing) or, without a name,
// out of their groups: "Assigned Resolve group '{}' to {} clip(s)" / "Cleared Resolve groups
// for {} clip(s)" (", unmatched {}", " (warnings): {first warning}"), or "Resolve group update
// failed: {e}" (also for a group that can be neither found nor made, and for another timeline
// shown in Resolve); then a colour-group re-sync that leaves this status when it succeeds.
void assign_resolve_group(App& app, std::vector<std::uint64_t> shots, const std::optional<std::string>& group);

// The same for the selected shots; "No clips selected" without a selection.
void assign_resolve_group_to_selection(App& app, const std::optional<std::string>& group);

}  // namespace corvane
