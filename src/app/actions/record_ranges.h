// The record ranges of the working EDL: one (record in, record out) span and one clip name
// per event, in event order, as every Resolve operation on chosen shots takes them; and the
// frame arithmetic on events, which saturates rather than wrapping near 2^64.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "resolve_control/record_span.h"
#include "util/core_types.h"

namespace corvane {

inline std::vector<RecordSpan> record_spans_of(const EdlData& edl) {
  std::vector<RecordSpan> spans;
  spans.reserve(edl.events.size());
  for (const EdlEvent& event : edl.events) spans.push_back(RecordSpan{event.rec_in, event.rec_out});
  return spans;
}

// The events' clip names, one per event as record_spans_of gives the spans.
inline std::vector<std::optional<std::string>> clip_names_of(const EdlData& edl) {
  std::vector<std::optional<std::string>> names;
  names.reserve(edl.events.size());
  for (const EdlEvent& event : edl.events) names.push_back(event.clip_name);
  return names;
}

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Record out minus record in; 0 when the event ends before it starts.
inline std::uint64_t event_duration(const EdlEvent& event) {
  return event.rec_out > event.rec_in ? event.rec_out - event.rec_in : 0;
}

}  // namespace corvane
