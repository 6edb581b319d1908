// Stand-ins for the about and update window states until those windows exist.
#pragma once

#include <string>

namespace corvane {

struct AboutWindowState {
  bool about_open = false;
  bool licenses_open = false;
};

struct UpdateWindowState {
  std::string current_version;
  bool window_open = false;
  bool check_due = true;  // the first frame starts one update check
};

}  // namespace corvane
