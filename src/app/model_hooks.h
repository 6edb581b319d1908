// The calls the project model makes into the application actions, gathered in one record so
// that the model never depends on the layer above it. The actions library fills it
// (`action_hooks` in app/actions/hooks.h); the model's own tests pass an empty record, whose
// missing calls are skipped (and a missing IDT applier fails the batch).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/job_types.h"
#include "util/result.h"

namespace corvane {

struct App;

// What Resolve reports after switching the IDTs of one batch.
struct IdtBatchOutcome {
  std::uint64_t switched = 0;
  std::vector<std::string> notes;
};

// Switches the clips of the events back (forward false) or again (forward true) in Resolve.
using IdtBatchApplier =
    std::function<Result<IdtBatchOutcome>(std::vector<IdtSwitchEvent> events, bool forward)>;

struct ModelHooks {
  // Rebuilds the working links from the stored ones.
  std::function<void(App&)> restore_saved_links;
  // Drops the per-shot source detections and makes room for `count` shots.
  std::function<void(App&, std::uint64_t count)> reset_shot_detections;
  // Starts a colour-group re-sync, or marks one as pending while one runs.
  std::function<void(App&)> sync_resolve_groups;
  IdtBatchApplier apply_idt_batch;
};

}  // namespace corvane
