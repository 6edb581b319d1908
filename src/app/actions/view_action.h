// ViewAction: one gesture of a central view that the view cannot apply while drawing. A view
// returns a list of them; `apply_view_actions` (view_actions.h) applies the list in order
// after the view is drawn, in the same frame.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

namespace corvane {

// Adds the shot to the selection or takes it out.
struct ToggleSelection {
  std::uint64_t shot = 0;
  friend bool operator==(const ToggleSelection&, const ToggleSelection&) = default;
};
// Opens the set assignment for this shot, or for the selection that holds it.
struct AssignToSet {
  std::uint64_t shot = 0;
  friend bool operator==(const AssignToSet&, const AssignToSet&) = default;
};
struct ApplyRec709 {
  std::vector<std::uint64_t> shots;
  friend bool operator==(const ApplyRec709&, const ApplyRec709&) = default;
};
struct ApplyAutoSource {
  std::vector<std::uint64_t> shots;
  friend bool operator==(const ApplyAutoSource&, const ApplyAutoSource&) = default;
};
struct OpenCameraWorkflow {
  friend bool operator==(const OpenCameraWorkflow&, const OpenCameraWorkflow&) = default;
};
struct SetRec709Include {
  std::uint64_t shot = 0;
  bool include = false;
  friend bool operator==(const SetRec709Include&, const SetRec709Include&) = default;
};

// In tag order.
using ViewAction =
    std::variant<ToggleSelection, AssignToSet, ApplyRec709, ApplyAutoSource, OpenCameraWorkflow, SetRec709Include>;
using ViewActions = std::vector<ViewAction>;

}  // namespace corvane
