// The program's own temporary folder: one per process, private to the user (mode 0700),
// under the system temporary folder. Exported EDLs and export folders go inside it, so
// nothing is ever collected from or deleted in a folder that others can write to.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace corvane {

// Made on first use and kept for the life of the process. When it cannot be made the error is
// "Could not make a private temporary folder in '{folder}': {reason}", and the next call tries
// again; the shared folder itself is never handed out.
Result<std::filesystem::path> process_temp_dir();

// The system temporary folder, read through the environment facade: the first of TMPDIR,
// TMP, TEMP and TEMPDIR that is set and not empty, else "/tmp". Like the standard library's
// lookup, but it never reads the environment behind the facade's back.
std::filesystem::path system_temp_dir();

}  // namespace corvane
