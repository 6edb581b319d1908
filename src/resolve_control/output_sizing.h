// The output (deliverable) resolution and the video-monitor resolution or format of a
// timeline: the output takes the smallest configured resolution that holds the source, the
// monitor the largest; both go through fixed lists of setting names and value spellings until
// Resolve accepts one. Needs the interpreter lock.
#pragma once

#include <Python.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "resolve_control/logic.h"

namespace corvane {

struct OutputSizingResult {
  bool output_applied = false;
  std::uint32_t output_width = 0;
  std::uint32_t output_height = 0;
  bool monitor_applied = false;
  std::uint32_t monitor_width = 0;
  std::uint32_t monitor_height = 0;

  friend bool operator==(const OutputSizingResult&, const OutputSizingResult&) = default;
};

// The smallest configured entry at least as wide and as high as the source, else the smallest
// entry; the default list stands in for an empty one.
Resolution choose_output_resolution(const std::vector<Resolution>& configured, std::uint32_t source_width,
                                    std::uint32_t source_height);

OutputSizingResult apply_output_sizing(PyObject* timeline, PyObject* project, std::uint32_t source_width,
                                       std::uint32_t source_height, const std::vector<Resolution>& configured);

// Appends each base format name of the resolution, each followed by its rate variants.
void monitor_format_candidates(std::uint32_t width, std::uint32_t height, const std::vector<std::string>& rates,
                               std::vector<std::string>& names, std::set<std::string>& seen);

}  // namespace corvane
