// The Compare view: the working timeline's shots (the Current list, whose shots the link
// messages call Secondary) beside the Primary timeline's shots, or beside the shots of every
// timeline of the job, where the user links Current shots to Primary shots. A header row offers
// the source switch, an info box, the tools and the filters; each Current row shows the
// thumbnail, the match block and the best candidate Primary shots (compare_linking.h).
//
// The view reads the App and returns one CompareAction; the central panel applies it in the
// same frame. Nothing is kept between frames, but only the rows in view are laid out and only
// they look up candidates: rows out of view keep their height, so a feature film scrolls as a
// short film does.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/link_filter.h"
#include "app/app.h"
#include "app/ui/ui_context.h"
#include "app/ui/compare/compare_linking.h"

namespace corvane {

inline constexpr ImU32 kLinkModeColour = IM_COL32(80, 160, 240, 255);
inline constexpr ImU32 kMatchedOutline = IM_COL32(80, 160, 240, 255);
inline constexpr float kCurrentThumbWidth = 128.0f;

// The link filters' labels in the filter combo.
const char* link_filter_label(LinkFilter filter);

// The column widths for the view's available width: left (Current) and right columns, the
// right column's record and thumbnail columns, and the left text column.
struct CompareWidths {
  float left = 0.0f;
  float right = 0.0f;
  float record = 0.0f;
  float thumb = 0.0f;
  float text = 0.0f;
};
// With `scrollbar`, the width a list's vertical scroll bar takes, the right column's cells are
// laid out in what the Primary list's scroll bar leaves of it.
CompareWidths compare_widths(float available_width, float item_spacing, float scrollbar = 0.0f);

// One mark per Primary event: the manual link of some Current shot, or one of the manual options
// of a Current shot below `shot_count`; indices beyond the Primary events are ignored.
std::vector<bool> primary_linked_marks(const App& app, std::size_t primary_count);

// What a primary click on a thumbnail asks for in the App's link mode.
void current_thumbnail_clicked(const App& app, std::uint64_t i, CompareAction& action);
void primary_thumbnail_clicked(const App& app, std::uint64_t j, CompareAction& action);

// "Link mode: click Primary thumbnail to link Secondary #{:03}" and its Primary twin.
std::string link_mode_prompt(const std::pair<LinkSide, std::uint64_t>& mode);
// The Info box's two lines.
std::string compare_info_left(const App& app);
std::string compare_info_right(const App& app);

CompareAction compare_view(const App& app, const UiContext& ui);

}  // namespace corvane
