// The Compare view's "Transfer Grades": copying the Primary timeline's grades, input
// transforms and colour groups onto the matched shots of the working timeline in Resolve,
// after a check that the two timelines have one resolution. When they differ the "Timeline
// Resolution Mismatch" dialog decides: match the working timeline's resolution first, or
// continue without change. UI thread only; every Resolve call blocks the frame.
#pragma once

#include "app/app.h"

namespace corvane {

// Opens the mismatch dialog (fills `resolution_mismatch`) when the working timeline and its
// related Resolve timeline report different sizes, both read where the transfer finds them;
// otherwise transfers at once. "Primary timeline not set", "Current timeline not set".
void prepare_grade_transfer(App& app);

// The dialog's "Match resolution": the working timeline takes the related one's size, then
// the grades are transferred; false (with "Resolution update failed: {e}" in the state) when
// Resolve refuses the size.
bool match_resolution_then_transfer(App& app, ResolutionMismatchState& state);

// The transfer itself, also the dialog's "Continue without change": "Transferred grades: {n}
// applied" (with " on Resolve's timeline '{}'" when Resolve shows another) and the non-zero
// counts, or "Grade transfer failed: {e}" (also "the Primary '{}' is an EDL from a file that
// names no Resolve timeline yet"), followed by " (could not put back '{}' as Resolve's current
// timeline: {e})" when the timeline current before the copy cannot be made current again; then
// a colour-group re-sync.
void transfer_grades(App& app);

}  // namespace corvane
