// Where one write to the working timeline goes in Resolve (see working_timeline.h).
#pragma once

#include "resolve_control/timeline_identity.h"

namespace corvane {

struct WriteTarget {
  TimelineIdentity timeline;  // what the write's own check expects Resolve's current timeline to be
  bool binds = false;         // the working timeline keeps this timeline's id after the write
  bool unnamed = false;       // the working timeline names no timeline: the status names this one

  friend bool operator==(const WriteTarget&, const WriteTarget&) = default;
};

}  // namespace corvane
