/*
 * The two worker bodies read Resolve through the timeline and colour-group operations, build one
 * message from the results, and send it; any exception escaping a body is turned into the
 * stopped-worker text, so the receiver still hears from the worker.
 */
#include "resolve_control/workers.h"

#include "resolve_control/groups.h"
#include "resolve_control/timelines.h"
#include "util/worker_escape.h"

namespace corvane {

namespace {

// A failed identity listing sends only its error; the current name is read afterwards, and its
// failure merely leaves current_name absent.
void timeline_poll_body(Sender<TimelinePollMessage>& result) {
  auto timelines = list_timeline_identities();
  if (!timelines) {
    result.send(timelines.error().full());
    return;
  }
  TimelineListing listing;
  // Names and ids go into two parallel vectors, so index k of each describes the same timeline.
  for (TimelineIdentity& timeline : *timelines) {
    listing.timeline_names.push_back(std::move(timeline.name));
    listing.timeline_ids.push_back(std::move(timeline.unique_id));
  }
  if (auto current = current_timeline_name()) listing.current_name = std::move(current).value();
  result.send(std::move(listing));
}

void group_sync_body(Sender<GroupSyncMessage>& result, std::optional<GroupSyncEdl> edl, std::uint32_t fps_num,
                     std::uint32_t fps_den) {
  auto names = list_color_group_names();
  if (!names) {
    result.send("Resolve color group load failed: " + names.error().full());
    return;
  }
  ResolveGroupSnapshot snapshot;
  snapshot.group_names = std::move(names).value();
  // Without an EDL only the group names are sent.
  if (edl) {
    GroupSnapshotRequest request{std::move(edl->record_spans), fps_num, fps_den, false, std::move(edl->clip_names),
                                 std::move(edl->timeline)};
    if (auto current = snapshot_color_groups(request)) {
      snapshot.current_members = std::move(current).value();
    } else {
      snapshot.current_error = "Resolve group mapping failed: " + current.error().full();
    }
    // The second pass reuses the request with only all_timelines changed; each pass records its
    // own error, so one failing keeps the other's members.
    request.all_timelines = true;
    if (auto all = snapshot_color_groups(request)) {
      snapshot.all_members = std::move(all).value();
    } else {
      snapshot.all_error = "Resolve group mapping failed: " + all.error().full();
    }
  }
  result.send(std::move(snapshot));
}

}  // namespace

void timeline_poll_worker(Sender<TimelinePollMessage> result) {
  try {
    timeline_poll_body(result);
  } catch (...) {
    result.send(worker_stopped_text());
  }
}

void group_sync_worker(Sender<GroupSyncMessage> result, std::optional<GroupSyncEdl> edl, std::uint32_t fps_num,
                       std::uint32_t fps_den) {
  try {
    group_sync_body(result, std::move(edl), fps_num, fps_den);
  } catch (...) {
    result.send("Resolve color group load failed: " + worker_stopped_text());
  }
}

}  // namespace corvane
