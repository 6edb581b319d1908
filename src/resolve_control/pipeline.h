// The Resolve pipeline and the timeline EDL round trip: EDL exports into the program's
// temporary folder, one pipeline run (EDL export, then still capture) inside the session,
// the import of an EDL as a new timeline, the pipeline's log routines and its worker thread.
#pragma once

#include <Python.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "resolve_control/pipeline_types.h"
#include "resolve_control/session.h"
#include "resolve_control/timeline_identity.h"
#include "util/channel.h"
#include "util/result.h"

namespace corvane {

// A log line of the thumbnail capture: like resolve_pipeline_log, with the prefix
// "[resolve-thumb-api] " on standard error.
void thumb_api_debug_log(std::string_view message);

const char* still_source_name(StillSource source);
const char* still_capture_backend_name(StillCaptureBackend backend);

// "{sanitised name}_{unix seconds}.edl" in the program's temporary folder; the folder's error
// when it cannot be made.
Result<std::filesystem::path> temp_edl_path(std::string_view timeline_name);
// Timeline.Export(path, EXPORT_EDL, EXPORT_NONE), which must answer True. Needs the
// interpreter lock.
Result<void> export_timeline_edl(PyObject* timeline, PyObject* resolve, const std::filesystem::path& path);

// Session operations. A pipeline run numbers each still by the event of its EDL whose item it
// shows (still_shots.h).
Result<TimelineEdlExport> export_current_timeline_edl();
// The timeline found by find_timeline_by_identity (timelines.h), as Resolve names it now.
Result<TimelineEdlExport> export_named_timeline_edl(const TimelineIdentity& timeline);
Result<PipelineRunOutput> run_pipeline_in_session(const std::optional<std::filesystem::path>& export_dir,
                                                  StillCaptureBackend backend, StillSource source);
// The new timeline, with the unique id Resolve gave it.
Result<TimelineIdentity> import_timeline_from_file(std::string_view timeline_name,
                                                   const std::filesystem::path& edl_path);

// The pipeline entry: logs the run and always captures through the gallery.
Result<PipelineRunOutput> run_resolve_pipeline(StillSource source, StillCaptureBackend backend,
                                               const std::optional<std::filesystem::path>& export_dir);


// Thread body of the pipeline: installs the log sender, runs the pipeline into the temporary
// folder and sends one result (a failed send is dropped).
void resolve_pipeline_worker(Sender<std::string> log_sender, Sender<PipelineResultMessage> result_sender,
                             StillCaptureBackend backend, StillSource source);

}  // namespace corvane
