// Bodies of the worker threads that talk to Resolve. Each runs once on a thread of its own,
// sends exactly one message and ends; a send that fails because the receiver is gone is
// silent.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "util/channel.h"

namespace corvane {

struct TimelineListing {
  std::vector<std::string> timeline_names;
  std::optional<std::string> current_name;

  friend bool operator==(const TimelineListing&, const TimelineListing&) = default;
};

// The listing, or the error's full text.
using TimelinePollMessage = std::variant<TimelineListing, std::string>;

// The timeline-list poll: the project's timeline names, then the current timeline's name
// (absent when that read fails), as two separate session operations.
void timeline_poll_worker(Sender<TimelinePollMessage> result);

}  // namespace corvane
