#include "app/actions/resolve/working_timeline.h"

#include <algorithm>

#include "app/actions/record_ranges.h"
#include "resolve_control/shot_items.h"
#include "resolve_control/timelines.h"
#include "util/text.h"

namespace corvane {

namespace {

std::optional<TimelineIdentity> identity_of(const std::optional<std::string>& name, const ResolveTimelineRef& ref) {
  if (ref.unique_id) return TimelineIdentity{name.value_or(*ref.unique_id), ref.unique_id};
  if (ref.from_file || !name) return std::nullopt;
  return TimelineIdentity{*name, std::nullopt};
}

// Whether a Resolve timeline has the name; a list that cannot be read proves no absence.
bool resolve_has_timeline_named(const std::string& name) {
  Result<std::vector<std::string>> names = list_timeline_names();
  return !names || std::find(names->begin(), names->end(), name) != names->end();
}

}  // namespace

std::optional<TimelineIdentity> working_timeline_identity(const App& app) {
  return identity_of(app.current_name, app.current_resolve);
}

std::optional<TimelineIdentity> primary_timeline_identity(const App& app) {
  if (app.primary_slot_id && app.primary_slot_id == app.current_slot_id) return working_timeline_identity(app);
  if (app.primary_slot_id) {
    const auto slot = std::find_if(app.timeline_slots.begin(), app.timeline_slots.end(),
                                   [&](const TimelineSlot& s) { return s.id == *app.primary_slot_id; });
    if (slot != app.timeline_slots.end()) return identity_of(slot->name, slot->resolve);
  }
  if (!app.primary_name) return std::nullopt;
  return TimelineIdentity{*app.primary_name, std::nullopt};
}

Result<WriteTarget> working_timeline_target(const App& app) {
  if (!app.current_edl) return Error("Current EDL not loaded");
  const std::optional<TimelineIdentity> known = working_timeline_identity(app);
  if (known && known->unique_id) return WriteTarget{*known, false, false};
  Result<std::optional<TimelineIdentity>> shown = current_timeline_identity();
  if (known) {
    // Found again by name; when Resolve cannot be read the write's own check tells why.
    if (shown && *shown && (*shown)->name == known->name) return WriteTarget{**shown, true, false};
    // A name no Resolve timeline has is the file's of an EDL from a file, as the previous
    // format kept one: it goes on as one.
    if (!shown || resolve_has_timeline_named(known->name)) return WriteTarget{*known, false, false};
  }
  if (!shown) return std::move(shown).error();
  if (!*shown) return Error("Resolve has no current timeline: open the timeline of this EDL in Resolve and try again");
  return WriteTarget{**shown, true, true};
}

Result<WriteTarget> working_write_target(const App& app) {
  Result<WriteTarget> target = working_timeline_target(app);
  if (!target || !target->unnamed) return target;
  // Nothing but the shots themselves says the timeline shown is this EDL's cut.
  const EdlData& edl = *app.current_edl;
  Result<std::size_t> found =
      count_events_found(target->timeline, record_spans_of(edl), edl.fps_num, edl.fps_den, clip_names_of(edl));
  if (!found) return std::move(found).error();
  const std::size_t events = edl.events.size();
  if (*found >= events - events / 2) return target;
  return Error("EDL '" + escape_control_characters(app.current_name.value_or("Timeline")) +
               "' does not match the cut of Resolve's timeline '" + escape_control_characters(target->timeline.name) +
               "': " + std::to_string(*found) + " of " + std::to_string(events) +
               " shots found; open the timeline of this EDL in Resolve and try again");
}

void bind_working_timeline(App& app, const WriteTarget& target, bool reached) {
  if (!target.binds || !target.timeline.unique_id) return;
  if (target.unnamed && !reached) return;
  app.current_resolve.unique_id = target.timeline.unique_id;
  // A timeline of the previous format that no Resolve timeline names is an EDL from a file.
  if (target.unnamed) app.current_resolve.from_file = true;
}

std::string target_note(const WriteTarget& target) {
  if (!target.unnamed) return "";
  return " on Resolve's timeline '" + escape_control_characters(target.timeline.name) + "'";
}

KeptTimeline keep_current_timeline() { return KeptTimeline{current_timeline_identity()}; }

std::string written_note(const WriteTarget& target, const KeptTimeline& kept, const TimelineIdentity& written) {
  if (target.unnamed) return target_note(target);
  // When Resolve's timeline could not be read, nothing says the two differ.
  if (!kept.before || (*kept.before && same_timeline(**kept.before, written))) return "";
  const std::string name = escape_control_characters(written.name);
  // By its name alone the user would take it for the one shown.
  if (*kept.before && (*kept.before)->name == written.name) {
    return " on the working timeline '" + name + "', not the timeline of that name that Resolve shows";
  }
  return " on Resolve's timeline '" + name + "'";
}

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
