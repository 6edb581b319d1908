#include "app/actions/timelines.h"

#include <algorithm>
#include <utility>

#include "app/actions/resolve/idt_workflow.h"
#include "app/slots.h"
#include "resolve_control/timelines.h"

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
  slot.thumb_textures = std::move(app.thumb_textures);
  app.thumb_textures.clear();
  slot.undo_stack = app.undo_stack;
  slot.redo_stack = app.redo_stack;
  return slot;
}

void install_working_timeline(App& app, EdlData edl, std::optional<std::string> name, ShotValues shot_values) {
  const bool keeps_id = app.current_slot_id.has_value() && app.current_name == name;
  if (!keeps_id && app.current_edl && working_is_primary(app)) keep_working_as_slot(app);

  app.current_edl = std::move(edl);
  app.current_name = std::move(name);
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
  app.sets_revision += 1;
  app.compare_dirty = true;
  store_current_timeline(app);
  refresh_primary_timeline(app);
}

std::optional<std::string> reload_resolve_timeline_list(App& app) {
  Result<std::vector<std::string>> names = list_timeline_names();
  if (!names) return names.error().full();
  Result<std::string> current = current_timeline_name();
  app.resolve_current_timeline = current ? std::optional<std::string>(std::move(current).value()) : std::nullopt;
  app.resolve_timelines = std::move(names).value();
  app.resolve_timeline_choice.reset();
  app.timeline_picker_open = false;
  return std::nullopt;
}

void refresh_resolve_timelines(App& app) {
  if (std::optional<std::string> error = reload_resolve_timeline_list(app)) {
    app.status = "Resolve timeline list failed: " + *error;
    return;
  }
  app.status = app.resolve_timelines.empty() ? "No timelines found in Resolve project" : "Resolve timelines refreshed";
}

}  // namespace corvane
