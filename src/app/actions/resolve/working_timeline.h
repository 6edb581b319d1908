// The working timeline as the writes into Resolve name it, and the keeping of Resolve's current
// timeline across runs whose steps make other timelines current.
//
// A timeline taken from Resolve is known by Resolve's unique id (or, from a job written before
// ids were kept, by name until its first write finds it and keeps its id). An EDL read from a
// file names no Resolve timeline: its first write goes to the one Resolve shows, says so in
// the status, and binds the working timeline to it for the writes after it; the job keeps the
// binding (a slot, a saved job) until the EDL is imported again. A job of the previous format
// kept such an EDL under the file's name without saying so: while no Resolve timeline has its
// name, it is taken for one.
#pragma once

#include <optional>
#include <string>

#include "app/actions/resolve/write_target.h"
#include "app/app.h"
#include "resolve_control/timeline_identity.h"
#include "util/result.h"

namespace corvane {

// The Resolve timeline the working timeline is known to be: by unique id when the program holds
// one, else by name; absent for an EDL from a file that no write has bound yet, or without a name.
std::optional<TimelineIdentity> working_timeline_identity(const App& app);

// The Primary's Resolve timeline, as working_timeline_identity says it of its slot.
std::optional<TimelineIdentity> primary_timeline_identity(const App& app);

// Where a command on the working timeline as a whole goes. Reads Resolve's current timeline only
// while the working timeline's id is not known: an EDL from a file goes to it, and a timeline
// known by name takes its id when the names agree (or, when no Resolve timeline has its name,
// goes to it as an EDL from a file does).
// Errors: "Current EDL not loaded", those of reading Resolve's current timeline, and "Resolve has
// no current timeline: open the timeline of this EDL in Resolve and try again".
Result<WriteTarget> working_timeline_target(const App& app);

// Where a write shot by shot goes: working_timeline_target, and, for an EDL from a file that no
// write has bound (`unnamed`), only a timeline on which the matching finds at least half of its
// events; else "EDL '{name}' does not match the cut of Resolve's timeline '{timeline}': {found}
// of {events} shots found; open the timeline of this EDL in Resolve and try again", or the
// error of reading the timeline's items.
Result<WriteTarget> working_write_target(const App& app);

// After a write that went through: keeps the target's id with the working timeline, the
// bind of an EDL from a file only when the write reached a shot's clip (`reached`), as one that
// matched nothing is most likely another cut.
void bind_working_timeline(App& app, const WriteTarget& target, bool reached);

// " on Resolve's timeline '{name}'" for a write the working timeline does not name, else "".
std::string target_note(const WriteTarget& target);

// Resolve's current timeline when a run began, to be made current again at its end.
struct KeptTimeline {
  Result<std::optional<TimelineIdentity>> before;
};

KeptTimeline keep_current_timeline();

// For a run that found its timeline itself and may write one Resolve does not show: target_note
// for a write the working timeline does not name, else " on Resolve's timeline '{name}'" when
// `written` (as the run found it) is not the timeline Resolve showed when the run began, or,
// when that one bears the same name, " on the working timeline '{name}', not the timeline of
// that name that Resolve shows".
std::string written_note(const WriteTarget& target, const KeptTimeline& kept, const TimelineIdentity& written);

// Makes the kept timeline current again. Returns what the status must add when that fails,
// " (could not put back '{name}' as Resolve's current timeline: {e})" (or, when it could not
// be read, " (could not read Resolve's current timeline to put it back: {e})"); else "".
std::string put_back_current_timeline(const KeptTimeline& kept);

// The same after a run that failed: when the timeline could not even be read before it, the
// run's own error already tells why, and nothing is added.
std::string put_back_after_failure(const KeptTimeline& kept);

}  // namespace corvane
