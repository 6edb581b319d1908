/*
 * Keeps the App's copy of Resolve's colour groups current and edits them. Delete and rename call
 * Resolve on the UI thread and then ask for a re-sync. sync_resolve_groups runs one background
 * worker at a time: its receiver in group_sync_rx marks a run in flight, and any request made
 * meanwhile only sets group_sync_pending. take_group_sync_result polls that receiver each frame.
 * It drops a result whose working target changed and starts a fresh run; otherwise it installs the
 * snapshot, then starts the pending run. Installing replaces the group fields, deduplicates the
 * names and bumps sets_revision.
 */
#include "app/actions/resolve/group_matching.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "app/actions/record_ranges.h"
#include "app/actions/resolve/working_timeline.h"
#include "app/actions/workers.h"
#include "util/worker_escape.h"
#include "resolve_control/groups.h"
#include "util/text.h"

namespace corvane {

namespace {

// Slot id plus shot count identify the timeline a run was started for; take_group_sync_result
// compares this pair when the result arrives.
JobTarget working_target(const App& app) { return JobTarget{app.current_slot_id, app.shot_count}; }

// Without a loaded EDL the worker gets no EDL at all; the record spans and clip names are what let
// it relate Resolve items to shot indices.
std::optional<GroupSyncEdl> sync_edl(const App& app) {
  if (!app.current_edl) return std::nullopt;
  GroupSyncEdl edl;
  edl.record_spans = record_spans_of(*app.current_edl);
  edl.clip_names = clip_names_of(*app.current_edl);
  edl.timeline = working_timeline_identity(app);
  return edl;
}

void install_group_snapshot(App& app, ResolveGroupSnapshot snapshot) {
  app.resolve_group_names = std::move(snapshot.group_names);
  app.color_groups = std::move(snapshot.current_members);
  // A snapshot without the all-timelines list clears it, so build_group_overview then returns the
  // current members alone.
  app.color_groups_all = snapshot.all_members ? std::move(*snapshot.all_members) : std::vector<ColorGroupMembers>{};
  // This must follow the two assignments above, since build_group_overview reads the color_groups
  // fields just installed.
  if (app.resolve_group_names.empty()) {
    for (ColorGroupMembers& group : build_group_overview(app)) app.resolve_group_names.push_back(std::move(group.name));
  }
  // Sorting then erasing std::unique's tail removes repeated names, e.g. {"b", "a", "b"} becomes
  // {"a", "b"}.
  if (app.resolve_group_names.size() >= 2) {
    std::sort(app.resolve_group_names.begin(), app.resolve_group_names.end());
    app.resolve_group_names.erase(std::unique(app.resolve_group_names.begin(), app.resolve_group_names.end()),
                                  app.resolve_group_names.end());
  }
  // match_groups_to_sets compares this counter with its cached revision, so each install forces
  // new suggestions.
  app.sets_revision += 1;
  // An error of the current list wins over one of the all-timelines list, and either wins over the
  // success text.
  if (snapshot.current_error) {
    app.status = std::move(*snapshot.current_error);
  } else if (snapshot.all_error) {
    app.status = std::move(*snapshot.all_error);
  } else if (app.group_sync_reported) {
    app.status = "Loaded " + std::to_string(app.resolve_group_names.size()) + " Resolve color group(s)";
  }
  // Cleared after each install so that later automatic runs leave the status alone.
  app.group_sync_reported = false;
}

// Callers reset group_sync_rx first, so the sync call below starts a real run instead of only
// marking one pending again.
void run_pending_sync(App& app) {
  if (!app.group_sync_pending) return;
  app.group_sync_pending = false;
  sync_resolve_groups(app);
}

}  // namespace

void delete_resolve_group(App& app, std::string_view name) {
  const std::string shown(name);
  // A blank name counts as not found without asking Resolve.
  Result<bool> deleted = is_blank(name) ? Result<bool>(false) : delete_color_group(name);
  if (!deleted) {
    app.status = "Resolve group delete failed: " + deleted.error().full();
  } else if (*deleted) {
    app.status = "Deleted Resolve group '" + shown + "'";
    app.selected_group.reset();
    sync_resolve_groups(app);
  } else {
    app.status = "Resolve group '" + shown + "' not found";
  }
}

void rename_resolve_group(App& app, std::string_view old_name, std::string_view new_name) {
  const std::string_view from = trim(old_name);
  const std::string_view to = trim(new_name);
  // Nothing to ask Resolve: its answer would be "not renamed" as well.
  Result<bool> renamed = from.empty() || to.empty() || from == to ? Result<bool>(false)
                                                                    : rename_color_group(old_name, new_name);
  const std::string shown(old_name);
  if (!renamed) {
    app.status = "Resolve group rename failed: " + renamed.error().full();
  } else if (*renamed) {
    app.status = "Renamed Resolve group '" + shown + "'";
    // The selection follows only when it equals old_name exactly as passed, and it takes the
    // trimmed new name.
    if (app.selected_group && *app.selected_group == old_name) app.selected_group = std::string(to);
    sync_resolve_groups(app);
  } else {
    app.status = "Resolve group '" + shown + "' not renamed";
  }
}

void sync_resolve_groups(App& app) {
  // A receiver means a run is in flight; the pending flag makes take_group_sync_result start one
  // more run after it ends.
  if (app.group_sync_rx) {
    app.group_sync_pending = true;
    return;
  }
  app.group_sync_pending = false;
  std::optional<GroupSyncEdl> edl = sync_edl(app);
  // With no EDL the worker is given 24/1 fps.
  const std::uint32_t fps_num = app.current_edl ? app.current_edl->fps_num : 24;
  const std::uint32_t fps_den = app.current_edl ? app.current_edl->fps_den : 1;
  auto [tx, rx] = make_channel<GroupSyncMessage>();
  app.group_sync_rx = std::move(rx);
  // The target is recorded at start, so a timeline switch during the run is caught when the result
  // arrives.
  app.group_sync_target = working_target(app);
  Result<void> started = start_worker_thread(
      [body = worker_bodies().group_sync, tx = std::move(tx), edl = std::move(edl), fps_num, fps_den]() mutable {
        // tx is moved into body, so this copy is what can still send an error text if body throws;
        // the poller then gets a message rather than only a disconnect.
        Sender<GroupSyncMessage> fallback = tx;
        try {
          body(std::move(tx), std::move(edl), fps_num, fps_den);
        } catch (...) {
          (void)fallback.send("Resolve color group load failed: " + worker_stopped_text());
        }
      });
  // Dropping the receiver lets the next request start a run instead of waiting for a result that
  // will never come.
  if (!started) {
    app.group_sync_rx.reset();
    app.status = "Resolve color group load failed: could not start a thread: " + started.error().full();
  }
}

void refresh_resolve_groups(App& app) {
  // If a run is already going, the flag is consumed by that run's install, which then shows the
  // count.
  app.group_sync_reported = true;
  sync_resolve_groups(app);
}

// When one list is empty the other is returned as it is, unsorted and with duplicate names kept.
// Otherwise the map merges by name in sorted order: e.g. current A (3 items, no members) with
// all-timelines A (5 items, members [1, 2]) gives A with 5 items and members [1, 2]. For repeated
// names inside color_groups, emplace keeps the first.
std::vector<ColorGroupMembers> build_group_overview(const App& app) {
  if (app.color_groups_all.empty()) return app.color_groups;
  if (app.color_groups.empty()) return app.color_groups_all;
  std::map<std::string, ColorGroupMembers> table;
  for (const ColorGroupMembers& group : app.color_groups) table.emplace(group.name, group);
  for (const ColorGroupMembers& group : app.color_groups_all) {
    const auto [entry, added] = table.emplace(group.name, group);
    if (added) continue;
    ColorGroupMembers& known = entry->second;
    known.item_count = std::max(known.item_count, group.item_count);
    if (known.members.empty() && !group.members.empty()) known.members = group.members;
  }
  std::vector<ColorGroupMembers> overview;
  overview.reserve(table.size());
  for (auto& [name, group] : table) overview.push_back(std::move(group));
  return overview;
}

void take_group_sync_result(App& app, Window& window) {
  if (!app.group_sync_rx) return;
  TryRecv<GroupSyncMessage> message = app.group_sync_rx->try_recv();
  // Empty means the worker is still running; keep polling next frame.
  if (message.status == RecvStatus::Empty) return;
  // A run sends one message, so the receiver is dropped on anything but Empty.
  app.group_sync_rx.reset();
  // The worker ended without a message; a pending request still gets its run.
  if (message.status == RecvStatus::Disconnected) {
    run_pending_sync(app);
    return;
  }
  if (app.group_sync_target != working_target(app)) {
    // Its members index another timeline's shots: a fresh run replaces it.
    app.group_sync_pending = false;
    sync_resolve_groups(app);
    return;
  }
  // The message holds either an error text or a snapshot.
  if (auto* error = std::get_if<std::string>(&*message.value)) {
    app.status = std::move(*error);
  } else {
    install_group_snapshot(app, std::get<ResolveGroupSnapshot>(std::move(*message.value)));
  }
  run_pending_sync(app);
  // Repaint so the new status and groups show without waiting for input.
  window.request_repaint();
}

}  // namespace corvane
