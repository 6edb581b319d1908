// Bodies of the worker threads that talk to Resolve. Each runs once on a thread of its own,
// sends exactly one message and ends; a send that fails because the receiver is gone is
// silent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/job_types.h"
#include "resolve_control/record_span.h"
#include "resolve_control/timeline_identity.h"
#include "util/channel.h"

namespace corvane {

struct TimelineListing {
  std::vector<std::string> timeline_names;
  std::optional<std::string> current_name;
  std::vector<std::optional<std::string>> timeline_ids = {};  // per name, Resolve's unique id when it gave one

  friend bool operator==(const TimelineListing&, const TimelineListing&) = default;
};

// The listing, or the error's full text.
using TimelinePollMessage = std::variant<TimelineListing, std::string>;

// The timeline-list poll: the project's timeline names with their ids, then the current
// timeline's name (absent when that read fails), as two separate session operations.
void timeline_poll_worker(Sender<TimelinePollMessage> result);

// What the colour-group re-sync found in Resolve. Each pass's members are empty or absent
// when the pass failed; its error then says why.
struct ResolveGroupSnapshot {
  std::vector<std::string> group_names;
  std::vector<ColorGroupMembers> current_members;
  std::optional<std::vector<ColorGroupMembers>> all_members;
  std::optional<std::string> current_error;
  std::optional<std::string> all_error;

  friend bool operator==(const ResolveGroupSnapshot&, const ResolveGroupSnapshot&) = default;
};

// The snapshot, or the error text when not even the group names could be read.
using GroupSyncMessage = std::variant<ResolveGroupSnapshot, std::string>;

// The Current EDL as the re-sync maps it onto Resolve: one span and one clip name per shot.
struct GroupSyncEdl {
  std::vector<RecordSpan> record_spans;
  std::vector<std::optional<std::string>> clip_names;
  std::optional<TimelineIdentity> timeline;  // the events' timeline (see GroupSnapshotRequest)
};

// The colour-group re-sync: the project's group names, then, with an EDL, the shots of each
// group on the current timeline and across all timelines, as separate session operations.
void group_sync_worker(Sender<GroupSyncMessage> result, std::optional<GroupSyncEdl> edl, std::uint32_t fps_num,
                       std::uint32_t fps_den);

}  // namespace corvane
