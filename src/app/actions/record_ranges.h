// The record ranges of the working EDL: one (record in, record out) span per event, in event
// order, as every Resolve operation on chosen shots takes them.
#pragma once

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

}  // namespace corvane
