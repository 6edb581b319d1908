// The IDT and camera workflows of the working timeline: the per-shot source detections that
// the camera workflow's preview fills.
#pragma once

#include <cstdint>

#include "app/app.h"

namespace corvane {

// Forgets every source detection, its notes and its error: `count` empty entries, so the next
// camera-workflow preview analyses every shot again.
void reset_shot_detections(App& app, std::uint64_t count);

}  // namespace corvane
