#include "app/actions/timelines.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "app/actions/compare.h"
#include "app/actions/record_ranges.h"
#include "app/actions/resolve/idt_workflow.h"
#include "app/actions/resolve/working_timeline.h"
#include "app/slots.h"
#include "edl/edl.h"
#include "resolve_control/pipeline.h"
#include "resolve_control/timelines.h"
#include "similarity/cluster.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvane {

namespace {

bool working_is_primary(const App& app) {
  return app.current_slot_id && app.primary_slot_id && *app.current_slot_id != 0 &&
         *app.current_slot_id == *app.primary_slot_id;
}

// So the Primary is still there (and saved with the job) once another timeline is worked on.
void keep_working_as_slot(App& app) {
  TimelineSlot slot = take_working_timeline_as_slot(app);
  const auto same = std::find_if(app.timeline_slots.begin(), app.timeline_slots.end(),
                                 [&](const TimelineSlot& s) { return s.id == slot.id; });
  if (same != app.timeline_slots.end()) {
    *same = std::move(slot);
  } else {
    app.timeline_slots.push_back(std::move(slot));
  }
}

// Every slot gets an id; a working timeline without one takes the id of the first slot that is
// it (slot_of_working_timeline), else a new one.
void give_working_an_id(App& app) {
  normalize_slot_ids(app);
  if (app.current_slot_id) return;
  const TimelineSlot* same = slot_of_working_timeline(app);
  app.current_slot_id = same ? same->id : take_next_slot_id(app);
}

// The slot's timeline in the working fields.
void install_slot_as_working(App& app, TimelineSlot slot) {
  app.current_slot_id = slot.id;
  app.current_name = std::move(slot.name);
  app.current_resolve = std::move(slot.resolve);
  app.current_edl = std::move(slot.edl);
  app.hash_pairs = std::move(slot.hash_pairs);
  app.set_ids = std::move(slot.set_ids);
  app.shot_values = std::move(slot.shot_values);
  app.shot_triples = std::move(slot.shot_triples);
  app.thumb_pngs = std::move(slot.thumb_pngs);
  app.thumb_pixels = std::move(slot.thumb_pixels);
  app.thumb_textures = std::move(slot.thumb_textures);
  app.color_groups = std::move(slot.color_groups);
  app.color_groups_all = std::move(slot.color_groups_all);
  app.manual_links = std::move(slot.manual_links);
  app.no_link_marks = std::move(slot.no_link_marks);
  app.saved_links_by_name = std::move(slot.saved_links_by_name);
  app.undo_stack = std::move(slot.undo_stack);
  app.redo_stack = std::move(slot.redo_stack);
  app.thumb_width = slot.thumb_width;
  app.thumb_height = slot.thumb_height;
}

void refresh_group_names(App& app) {
  const std::vector<ColorGroupMembers>& groups = app.color_groups.empty() ? app.color_groups_all : app.color_groups;
  app.resolve_group_names.clear();
  for (const ColorGroupMembers& group : groups) app.resolve_group_names.push_back(group.name);
  std::sort(app.resolve_group_names.begin(), app.resolve_group_names.end());
  app.resolve_group_names.erase(std::unique(app.resolve_group_names.begin(), app.resolve_group_names.end()),
                                app.resolve_group_names.end());
}

// The job's timelines that bear `name` but are other Resolve timelines than `incoming` take the
// names Resolve gives them now, where `resolve_timelines` tells them: a timeline renamed in
// Resolve, whose old name another timeline took, is not left under the name that one came in
// by. An EDL from a file keeps its file's name. True when one was renamed.
bool rename_namesakes(App& app, const std::string& name, const ResolveTimelineRef& incoming,
                      const std::function<std::vector<TimelineIdentity>()>& read_resolve_timelines) {
  bool renamed = false;
  std::optional<std::vector<TimelineIdentity>> resolve_timelines;  // read once, when needed
  for (TimelineSlot& slot : app.timeline_slots) {
    if (slot.name != name || slot.resolve.from_file || !slot.resolve.unique_id) continue;
    if (is_job_timeline(slot.name, slot.resolve, name, incoming)) continue;
    if (!resolve_timelines) resolve_timelines = read_resolve_timelines();
    const auto now = std::find_if(resolve_timelines->begin(), resolve_timelines->end(), [&](const TimelineIdentity& t) {
      return is_job_timeline(slot.name, slot.resolve, slot.name, ResolveTimelineRef{t.unique_id, false});
    });
    if (now == resolve_timelines->end()) continue;
    std::string current = utf8_lossy(now->name);
    if (current == slot.name) continue;
    slot.name = std::move(current);
    renamed = true;
  }
  return renamed;
}

// A slot for a timeline just exported from Resolve: its events, nothing grabbed yet.
TimelineSlot new_slot_from_resolve(App& app, const std::string& name, std::optional<std::string> unique_id,
                                   EdlData edl) {
  const std::size_t n = edl.events.size();
  TimelineSlot slot;
  slot.id = take_next_slot_id(app);
  slot.name = name;
  slot.resolve.unique_id = std::move(unique_id);
  slot.edl = std::move(edl);
  slot.hash_pairs.assign(n, std::nullopt);
  slot.shot_values.assign(n, 0);
  slot.shot_triples.assign(n, ShotTriple{});
  slot.thumb_pngs.assign(n, SharedBytes{});
  slot.thumb_pixels.assign(n, SharedBytes{});
  slot.thumb_textures.assign(n, std::nullopt);
  slot.manual_links.assign(n, std::nullopt);
  slot.no_link_marks.assign(n, false);
  return slot;
}

}  // namespace

