// The gallery backend of the Resolve pipeline: grabs a still of every clip of the timeline
// into the program's own album, exports each still on its own and names its PNG file
// "percept.{shot}.{variant}.png" by the shot it shows (variant 1 first frame, 2 middle
// frame), removes the .drx side files, collects the PNGs and makes "Stills 1" the current
// album again. An export that the files do not confirm is no failure; the output's
// export_warning says so.
#pragma once

#include <Python.h>

#include <filesystem>
#include <string_view>

#include "resolve_control/pipeline_types.h"
#include "resolve_control/still_shots.h"
#include "util/result.h"

namespace corvane {

inline constexpr const char* kStillsAlbumName = "Corvane Velmora";

// A log line of the stills grab; the same as resolve_pipeline_log.
void stills_pipeline_log(std::string_view message);

// Resolve exports stills only on the Color page: the export switches there when Resolve shows
// another page, and back afterwards. With `records`, a still is numbered by the shot whose
// item it shows (still_shots.h) and one of no shot is not exported; a grab whose stills cannot
// be told apart by shot exports none and says so in export_warning. Needs the interpreter
// lock and the session lock.
Result<StillCaptureOutput> run_stills_pipeline(PyObject* resolve, PyObject* project, PyObject* timeline,
                                               StillSource source, const std::filesystem::path& export_dir,
                                               const ShotRecords* records = nullptr);

}  // namespace corvane
