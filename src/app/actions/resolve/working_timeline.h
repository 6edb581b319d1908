// The working timeline as the writes into Resolve name it, and the keeping of Resolve's current
// timeline across runs whose steps make other timelines current.
#pragma once

#include <optional>
#include <string>

#include "app/app.h"
#include "resolve_control/timeline_identity.h"
#include "util/result.h"

namespace corvane {

// The working timeline by its name (the program holds no unique id for it); absent without a
// name, when nothing can be checked.
std::optional<TimelineIdentity> working_timeline_identity(const App& app);

// Resolve's current timeline when a run began, to be made current again at its end.
struct KeptTimeline {
  Result<std::optional<TimelineIdentity>> before;
};

KeptTimeline keep_current_timeline();

// Makes the kept timeline current again. Returns what the status must add when that fails,
// " (could not put back '{name}' as Resolve's current timeline: {e})" (or, when it could not
// be read, " (could not read Resolve's current timeline to put it back: {e})"); else "".
std::string put_back_current_timeline(const KeptTimeline& kept);

// The same after a run that failed: when the timeline could not even be read before it, the
// run's own error already tells why, and nothing is added.
std::string put_back_after_failure(const KeptTimeline& kept);

}  // namespace corvane