TimelineSlot take_working_timeline_as_slot(App& app) {
  TimelineSlot slot;
  slot.id = app.current_slot_id.value_or(0);
  slot.name = app.current_name.value_or("Current");
  if (app.current_edl) slot.edl = *app.current_edl;
  slot.hash_pairs = app.hash_pairs;
  slot.set_ids = app.set_ids;
  slot.shot_values = app.shot_values;
  slot.shot_triples = app.shot_triples;
  slot.thumb_pngs = app.thumb_pngs;
  slot.thumb_pixels = app.thumb_pixels;
  slot.thumb_width = app.thumb_width;
  slot.thumb_height = app.thumb_height;
  slot.color_groups = app.color_groups;
  slot.color_groups_all = app.color_groups_all;
  slot.manual_links = app.manual_links;
  slot.no_link_marks = app.no_link_marks;
  slot.saved_links_by_name = app.saved_links_by_name;
  slot.resolve = app.current_resolve;
  slot.thumb_textures = std::move(app.thumb_textures);
  app.thumb_textures.clear();
  slot.undo_stack = app.undo_stack;
  slot.redo_stack = app.redo_stack;
  return slot;
}

void install_working_timeline(App& app, EdlData edl, std::optional<std::string> name, ResolveTimelineRef resolve,
                              ShotValues shot_values, const std::vector<TimelineIdentity>& resolve_timelines) {
  // Another timeline that took the working one's name in Resolve comes in as one of its own.
  const bool keeps_id =
      app.current_slot_id.has_value() && is_job_timeline(app.current_name, app.current_resolve, name, resolve);
  if (!keeps_id && app.current_edl && working_is_primary(app)) keep_working_as_slot(app);
  const bool renamed = name && rename_namesakes(app, *name, resolve, [&] { return resolve_timelines; });

  app.current_edl = std::move(edl);
  app.current_name = std::move(name);
  app.current_resolve = std::move(resolve);
  if (!keeps_id) app.current_slot_id = take_next_slot_id(app);

  const std::size_t n = app.current_edl->events.size();
  app.shot_count = n;
  app.thumb_textures.assign(n, std::nullopt);
  app.thumb_pngs.assign(n, SharedBytes{});
  app.thumb_pixels.assign(n, SharedBytes{});
  app.rec709_flags.assign(n, std::nullopt);
  reset_shot_detections(app, n);
  app.hash_pairs.assign(n, std::nullopt);
  app.set_ids.clear();
  app.prepared_hash_pairs.clear();
  app.candidate_choice.clear();
  if (shot_values == ShotValues::Reset) {
    app.shot_values.assign(n, 0);
    app.shot_triples.assign(n, ShotTriple{});
  }
  if (working_is_primary(app)) {
    // The Primary is these events now: what it kept was of the events just replaced, and an
    // unchanged count would otherwise let the refresh keep it.
    app.primary_hash_pairs.clear();
    app.primary_set_ids.clear();
    forget_primary_hash_copies(app);
    app.primary_name = app.current_name;  // Resolve may have renamed it since
  }
  app.sets_revision += 1;
  app.compare_dirty = true;
  begin_timeline_generation(app);
  if (renamed) {
    ensure_slot_ids(app);
  } else {
    store_current_timeline(app);
  }
  refresh_primary_timeline(app);
}

