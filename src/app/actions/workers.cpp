#include "app/actions/workers.h"

#include <system_error>
#include <thread>

#include "resolve_control/pipeline.h"

namespace corvane {

namespace {

Result<void> start_detached(std::function<void()> task) {
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& e) {
    return Error(e.what());
  }
  return {};
}

}  // namespace

WorkerBodies bridge_worker_bodies() {
  return WorkerBodies{resolve_pipeline_worker, group_sync_worker, start_detached};
}

WorkerBodies& worker_bodies() {
  static WorkerBodies bodies = bridge_worker_bodies();
  return bodies;
}

Result<void> start_worker_thread(std::function<void()> task) {
  const ThreadStarter& start = worker_bodies().start_thread;
  if (!start) return start_detached(std::move(task));
  return start(std::move(task));
}

}  // namespace corvane
