// EDL files in and out of the job: importing an EDL file as the working timeline.
#pragma once

#include <optional>
#include <string>

#include "app/app.h"

namespace corvane {

// The "Import" dialog's "Import EDL": reads the file and makes it the working timeline, named
// after the file's stem, with "Imported EDL:" and the path on a second line as the status.
// On failure the error text ("EDL import error: {e}") for the caller to show, and the job is
// unchanged; a successful import clears `edl_path`.
std::optional<std::string> import_edl_file(App& app, const std::string& path);

}  // namespace corvane
