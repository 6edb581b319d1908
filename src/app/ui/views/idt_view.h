// The "IDT/Colour Management" view: one table row per shot of the working timeline (number,
// thumbnail, record range, clip name, REC 709 mark, buttons) under a header row with the
// all-shots buttons. It only reads the App: every click becomes a ViewAction (ApplyRec709,
// ApplyAutoSource, OpenCameraWorkflow, SetRec709Include), header buttons first, then the rows
// from top to bottom, applied by the central panel after drawing.
//
// Only the rows in view are drawn and formatted; the others keep their height, so the
// scroll range is that of the whole list. The header's counts are the one pass over all shots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/ui/ui_context.h"
#include "app/actions/view_action.h"

namespace corvane {

inline constexpr ImU32 kIncludedColour = IM_COL32(255, 165, 0, 255);
inline constexpr float kIdtHeaderRowHeight = 24.0f;
inline constexpr float kIdtThumbWidth = 128.0f;
// The widths the "#" and "Detection" columns start at, and the least they can be given.
inline constexpr float kIdtNumberWidth = 36.0f;
inline constexpr float kIdtNumberMinWidth = 28.0f;
inline constexpr float kIdtDetectionWidth = 120.0f;
inline constexpr float kIdtDetectionMinWidth = 100.0f;

// A body row's height for a row aspect (height / width): 128 x aspect, at least 20.
float idt_row_height(float aspect);
// The thumbnail tile's height: 128 x aspect, at least 1.
float idt_thumb_height(float aspect);

// True when shot i is in the REC 709 apply list: its mark is yes. A shot not yet decided, or
// beyond the list, is not.
bool rec709_included(const std::vector<std::optional<bool>>& flags, std::uint64_t i);
// The included shots among the first n, ascending.
std::vector<std::uint64_t> rec709_included_shots(const std::vector<std::optional<bool>>& flags, std::uint64_t n);

// The name shown for a shot: its clip name trimmed when not blank, else the file name of the
// path, else "-".
std::string shot_display_name(const std::optional<std::string>& clip_name, const std::optional<std::string>& path);

// "001" for shot 0: the shot number with at least three digits.
std::string idt_shot_number(std::uint64_t i);
// "{in}–{out}": the event's record timecodes at the EDL's rate.
std::string record_range_text(const EdlData& edl, const EdlEvent& event);

ViewActions idt_colour_view(const App& app, const EdlData& edl, const UiContext& ui);

}  // namespace corvane
