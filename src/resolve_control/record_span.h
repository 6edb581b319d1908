// The record range of one EDL event, as the requests of the timeline-item operations carry it:
// one per event, in event order, so that events can be matched to timeline items.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace corvane {

struct RecordSpan {
  std::uint64_t rec_in = 0;
  std::uint64_t rec_out = 0;

  friend bool operator==(const RecordSpan&, const RecordSpan&) = default;
};

// The spans as signed (record in, record out) pairs; frames beyond the signed range saturate.
inline std::vector<std::pair<std::int64_t, std::int64_t>> record_pairs(const std::vector<RecordSpan>& spans) {
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  auto clamp = [](std::uint64_t frame) { return static_cast<std::int64_t>(frame > kMax ? kMax : frame); };
  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
  pairs.reserve(spans.size());
  for (const RecordSpan& span : spans) pairs.emplace_back(clamp(span.rec_in), clamp(span.rec_out));
  return pairs;
}

}  // namespace corvane
