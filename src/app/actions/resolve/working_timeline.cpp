#include "app/actions/resolve/working_timeline.h"

#include "resolve_control/timelines.h"
#include "util/text.h"

namespace corvane {

std::optional<TimelineIdentity> working_timeline_identity(const App& app) {
  if (!app.current_name) return std::nullopt;
  return TimelineIdentity{*app.current_name, std::nullopt};
}

KeptTimeline keep_current_timeline() { return KeptTimeline{current_timeline_identity()}; }

std::string put_back_current_timeline(const KeptTimeline& kept) {
  if (!kept.before) {
    return " (could not read Resolve's current timeline to put it back: " + kept.before.error().full() + ")";
  }
  if (!*kept.before) return "";
  const TimelineIdentity& timeline = **kept.before;
  Result<void> made = make_timeline_current(timeline);
  if (made) return "";
  return " (could not put back '" + escape_control_characters(timeline.name) +
         "' as Resolve's current timeline: " + made.error().full() + ")";
}

std::string put_back_after_failure(const KeptTimeline& kept) {
  return kept.before ? put_back_current_timeline(kept) : std::string();
}

}  // namespace corvane
