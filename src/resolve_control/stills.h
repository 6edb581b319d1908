// The gallery backend of the Resolve pipeline: grabs a still of every clip of the timeline
// into the program's own album, exports them as PNG files, removes the .drx side files,
// collects the PNGs and makes "Stills 1" the current album again.
#pragma once

#include <Python.h>

#include <filesystem>
#include <string_view>

#include "resolve_control/pipeline_types.h"
#include "util/result.h"

namespace corvane {

inline constexpr const char* kStillsAlbumName = "Corvane Velmora";

// A log line of the stills grab; the same as resolve_pipeline_log.
void stills_pipeline_log(std::string_view message);

// Needs the interpreter lock and the session lock.
Result<StillCaptureOutput> run_stills_pipeline(PyObject* project, PyObject* timeline, StillSource source,
                                               const std::filesystem::path& export_dir);

}  // namespace corvane
