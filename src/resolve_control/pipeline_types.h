// What one Resolve pipeline run hands back to the poller.
#pragma once

#include <string>
#include <vector>

#include "util/core_types.h"

namespace corvane {

struct PipelineRunOutput {
  std::string project_name;
  std::string timeline_name;
  std::string edl_path;
  std::string export_dir;
  std::vector<std::string> still_files;  // in the order the stills grab gives them
  TimelineSettings timeline_settings;
};

}  // namespace corvane
