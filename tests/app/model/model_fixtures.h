// Small records for the model tests.
#pragma once

#include <cstdint>
#include <string>

#include "app/app.h"

namespace corvane::test {

inline EdlData edl_with_events(std::size_t n) {
  EdlData edl;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t start = 100 * i;
    edl.events.push_back(EdlEvent{start, start + 50, 1000 + start, 1050 + start, "clip" + std::to_string(i)});
  }
  return edl;
}

// A pair whose bytes are all `fill`, so distances count the differing bits of the fills.
inline HashPair flat_pair(std::uint8_t fill) {
  return HashPair{std::vector<std::uint8_t>(32, fill), std::vector<std::uint8_t>(18, fill)};
}

inline TimelineSlot slot_named(std::uint64_t id, const std::string& name, std::size_t events) {
  TimelineSlot slot;
  slot.id = id;
  slot.name = name;
  slot.edl = edl_with_events(events);
  return slot;
}

}  // namespace corvane::test