std::optional<std::string> reload_resolve_timeline_list(App& app) {
  Result<std::vector<TimelineIdentity>> timelines = list_timeline_identities();
  if (!timelines) return timelines.error().full();
  Result<std::string> current = current_timeline_name();
  app.resolve_current_timeline = current ? std::optional<std::string>(std::move(current).value()) : std::nullopt;
  app.resolve_timelines.clear();
  app.resolve_timeline_ids.clear();
  for (TimelineIdentity& timeline : *timelines) {
    app.resolve_timelines.push_back(std::move(timeline.name));
    app.resolve_timeline_ids.push_back(std::move(timeline.unique_id));
  }
  app.resolve_timeline_choice.reset();
  app.timeline_picker_open = false;
  return std::nullopt;
}

// Sets are kept by id in a map, so no list is sized by the largest set id.
OptionalIndexList perceptual_record_in(const EdlData& edl, const std::vector<std::uint64_t>& set_ids,
                                       const HashPairList& hash_pairs) {
  std::map<std::uint64_t, std::uint64_t> duration_of_set;
  std::uint64_t largest = 0;
  for (std::size_t i = 0; i < edl.events.size(); ++i) {
    std::uint64_t& total = duration_of_set[set_ids[i]];
    total = saturating_add(total, event_duration(edl.events[i]));
    largest = std::max(largest, set_ids[i]);
  }
  const std::uint64_t set_count = edl.events.empty() ? 1 : saturating_add(largest, 1);
  const std::vector<std::uint64_t> order = order_clusters(set_ids, hash_pairs);
  std::map<std::uint64_t, std::uint64_t> start_of_set;
  std::uint64_t start = 0;
  if (order.size() == set_count) {
    for (std::uint64_t set : order) {
      start_of_set[set] = start;
      if (const auto d = duration_of_set.find(set); d != duration_of_set.end()) start = saturating_add(start, d->second);
    }
  } else {
    for (const auto& [set, duration] : duration_of_set) {
      start_of_set[set] = start;
      start = saturating_add(start, duration);
    }
  }
  OptionalIndexList record_in;
  record_in.reserve(edl.events.size());
  for (std::size_t i = 0; i < edl.events.size(); ++i) {
    std::uint64_t& next = start_of_set[set_ids[i]];
    record_in.push_back(next);
    next = saturating_add(next, event_duration(edl.events[i]));
  }
  return record_in;
}

void refresh_resolve_timelines(App& app) {
  if (std::optional<std::string> error = reload_resolve_timeline_list(app)) {
    app.status = "Resolve timeline list failed: " + *error;
    return;
  }
  app.status = app.resolve_timelines.empty() ? "No timelines found in Resolve project" : "Resolve timelines refreshed";
}

}  // namespace corvane

