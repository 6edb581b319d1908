// Sections: starting and cancelling a grab; the poll, step by step in frame order.
#include "app/actions/progress.h"

#include <algorithm>
#include <utility>

#include "app/actions/compare.h"
#include "app/actions/pipeline.h"
#include "app/actions/resolve/group_matching.h"
#include "app/actions/resolve/idt_workflow.h"
#include "app/actions/timelines.h"
#include "app/actions/workers.h"
#include "app/slots.h"
#include "edl/edl.h"
#include "util/utf8.h"
#include "util/worker_escape.h"

namespace corvane {

namespace {

void drop_pipeline_receivers(App& app) {
  // The grab and verify flags are cleared here because no further log line will arrive to clear
  // them. pipeline_still_source is left for the callers to handle.
  app.pipeline_log_rx.reset();
  app.pipeline_result_rx.reset();
  app.grabbing = false;
  app.verifying_stills = false;
}

void drop_import_receivers(App& app) {
  app.import_progress_rx.reset();
  app.import_result_rx.reset();
  app.importing = false;
  app.import_stage = ImportStage::Importing;
  // The warning is cleared too, so take_import_result moves it out before calling this.
  app.import_export_warning.reset();
}

// ---- Step 1: pipeline log lines ----

void take_pipeline_log(App& app, Window& window) {
  if (!app.pipeline_log_rx) return;
  // At most kMessagesPerFrame lines are taken per frame; the rest wait in the channel for the next
  // poll.
  for (std::size_t i = 0; i < kMessagesPerFrame; ++i) {
    TryRecv<std::string> line = app.pipeline_log_rx->try_recv();
    if (line.status == RecvStatus::Empty) return;
    // Only the log receiver goes; the result receiver stays until its own message or disconnect
    // arrives.
    if (line.status == RecvStatus::Disconnected) {
      app.pipeline_log_rx.reset();
      app.grabbing = false;
      app.verifying_stills = false;
      return;
    }
    // Each line overwrites the status, so the last one taken this frame is what shows.
    app.status = map_pipeline_progress(*line.value);
    track_grab_state(app, *line.value);
    track_export_state(app, *line.value);
    window.request_repaint();
  }
}

// ---- Step 2: the pipeline's result ----

TimelineSettings run_settings(const PipelineRunOutput& run) {
  TimelineSettings settings;
  settings.width = run.width;
  settings.height = run.height;
  settings.fps_num = run.fps_num;
  settings.fps_den = run.fps_den;
  settings.drop_frame = run.drop_frame;
  return settings;
}

void install_pipeline_run(App& app, PipelineRunOutput run, StillSource source) {
  Result<EdlData> edl = read_edl(run.edl_path, run_settings(run));
  // On a failed read, only the status changes: no timeline is installed and no import starts.
  if (!edl) {
    app.status = "EDL import failed: " + edl.error().full();
    return;
  }
  install_working_timeline(app, std::move(edl).value(), utf8_lossy(run.timeline_name),
                           ResolveTimelineRef{std::move(run.timeline_unique_id), false}, ShotValues::Keep,
                           run.project_timelines);
  std::optional<PictureSize> run_size;
  // A size is passed only when Resolve reported both width and height.
  if (run.width && run.height) run_size = PictureSize{*run.width, *run.height};
  start_import_pipeline(app, std::move(run.capture.stills), source, run_size);
  // An export the files did not confirm is told with the import's outcome, the line the user reads.
  app.import_export_warning = std::move(run.capture.export_warning);
}

void take_pipeline_result(App& app) {
  if (!app.pipeline_result_rx) return;
  // One message is read, since the worker sends a single result.
  TryRecv<PipelineResultMessage> message = app.pipeline_result_rx->try_recv();
  if (message.status == RecvStatus::Empty) return;
  // A worker gone without a result leaves nothing to show; its log goes with it.
  drop_pipeline_receivers(app);
  if (message.status == RecvStatus::Disconnected) return;
  // The source recorded when the run started wins; the app's current source is used only when none
  // was recorded.
  const StillSource source = app.pipeline_still_source.value_or(app.still_source);
  app.pipeline_still_source.reset();
  // The message holds either an error text or a PipelineRunOutput.
  if (auto* error = std::get_if<std::string>(&*message.value)) {
    app.status = "Resolve pipeline failed: " + *error;
    return;
  }
  install_pipeline_run(app, std::get<PipelineRunOutput>(std::move(*message.value)), source);
}

// ---- Step 3: import progress ----

void take_import_progress(App& app, Window& window) {
  if (!app.import_progress_rx) return;
  for (std::size_t i = 0; i < kMessagesPerFrame; ++i) {
    TryRecv<ImportProgress> event = app.import_progress_rx->try_recv();
    if (event.status == RecvStatus::Empty) return;
    if (event.status == RecvStatus::Disconnected) {
      app.import_progress_rx.reset();
      return;
    }
    const ImportProgress& p = *event.value;
    // A total of 0 is shown as 1. For example, Hashing with done 5 of 40 shows "Hashing stills…
    // 5/40", while Clustering before completion shows only "Clustering stills…". The status clamps
    // done to total, but grab_progress keeps the raw done.
    const std::uint64_t total = p.total == 0 ? 1 : p.total;
    app.import_stage = p.stage;
    app.grab_progress = {p.done, total};
    const std::string stage = import_stage_text(p.stage);
    if (p.stage == ImportStage::Clustering && p.done < total) {
      app.status = stage + "…";
    } else {
      app.status = stage + "… " + std::to_string(std::min(p.done, total)) + "/" + std::to_string(total);
    }
    window.request_repaint();
  }
}

// ---- Step 6: the import's result ----

void install_import_result(App& app, ImportPipelineResult result, const std::optional<std::string>& warning) {
  app.import_stage = ImportStage::Finalizing;
  app.thumb_pngs = std::move(result.thumb_pngs);
  // Per-shot arrays are sized to the largest of the shot count, the thumbnail count and the pixel
  // count, so every index any of them uses is covered. For example, 40 shots with 42 thumbnails
  // gives 42 entries.
  const std::uint64_t m = std::max({app.shot_count, static_cast<std::uint64_t>(app.thumb_pngs.size()),
                                    static_cast<std::uint64_t>(app.thumb_pixels.size())});
  app.rec709_flags.assign(static_cast<std::size_t>(m), std::nullopt);
  reset_shot_detections(app, m);
  app.hash_pairs = std::move(result.hash_pairs);
  app.thumb_width = result.thumb_width;
  app.thumb_height = result.thumb_height;
  app.set_ids = std::move(result.set_ids);
  // The revision bump and the dirty flag mark comparison state built from the previous sets as
  // stale.
  app.sets_revision += 1;
  app.compare_dirty = true;
  app.candidate_choice.clear();
  app.prepared_hash_pairs.clear();
  begin_timeline_generation(app);
  store_current_timeline(app);
  refresh_primary_timeline(app);
  // The offer to grab this timeline's stills is answered by the grab.
  if (app.no_stills_dialog_open && app.no_stills_timeline == app.current_name) app.no_stills_dialog_open = false;
  // The bar is shown as full once the result is installed.
  app.grab_progress = {1, 1};
  app.status = "Imported EDL '" + app.current_name.value_or("Timeline") + "' and attached " +
               std::to_string(result.mapped) + " stills (hashed " + std::to_string(result.hashed) + ").";
  if (warning) app.status += " " + *warning;
}

void take_import_result(App& app) {
  if (!app.import_result_rx) return;
  TryRecv<ImportPipelineResult> message = app.import_result_rx->try_recv();
  if (message.status == RecvStatus::Empty) return;
  // Taken before drop_import_receivers clears it.
  const std::optional<std::string> warning = std::move(app.import_export_warning);
  drop_import_receivers(app);
  if (message.status == RecvStatus::Disconnected) return;
  if (message.value->failure) {
    app.status = "Stills import failed: " + *message.value->failure;
    return;
  }
  // A result is kept only if the slot and shot count still match the job's target. Switching
  // timelines or changing the shot count during the import discards it.
  if (app.import_target != JobTarget{app.current_slot_id, app.shot_count}) {
    app.status = "Stills import dropped: the working timeline changed";
    return;
  }
  install_import_result(app, std::move(*message.value), warning);
}

bool busy(const App& app) {
  // Busy lasts until every receiver is dropped, which happens on a result, a disconnect or a
  // cancel, not only while the flags are set.
  return app.grabbing || app.importing || app.verifying_stills || app.pipeline_log_rx || app.pipeline_result_rx ||
         app.import_progress_rx || app.import_result_rx;
}

}  // namespace

void start_resolve_pipeline(App& app, StillSource source) {
  app.status = "Starting Resolve pipeline…";
  // The grab flag is set later by the "grabbing stills" log line.
  app.grabbing = false;
  auto [log_tx, log_rx] = make_channel<std::string>();
  auto [result_tx, result_rx] = make_channel<PipelineResultMessage>();
  app.pipeline_log_rx = std::move(log_rx);
  app.pipeline_result_rx = std::move(result_rx);
  app.pipeline_still_source = source;
  // The body is read from worker_bodies when the run starts, so a later change there does not
  // affect this run.
  Result<void> started = start_worker_thread([body = worker_bodies().resolve_pipeline, log_tx = std::move(log_tx),
                                              result_tx = std::move(result_tx), source]() mutable {
    // Whatever escapes the body ends the run with its cause, not the program.
    Sender<PipelineResultMessage> fallback = result_tx;
    try {
      body(std::move(log_tx), std::move(result_tx), StillCaptureBackend::GrabAllStills, source);
    } catch (...) {
      (void)fallback.send(PipelineResultMessage(worker_stopped_text()));
    }
  });
  if (!started) {
    // Dropping the receivers makes busy false again after a failed start.
    drop_pipeline_receivers(app);
    app.pipeline_still_source.reset();
    app.status = "Resolve pipeline failed: could not start a thread: " + started.error().full();
  }
}

void cancel_background_tasks(App& app, const std::string& text) {
  // Only this side's receivers, flags and recorded source are dropped; nothing here stops the
  // worker threads. The status is set even when nothing was running.
  if (busy(app)) {
    drop_pipeline_receivers(app);
    drop_import_receivers(app);
    app.pipeline_still_source.reset();
  }
  app.status = text;
}

void poll_background_jobs(App& app, Window& window) {
  // Log lines are taken before the result, because the result drops the log receiver and any lines
  // still queued with it. The import result comes last, so its status replaces the progress text
  // of the same frame.
  take_pipeline_log(app, window);
  take_pipeline_result(app);
  take_import_progress(app, window);
  take_compare_prep_result(app, window);
  take_group_sync_result(app, window);
  take_import_result(app);
  // While busy, a timed repaint keeps the polling going without user input.
  if (busy(app)) window.request_repaint_after(kBusyRepaint);
}

}  // namespace corvane
