// Which timeline item a selected shot of the working EDL is: the operations on selected shots
// match the EDL events to the video items by record position, then pick one item per shot.
#pragma once

#include <cstdint>
#include <vector>

#include "resolve_control/event_match.h"
#include "resolve_control/logic.h"
#include "resolve_control/record_span.h"

namespace corvane {

EventItemMatches match_spans_to_items(const std::vector<RecordSpan>& spans, const std::vector<VideoTrackItem>& items,
                                      std::uint32_t fps_num, std::uint32_t fps_den);

// The item position of shot `shot`: the shot itself when there are as many events as items
// (the two lists are taken to line up), else the item matched to its event, else the shot
// itself. The caller checks the result against the item count.
std::uint64_t shot_item_position(std::uint64_t shot, std::size_t event_count, std::size_t item_count,
                                 const EventItemMatches& matched);

}  // namespace corvane