namespace corvane {

namespace {

// The working timeline or the first slot the job keeps under that name, when it holds its
// Resolve id: a timeline renamed in Resolve since the list was read is found by it.
std::optional<TimelineIdentity> held_timeline_named(const App& app, const std::string& name) {
  if (app.current_name == name && app.current_resolve.unique_id) {
    return TimelineIdentity{name, app.current_resolve.unique_id};
  }
  for (const TimelineSlot& slot : app.timeline_slots) {
    if (slot.name == name && slot.resolve.unique_id) return TimelineIdentity{name, slot.resolve.unique_id};
  }
  return std::nullopt;
}

// Which of the job's timelines the Resolve timeline `name` (`uid`) is, by is_job_timeline: the
// working one (-1), a slot (its index), or none.
std::optional<std::ptrdiff_t> job_timeline_of(const App& app, const std::string& name,
                                              const std::optional<std::string>& uid) {
  const ResolveTimelineRef incoming{uid, false};
  if (is_job_timeline(app.current_name, app.current_resolve, name, incoming)) return -1;
  const auto slot = std::find_if(app.timeline_slots.begin(), app.timeline_slots.end(), [&](const TimelineSlot& s) {
    return is_job_timeline(s.name, s.resolve, name, incoming);
  });
  if (slot == app.timeline_slots.end()) return std::nullopt;
  return slot - app.timeline_slots.begin();
}

// Whether the job's timeline `which` (job_timeline_of) is an EDL from a file: the switch tells
// it by the name it was asked for, not by the Resolve timeline it is bound to.
bool is_edl_from_file(const App& app, std::ptrdiff_t which) {
  if (which < 0) return app.current_resolve.from_file;
  return app.timeline_slots[static_cast<std::size_t>(which)].resolve.from_file;
}

// The program works on the job's timeline `which` (job_timeline_of), which is the Resolve
// timeline `uid`: one the job knew by name alone takes the id from here on; an EDL from a file
// keeps its own binding.
void work_on(App& app, std::ptrdiff_t which, const std::string& name, const std::optional<std::string>& uid,
             const std::string& resolve_failed) {
  const auto take_id = [&](ResolveTimelineRef& ref) {
    if (!ref.from_file && !ref.unique_id) ref.unique_id = uid;
  };
  if (which < 0) {
    take_id(app.current_resolve);
    give_working_an_id(app);
  } else {
    take_id(app.timeline_slots[static_cast<std::size_t>(which)].resolve);
    activate_timeline_slot(app, static_cast<std::size_t>(which));
    app.status = "Switched to existing timeline '" + name + "'" + resolve_failed;
  }
  offer_stills_grab(app, name);
}

}  // namespace

bool switch_resolve_timeline(App& app, const std::string& name, const std::optional<std::string>& listed_uid) {
  if (is_blank(name)) return false;
  std::string resolve_failed;
  // The timeline picked: the listed one by its id when the list gave it, else the one Resolve
  // shows after the switch when that is the one asked for.
  std::optional<std::string> uid = listed_uid;
  const std::optional<TimelineIdentity> held =
      listed_uid ? std::optional(TimelineIdentity{name, listed_uid}) : held_timeline_named(app, name);
  Result<void> switched = listed_uid ? make_timeline_current(*held) : set_current_timeline_by_name(name, held);
  // A timeline is told as Resolve calls it now: one found by its id may have been renamed since
  // the list was read, and its old name may be another's by now.
  std::string shown_name = name;
  if (!switched) {
    app.status = "Switch timeline failed: " + switched.error().full();
    resolve_failed = " (Resolve switch failed: " + switched.error().full() + ")";
  } else {
    // Resolve's answer alone is no proof: the timeline it shows now says where it went.
    if (auto shown = current_timeline_identity();
        shown && *shown && ((*shown)->name == name || (held && same_timeline(**shown, *held)))) {
      shown_name = (*shown)->name;
      if (!listed_uid) uid = (*shown)->unique_id;
    }
    app.status = "Switched Resolve to timeline '" + shown_name + "'";
    app.resolve_current_timeline = shown_name;
  }
  // A timeline of the job is this one by its id where the job holds one, else by name.
  if (const std::optional<std::ptrdiff_t> which = job_timeline_of(app, name, uid)) {
    work_on(app, *which, is_edl_from_file(app, *which) ? name : shown_name, uid, resolve_failed);
    return true;
  }
  Result<TimelineEdlExport> exported = export_named_timeline_edl(TimelineIdentity{name, uid});
  if (!exported) {
    app.status = "Export from Resolve failed: " + exported.error().full();
    return false;
  }
  // Not known here before the export told it, its id may be one of the job's.
  if (!uid && exported->timeline_unique_id) {
    if (const std::optional<std::ptrdiff_t> which = job_timeline_of(app, name, exported->timeline_unique_id)) {
      work_on(app, *which, name, exported->timeline_unique_id, resolve_failed);
      return true;
    }
  }
  Result<EdlData> edl = read_edl(exported->edl_path, exported->settings);
  if (!edl) {
    app.status = "Parse EDL failed: " + edl.error().full();
    return false;
  }
  app.timeline_slots.push_back(new_slot_from_resolve(app, name, exported->timeline_unique_id, std::move(edl).value()));
  activate_timeline_slot(app, app.timeline_slots.size() - 1);
  app.status = "Added timeline '" + name + "' from Resolve" + resolve_failed;
  rename_namesakes(app, name, app.current_resolve, [] {
    Result<std::vector<TimelineIdentity>> listed = list_timeline_identities();
    return listed ? std::move(listed).value() : std::vector<TimelineIdentity>{};
  });
  ensure_slot_ids(app);
  refresh_primary_timeline(app);
  offer_stills_grab(app, name);
  return true;
}

void activate_timeline_slot(App& app, std::size_t index) {
  if (index >= app.timeline_slots.size()) return;
  normalize_slot_ids(app);
  store_current_timeline(app);
  give_working_an_id(app);
  if (app.current_edl) app.timeline_slots.push_back(take_working_timeline_as_slot(app));
  std::swap(app.timeline_slots[index], app.timeline_slots.back());
  TimelineSlot chosen = std::move(app.timeline_slots.back());
  app.timeline_slots.pop_back();
  install_slot_as_working(app, std::move(chosen));

  refresh_group_names(app);
  const std::size_t n = app.current_edl ? app.current_edl->events.size() : 0;
  app.shot_count = n;
  app.rec709_flags.assign(n, std::nullopt);
  reset_shot_detections(app, n);
  app.thumb_textures.resize(n);
  app.manual_links.resize(n);
  for (auto& [primary, links] : app.saved_links_by_name) links.resize(n);
  restore_saved_links(app);
  app.no_link_marks.resize(n, false);
  app.auto_matches.clear();
  app.match_distances.clear();
  app.candidate_choice.clear();
  app.prepared_hash_pairs.clear();
  app.sets_revision += 1;
  app.compare_dirty = true;
  begin_timeline_generation(app);
  store_current_timeline(app);
  refresh_primary_timeline(app);
}

void mark_current_as_primary(App& app) {
  give_working_an_id(app);
  if (!app.current_edl) {
    app.status = "Import and cluster a timeline first";
    return;
  }
  const EdlData& edl = *app.current_edl;
  if (app.set_ids.size() != edl.events.size()) {
    app.status = "Cluster shots first";
    return;
  }
  app.synthetic_record_in = perceptual_record_in(edl, app.set_ids, app.hash_pairs);

  app.primary_hash_pairs = app.hash_pairs;
  app.primary_set_ids = app.set_ids;
  app.primary_name = app.current_name;
  app.primary_slot_id = app.current_slot_id;
  app.primary_edl = app.current_edl;
  app.primary_thumb_pngs = app.thumb_pngs;
  app.primary_thumb_pixels = app.thumb_pixels;
  app.primary_thumb_width = app.thumb_width;
  app.primary_thumb_height = app.thumb_height;
  forget_primary_hash_copies(app);
  app.primary_thumb_textures.assign(std::max({edl.events.size(), app.thumb_pngs.size(), app.thumb_pixels.size()}),
                                    std::nullopt);
  app.auto_matches.clear();
  app.match_distances.clear();
  begin_timeline_generation(app);

  store_current_timeline(app);
  refresh_primary_timeline(app);
  restore_saved_links(app);
  app.status = "Marked current timeline as Primary";
}

void offer_stills_grab(App& app, const std::string& name) {
  const auto present = [](const auto& list) {
    return std::any_of(list.begin(), list.end(), [](const auto& entry) { return entry.has_value(); });
  };
  if (present(app.hash_pairs) || present(app.thumb_pngs) || present(app.thumb_pixels)) return;
  if (app.no_stills_prompted_for == name || app.no_stills_dialog_open) return;
  app.no_stills_dialog_open = true;
  app.no_stills_timeline = name;
}

}  // namespace corvane
