// ViewAction: one click of a central view that the view cannot apply while drawing. A view
// returns a list of them, applied in order after it is drawn.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

namespace corvane {

struct ToggleSelection {
  std::uint64_t shot = 0;
  friend bool operator==(const ToggleSelection&, const ToggleSelection&) = default;
};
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

using ViewAction = std::variant<ToggleSelection, AssignToSet, ApplyRec709, ApplyAutoSource, OpenCameraWorkflow, SetRec709Include>;
using ViewActions = std::vector<ViewAction>;

}  // namespace corvane
