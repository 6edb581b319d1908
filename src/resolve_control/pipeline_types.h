// The records of the Resolve pipeline: which frames become stills, which capture backend
// takes them, what a capture and a whole run hand back, and a single-timeline EDL export.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/persistence/settings.h"  // StillSource, StillCaptureBackend
#include "resolve_control/timeline_identity.h"
#include "util/core_types.h"

namespace corvane {

// The success value of either capture backend.
struct StillCaptureOutput {
  std::vector<std::filesystem::path> stills;  // sorted by path
  std::string album_name;
  std::uint64_t drx_removed = 0;
  // Set when the export is not confirmed by the files (Resolve answered false, or fewer still
  // files than stills appeared): the run still succeeds, and this says why stills are missing.
  std::optional<std::string> export_warning;
};

struct PipelineRunOutput {
  std::string project_name;
  std::string timeline_name;  // as Resolve gives it, not sanitised
  std::optional<std::string> timeline_unique_id;
  std::filesystem::path edl_path;
  std::filesystem::path export_dir;
  StillCaptureOutput capture;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::uint32_t fps_num = 24;
  std::uint32_t fps_den = 1;
  bool drop_frame = false;
  // The project's timelines as Resolve names them at the run: a timeline the job keeps under
  // the grabbed one's name is shown under its own (empty when they could not be read).
  std::vector<TimelineIdentity> project_timelines;
};

struct TimelineEdlExport {
  std::string timeline_name;
  std::optional<std::string> timeline_unique_id;
  std::filesystem::path edl_path;
  TimelineSettings settings;
};

// What the pipeline worker sends back: the run, or the error text.
using PipelineResultMessage = std::variant<PipelineRunOutput, std::string>;

}  // namespace corvane
