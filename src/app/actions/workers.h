// The threads the actions start and the worker bodies they run. The program runs the bridge's
// bodies on detached threads; a test swaps in scripted bodies or a thread starter that fails,
// through `worker_bodies()`, on the UI thread and before it starts any job.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "resolve_control/pipeline_types.h"
#include "resolve_control/workers.h"
#include "util/channel.h"
#include "util/result.h"
#include "util/thread_start.h"

namespace corvane {

using PipelineWorkerBody = std::function<void(Sender<std::string> log, Sender<PipelineResultMessage> result,
                                              StillCaptureBackend backend, StillSource source)>;
using GroupSyncWorkerBody = std::function<void(Sender<GroupSyncMessage> result, std::optional<GroupSyncEdl> edl,
                                               std::uint32_t fps_num, std::uint32_t fps_den)>;

struct WorkerBodies {
  PipelineWorkerBody resolve_pipeline;
  GroupSyncWorkerBody group_sync;
  ThreadStarter start_thread;
};

// The bodies the program uses: the bridge's workers on detached standard threads.
WorkerBodies bridge_worker_bodies();

// The process's current bodies, bridge_worker_bodies() at start. UI thread only.
WorkerBodies& worker_bodies();

// Starts the task with worker_bodies().start_thread.
Result<void> start_worker_thread(std::function<void()> task);

}  // namespace corvane
