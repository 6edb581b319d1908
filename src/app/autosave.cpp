/*
 * Saves the job in the background on a timer checked each frame by `drive_autosave`. Each call
 * first collects a finished save's result, then decides whether a save is due. One save runs at a
 * time, tracked by `autosave_rx`, and a save that falls due while one runs is retried sooner. The
 * job is snapshotted on the UI thread and written by a worker that answers through a channel.
 */
#include "app/autosave.h"

#include "app/actions/jobs.h"
#include "app/persistence/job_file.h"
#include "util/thread_start.h"
#include "util/worker_escape.h"

namespace corvane {

bool job_has_content(const App& app) {
  return app.current_edl || !app.hash_pairs.empty() || !app.thumb_textures.empty() ||
         !app.primary_thumb_textures.empty();
}

// `Instant::min()` is earlier than any `now`, so the next drive call finds a save due.
void autosave_soon(App& app) { app.next_autosave_at = Instant::min(); }

namespace {

void take_autosave_result(App& app) {
  if (!app.autosave_rx) return;
  TryRecv<Result<void>> message = app.autosave_rx->try_recv();
  if (message.status == RecvStatus::Empty) return;
  app.autosave_rx.reset();
  if (message.value && !*message.value) app.status = "Autosave failed: " + message.value->error().full();
}

}  // namespace

void drive_autosave(App& app, Instant now, const ThreadStarter& start_thread) {
  take_autosave_result(app);
  // The first call only schedules, so nothing is saved at start.
  if (!app.next_autosave_at) {
    app.next_autosave_at = now + kAutosaveInterval;
    return;
  }
  if (now < *app.next_autosave_at) return;
  if (!job_has_content(app)) {
    app.next_autosave_at = now + kAutosaveInterval;
    return;
  }
  if (app.autosave_rx) {
    app.next_autosave_at = now + kAutosaveRetry;
    return;
  }
  app.next_autosave_at = now + kAutosaveInterval;
  const std::optional<std::filesystem::path> path = autosave_path();
  if (!path) return;
  auto [sender, receiver] = make_channel<Result<void>>();
  app.autosave_rx = std::move(receiver);
  Result<void> started = start_thread(
      [job = AutosaveJob{snapshot_job(app), std::move(sender), path->string(), app.idt_history,
                                    app.idt_history_kept}]() mutable {
        // A copy of the sender is kept before the job is moved, so a thrown exception still sends
        // a result and frees the slot.
        Sender<Result<void>> fallback = job.result_sender;
        try {
          save_project_worker(std::move(job));
        } catch (...) {
          (void)fallback.send(Result<void>(Error(worker_stopped_text())));
        }
      });
  if (!started) {
    app.autosave_rx.reset();
    app.status = "Autosave failed: could not start a thread: " + started.error().full();
  }
}

}  // namespace corvane
