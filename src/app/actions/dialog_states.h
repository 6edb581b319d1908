// The states of the "Camera Workflow" and "Timeline Resolution Mismatch" dialogs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/actions/resolve/write_target.h"

namespace corvane {

struct CameraWorkflowEntry {
  std::string label;
  std::vector<std::uint64_t> shots;  // ascending
  std::string target_idt;
  std::string clip_color = "Blue";
  std::optional<std::string> source;
  std::optional<std::string> detected_idt;
  bool apply_clip_color = false;
  bool has_gopro = false;
};

struct CameraWorkflowState {
  std::vector<CameraWorkflowEntry> entries;  // sorted by label
  std::vector<std::string> warnings;
  // The timeline generation and shot count the preview was made for: its shot indices mean
  // nothing on another timeline, and slot ids start again after New Job.
  std::uint64_t generation = 0;
  std::uint64_t event_count = 0;
  // The timeline the preview analysed, which the apply writes to; none when it analysed nothing.
  std::optional<WriteTarget> target = std::nullopt;
};

struct ResolutionMismatchState {
  // Both as Resolve named them when their sizes were read.
  std::string current_name;
  std::string target_name;
  std::optional<std::string> error;
  std::uint32_t current_width = 0;
  std::uint32_t current_height = 0;
  std::uint32_t target_width = 0;
  std::uint32_t target_height = 0;
  // The timeline whose size was read as the current one: what "Match resolution" resizes.
  TimelineIdentity current_timeline = {};
};

}  // namespace corvane
