#include "resolve_control/shot_items.h"

namespace corvane {

EventItemMatches match_spans_to_items(const std::vector<RecordSpan>& spans, const std::vector<VideoTrackItem>& items,
                                      std::uint32_t fps_num, std::uint32_t fps_den) {
  std::vector<std::int64_t> starts;
  starts.reserve(items.size());
  for (const VideoTrackItem& item : items) starts.push_back(item.start);
  return match_events_to_timeline_items(record_pairs(spans), starts, fps_num, fps_den);
}

std::uint64_t shot_item_position(std::uint64_t shot, std::size_t event_count, std::size_t item_count,
                                 const EventItemMatches& matched) {
  if (event_count == item_count) return shot;
  if (shot < matched.matches.size()) {
    if (const auto& item = matched.matches[static_cast<std::size_t>(shot)]) return *item;
  }
  return shot;
}

}  // namespace corvane
