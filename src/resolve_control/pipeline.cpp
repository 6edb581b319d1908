/*
 * Drives DaVinci Resolve through the Python layer for EDL export, pipeline runs and EDL import.
 * Every public operation runs its body inside with_resolve_session and reads the project, timeline
 * and resolve objects from the session it is handed. An EDL export first fetches the EXPORT_EDL
 * and EXPORT_NONE constants from the resolve object, then calls Timeline.Export on a path. A
 * pipeline run names the project and timeline, reads the timeline settings, picks an export
 * folder, and exports the EDL. It then reads that EDL back into shot records and hands them to one
 * of two still-capture backends. The worker wraps a run in a log scope and sends back exactly one
 * message.
 */
#include "resolve_control/pipeline.h"

#include <unistd.h>

#include <chrono>
#include <system_error>

#include "edl/edl.h"
#include "resolve_control/clip_props.h"
#include "resolve_control/logic.h"
#include "resolve_control/stills.h"
#include "resolve_control/stills_thumbnail_api.h"
#include "resolve_control/timeline_format.h"
#include "resolve_control/timelines.h"
#include "util/name_filters.h"
#include "util/process_temp.h"
#include "util/utf8.h"
#include "util/worker_escape.h"

namespace corvane {

namespace {

// The current time since the epoch in the given unit; a clock set before the epoch gives 0 rather
// than a negative count.
template <class Duration>
long long unix_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto count = std::chrono::duration_cast<Duration>(since).count();
  return count < 0 ? 0 : static_cast<long long>(count);
}

// The path as Resolve receives it: text, bytes that are not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

// Falls back when the object is null, when GetName raises, or when it returns something other than
// a str.
std::string name_or(PyObject* object, const char* fallback) {
  if (object == nullptr) return fallback;
  auto name = py::call_method(object, "GetName");
  if (!name) return fallback;
  auto text = py::text_of(name->get());
  return text ? *text : std::string(fallback);
}

// The two export-type values read from the resolve object, passed to Timeline.Export as its second
// and third arguments.
struct ExportConstants {
  py::Ref edl;
  py::Ref none;
};

// Each constant is an attribute lookup, so a missing one fails with that attribute's exception
// text added to the message.
Result<ExportConstants> export_constants(PyObject* resolve) {
  auto edl = py::get_attr(resolve, "EXPORT_EDL");
  if (!edl) return Error("Resolve constant EXPORT_EDL not found: " + edl.error().full());
  auto none = py::get_attr(resolve, "EXPORT_NONE");
  if (!none) return Error("Resolve constant EXPORT_NONE not found: " + none.error().full());
  return ExportConstants{std::move(*edl), std::move(*none)};
}

// Only the True singleton counts as success; any other return, including a truthy non-bool, is
// reported as a false answer.
Result<void> export_with(PyObject* timeline, const ExportConstants& constants, const std::filesystem::path& path) {
  auto exported = py::call_method(timeline, "Export", {path_text(path), constants.edl, constants.none});
  if (!exported) return Error("Timeline.Export failed: " + exported.error().full());
  if (exported->get() != Py_True) return Error("Timeline.Export returned false");
  return {};
}

// The root folder and every folder under it, depth first; a failed listing adds nothing.
void add_folders(PyObject* folder, std::vector<py::Ref>& out) {
  // The root is borrowed and added before its children, so the list is in preorder.
  out.push_back(py::Ref::borrow(folder));
  auto subs = py::call_method(folder, "GetSubFolderList");
  if (!subs) return;
  // Each child is entered before its later siblings, which gives the depth-first order.
  for (const py::Ref& sub : list_or_dict_values(subs->get())) add_folders(sub.get(), out);
}

// An empty list when GetRootFolder fails or returns None.
std::vector<py::Ref> media_pool_folders(PyObject* media_pool) {
  std::vector<py::Ref> folders;
  auto root = py::call_method(media_pool, "GetRootFolder");
  if (root && !root->is_none()) add_folders(root->get(), folders);
  return folders;
}

}  // namespace

void thumb_api_debug_log(std::string_view message) { pipeline_log_line("[resolve-thumb-api] ", message); }

// The return after the switch covers a value outside the enumerators, which the switch would
// otherwise fall through.
const char* still_source_name(StillSource source) {
  switch (source) {
    case StillSource::FirstFrame: return "FirstFrame";
    case StillSource::MiddleFrame: return "MiddleFrame";
    case StillSource::Both: return "Both";
  }
  return "FirstFrame";
}

const char* still_capture_backend_name(StillCaptureBackend backend) {
  return backend == StillCaptureBackend::ThumbnailApiExperimental ? "ThumbnailApiExperimental" : "GrabAllStills";
}

