// What one colour-group re-sync delivers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/job_types.h"

namespace corvane {

struct ResolveGroupSnapshot {
  std::vector<std::string> names;  // sorted
  std::vector<ColorGroupMembers> current;
  std::optional<std::vector<ColorGroupMembers>> all;
  std::optional<std::string> current_message;  // the current-timeline pass
  std::optional<std::string> all_message;      // the all-timelines pass
};

}  // namespace corvane
