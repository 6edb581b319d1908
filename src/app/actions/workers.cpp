/*
 * Keeps the process-wide worker bodies, made from the bridge on first use, and starts tasks with
 * their thread starter.
 */
#include "app/actions/workers.h"

#include "resolve_control/pipeline.h"

namespace corvane {

WorkerBodies bridge_worker_bodies() {
  return WorkerBodies{resolve_pipeline_worker, group_sync_worker, start_detached_thread};
}

WorkerBodies& worker_bodies() {
  static WorkerBodies bodies = bridge_worker_bodies();
  return bodies;
}

Result<void> start_worker_thread(std::function<void()> task) {
  const ThreadStarter& start = worker_bodies().start_thread;
  // An emptied starter falls back to a detached thread rather than calling an empty
  // `std::function`.
  if (!start) return start_detached_thread(std::move(task));
  return start(std::move(task));
}

}  // namespace corvane