// The timeline name goes through sanitize_file_name_chars before it becomes part of the file name;
// the timestamp is in whole seconds.
Result<std::filesystem::path> temp_edl_path(std::string_view timeline_name) {
  auto folder = process_temp_dir();
  if (!folder) return folder.error();
  return *folder /
         (sanitize_file_name_chars(timeline_name) + "_" + std::to_string(unix_now<std::chrono::seconds>()) + ".edl");
}

Result<void> export_timeline_edl(PyObject* timeline, PyObject* resolve, const std::filesystem::path& path) {
  auto constants = export_constants(resolve);
  if (!constants) return constants.error();
  return export_with(timeline, *constants, path);
}

// Uses the session's current timeline with a refresh. A null timeline keeps the fallback name and
// no unique id. Its Export call then goes to None and comes back as an error.
Result<TimelineEdlExport> export_current_timeline_edl() {
  return with_resolve_session(TimelineRefresh::Yes, [](ResolveSession& session) -> Result<TimelineEdlExport> {
    PyObject* timeline = session.timeline.get();
    TimelineEdlExport out;
    out.timeline_name = name_or(timeline, "Timeline");
    if (timeline != nullptr) out.timeline_unique_id = item_unique_id(timeline);
    out.settings = read_timeline_settings(timeline, session.project.get());
    auto path = temp_edl_path(out.timeline_name);
    if (!path) return path.error();
    out.edl_path = std::move(path).value();
    if (auto exported = export_timeline_edl(timeline, session.resolve.get(), out.edl_path); !exported) {
      return exported.error();
    }
    return out;
  });
}

// No refresh here: the timeline is looked up by identity in the project rather than taken as the
// current one.
Result<TimelineEdlExport> export_named_timeline_edl(const TimelineIdentity& wanted) {
  return with_resolve_session(TimelineRefresh::No, [&](ResolveSession& session) -> Result<TimelineEdlExport> {
    PyObject* project = session.project.get();
    auto found = find_timeline_by_identity(project, wanted);
    if (!found) return found.error();
    // The name and id come from the found timeline as Resolve reports them now, not from the
    // identity that was asked for.
    const TimelineIdentity timeline = timeline_as_found(found->get(), wanted);
    TimelineEdlExport out;
    out.timeline_name = timeline.name;
    out.timeline_unique_id = timeline.unique_id;
    out.settings = read_timeline_settings(found->get(), project);
    auto path = temp_edl_path(out.timeline_name);
    if (!path) return path.error();
    out.edl_path = std::move(path).value();
    if (auto exported = export_timeline_edl(found->get(), session.resolve.get(), out.edl_path); !exported) {
      return exported.error();
    }
    return out;
  });
}

// The steps run in order: settings are read after use_custom_timeline_settings, and the EDL is
// exported before it is read back for shot pairing.
Result<PipelineRunOutput> run_pipeline_in_session(const std::optional<std::filesystem::path>& export_dir,
                                                  StillCaptureBackend backend, StillSource source) {
  return with_resolve_session(TimelineRefresh::Yes, [&](ResolveSession& session) -> Result<PipelineRunOutput> {
    PyObject* project = session.project.get();
    PyObject* timeline = session.timeline.get();
    // Both null and None are skipped, so only a real timeline object gets custom settings and a
    // unique id.
    if (timeline != nullptr && timeline != Py_None) use_custom_timeline_settings(timeline);
    PipelineRunOutput out;
    out.project_name = name_or(project, "Project");
    out.timeline_name = name_or(timeline, "Timeline");
    if (timeline != nullptr && timeline != Py_None) out.timeline_unique_id = item_unique_id(timeline);
    // A failed listing leaves project_timelines empty and does not stop the run.
    if (auto listed = project_timeline_identities(project, true)) out.project_timelines = std::move(listed).value();
    resolve_pipeline_log("project='" + out.project_name + "' timeline='" + out.timeline_name + "'");
    TimelineSettings settings = read_timeline_settings(timeline, project);
    out.width = settings.width;
    out.height = settings.height;
    out.fps_num = settings.fps_num;
    out.fps_den = settings.fps_den;
    out.drop_frame = settings.drop_frame;

    std::string sanitised = sanitize_file_name_chars(out.timeline_name);
    // A caller's folder is used as given and is not created here.
    if (export_dir) {
      out.export_dir = *export_dir;
    } else {
      auto folder = process_temp_dir();
      if (!folder) return folder.error();
      // The process id and millisecond time keep folders of separate runs apart, for example
      // percept_Main_4211_{ms}.
      out.export_dir = *folder / ("percept_" + sanitised + "_" + std::to_string(::getpid()) + "_" +
                                  std::to_string(unix_now<std::chrono::milliseconds>()));
      std::error_code ignored;
      // Creation errors are discarded; nothing is reported at this point.
      std::filesystem::create_directories(out.export_dir, ignored);
    }
    resolve_pipeline_log("export dir: " + path_text(out.export_dir));
    out.edl_path = out.export_dir / (sanitised + ".edl");

    auto constants = export_constants(session.resolve.get());
    if (!constants) return constants.error();
    resolve_pipeline_log("exporting EDL\u2026");
    if (auto exported = export_with(timeline, *constants, out.edl_path); !exported) return exported.error();

    // The program pairs the stills with this EDL's events, as it reads it (with these settings).
    std::optional<ShotRecords> records;
    // An EDL that cannot be parsed leaves records empty, so shots is null and the capture runs
    // without event pairing.
    if (auto edl = read_edl(out.edl_path, settings)) {
      records = ShotRecords{{}, edl->fps_num, edl->fps_den};
      for (const EdlEvent& event : edl->events) {
        records->spans.push_back({event.rec_in, event.rec_out});
        records->clip_names.push_back(event.clip_name);
      }
    }
    const ShotRecords* shots = records ? &*records : nullptr;
    // The backend picks the capture routine; both get the same session objects, export folder and
    // shot records.
    Result<StillCaptureOutput> captured =
        backend == StillCaptureBackend::ThumbnailApiExperimental
            ? capture_timeline_thumbnails(session.resolve.get(), project, timeline, source, out.export_dir, shots)
            : run_stills_pipeline(session.resolve.get(), project, timeline, source, out.export_dir, shots);
    if (!captured) return captured.error();
    out.capture = std::move(*captured);
    resolve_pipeline_log("run_pipeline done");
    return out;
  });
}

