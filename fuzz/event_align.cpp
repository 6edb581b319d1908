// Aligns events and items read from the input (frames as small steps or as any 64-bit value,
// with clip names from a handful), and checks what every result must hold: one entry per
// event, each item given to one event at most, every name asked once, and each event paired
// only with an item whose length agrees within a frame unless it is the one event and item
// between two pairs (a trimmed clip).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "resolve_control/event_match.h"

namespace {

// `from` + `by`, saturated.
std::int64_t step(std::int64_t from, std::int64_t by) {
  std::int64_t to = 0;
  if (!__builtin_add_overflow(from, by, &to)) return to;
  return by > 0 ? INT64_MAX : INT64_MIN;
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Mostly a small step from `from`, now and then any value at all.
  std::int64_t frame(std::int64_t from) {
    const std::uint8_t kind = byte();
    if (kind < 240) return step(from, (kind % 2 ? -1 : 1) * static_cast<std::int64_t>(byte() % 64));
    std::int64_t any = 0;
    for (int i = 0; i < 8; ++i) any = static_cast<std::int64_t>(static_cast<std::uint64_t>(any) << 8 | byte());
    return any;
  }
  std::optional<std::string> name() {
    const std::uint8_t n = byte() % 6;
    if (n == 0) return std::nullopt;
    return std::string(1, static_cast<char>('A' + n));
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::optional<std::int64_t> length_of(std::int64_t from, std::int64_t to) {
  const __int128 length = static_cast<__int128>(to) - from;
  if (length < 1 || length > INT64_MAX) return std::nullopt;
  return static_cast<std::int64_t>(length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::size_t event_count = in.byte() % 48;
  const std::size_t item_count = in.byte() % 48;
  std::vector<std::pair<std::int64_t, std::int64_t>> events;
  std::vector<std::optional<std::string>> event_names;
  std::int64_t at = 86400;
  for (std::size_t e = 0; e < event_count; ++e) {
    const std::int64_t start = in.frame(at);
    const std::int64_t end = in.frame(step(start, 24));
    events.push_back({start, end});
    event_names.push_back(in.name());
    at = end;
  }
  std::vector<corvane::ItemSpan> items;
  std::vector<std::optional<std::string>> item_names;
  at = 86400;
  for (std::size_t j = 0; j < item_count; ++j) {
    corvane::ItemSpan item{in.frame(at)};
    if (in.byte() % 8) item.end = in.frame(step(item.start, 24));
    if (in.byte() % 4 == 0) item.cut_end = in.frame(step(item.start, 12));
    at = std::max(at, item.start);  // items ascend by start
    item.start = at;
    items.push_back(item);
    item_names.push_back(in.name());
  }
  const bool named = in.byte() % 2;
  std::optional<std::int64_t> timeline_start;
  if (in.byte() % 2) timeline_start = in.frame(86400);

  std::vector<int> asked(items.size(), 0);
  const corvane::MatchEvidence evidence{timeline_start, named ? event_names : std::vector<std::optional<std::string>>{},
                                        [&](std::size_t j) {
                                          if (j >= items.size()) __builtin_trap();
                                          ++asked[j];
                                          return item_names[j];
                                        }};
  const corvane::EventItemMatches result = corvane::align_events_to_items(events, items, evidence);

  if (result.matches.size() != events.size()) __builtin_trap();
  for (int count : asked) {
    if (count > 1) __builtin_trap();
  }
  std::vector<std::size_t> order(events.size());
  for (std::size_t e = 0; e < order.size(); ++e) order[e] = e;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::tie(events[a].first, events[a].second, a) < std::tie(events[b].first, events[b].second, b);
  });
  std::set<std::size_t> taken;
  for (std::size_t r = 0; r < order.size(); ++r) {
    const std::size_t e = order[r];
    const std::optional<std::size_t>& j = result.matches[e];
    if (!j) continue;
    if (*j >= items.size() || !taken.insert(*j).second) __builtin_trap();
    const std::optional<std::int64_t> length = length_of(events[e].first, events[e].second);
    if (!length || !items[*j].end) __builtin_trap();
    const auto agrees = [&](const std::optional<std::int64_t>& end) {
      if (!end) return false;
      const std::optional<std::int64_t> other = length_of(items[*j].start, *end);
      return other && *other - *length <= 1 && *length - *other <= 1;
    };
    // A trimmed clip, the one pair whose lengths may differ, lies between two pairs.
    const bool between = r > 0 && r + 1 < order.size() && result.matches[order[r - 1]] &&
                         result.matches[order[r + 1]];
    if (!agrees(items[*j].end) && !agrees(items[*j].cut_end) && !between) __builtin_trap();
  }
  return 0;
}