Result<TimelineIdentity> import_timeline_from_file(std::string_view timeline_name,
                                                   const std::filesystem::path& edl_path) {
  return with_resolve_session(TimelineRefresh::No, [&](ResolveSession& session) -> Result<TimelineIdentity> {
    // GetMediaPool is called on the session's project.
    auto pool = py::call_method(session.project.get(), "GetMediaPool");
    if (!pool) return Error("GetMediaPool failed: " + pool.error().full());
    // Resolve links an EDL's clips only from the current folder and the folders it is given:
    // every folder of the media pool, so that a round trip conforms wherever its clips sit.
    std::vector<py::Ref> folders = media_pool_folders(pool->get());
    // Arg(const Ref&) keeps only the raw pointer, so the folders vector must outlive options; both
    // live in this scope until the call returns. importSourceClips is false, so clips are linked
    // rather than imported.
    auto options = py::Arg::dict({{"timelineName", py::Arg(timeline_name)},
                                  {"importSourceClips", py::Arg(false)},
                                  {"sourceClipsFolders", py::Arg::list(std::vector<py::Arg>(folders.begin(), folders.end()))}});
    // The call's first argument is the EDL path as text.
    auto imported = py::call_method(pool->get(), "ImportTimelineFromFile", {path_text(edl_path), options});
    if (!imported) return Error("ImportTimelineFromFile failed: " + imported.error().full());
    if (imported->is_none()) return Error("ImportTimelineFromFile returned None");
    // The name asked for seeds the identity, and timeline_as_found fills in what Resolve reports
    // for the new timeline.
    return timeline_as_found(imported->get(), TimelineIdentity{std::string(timeline_name)});
  });
}

Result<PipelineRunOutput> run_resolve_pipeline(StillSource source, StillCaptureBackend,
                                               const std::optional<std::filesystem::path>& export_dir) {
  // The gallery grab is the one backend the pipeline entry uses, whatever it is handed.
  const StillCaptureBackend used = StillCaptureBackend::GrabAllStills;
  // The logged backend is the one actually used, not the argument.
  stills_pipeline_log(std::string("run_pipeline start: source=") + still_source_name(source) +
                      ", backend=" + still_capture_backend_name(used) +
                      ", export_dir=" + (export_dir ? path_text(*export_dir) : std::string("<temp>")));
  return run_pipeline_in_session(export_dir, used, source);
}

// The pipeline always writes into a new temporary folder, since no export folder is passed.
void resolve_pipeline_worker(Sender<std::string> log_sender, Sender<PipelineResultMessage> result_sender,
                             StillCaptureBackend backend, StillSource source) {
  // This run's lines go to its own channel only, and stop with it.
  const PipelineLogScope log(std::move(log_sender));
  try {
    // The try block turns any C++ exception into the fixed worker-stopped text, so the receiver
    // still gets one message.
    auto run = run_resolve_pipeline(source, backend, std::nullopt);
    if (run) {
      (void)result_sender.send(PipelineResultMessage(std::move(*run)));
    } else {
      (void)result_sender.send(PipelineResultMessage(run.error().full()));
    }
  } catch (...) {
    (void)result_sender.send(PipelineResultMessage(worker_stopped_text()));
  }
}

}  // namespace corvane
