#include "resolve_control/event_match.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

// |a - b| without overflow, saturated.
std::int64_t distance(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t d = 0;
  if (__builtin_sub_overflow(a, b, &d) || d == std::numeric_limits<std::int64_t>::min()) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return d < 0 ? -d : d;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t d = 0;
  if (!__builtin_sub_overflow(a, b, &d)) return d;
  return a > b ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

constexpr std::size_t kOffsetPairs = 20;

std::size_t matched_count(const EventItemMatches& matched) {
  return static_cast<std::size_t>(
      std::count_if(matched.matches.begin(), matched.matches.end(), [](const auto& m) { return m.has_value(); }));
}

}  // namespace

std::int64_t match_tolerance(std::uint32_t fps_num, std::uint32_t fps_den) {
  if (fps_num == 0 || fps_den == 0) return 2;
  double half = std::round(static_cast<double>(fps_num) / fps_den * 0.5);
  std::int64_t x = 0;
  if (std::isnan(half)) {
    x = 0;
  } else if (half >= 9223372036854775807.0) {
    x = std::numeric_limits<std::int64_t>::max();
  } else {
    x = static_cast<std::int64_t>(half);
  }
  return x >= 3 ? x : 2;
}

std::int64_t rescale_record_frame(std::int64_t frame, std::uint32_t from_num, std::uint32_t from_den,
                                  std::uint32_t to_num, std::uint32_t to_den) {
  if (from_num == 0 || from_den == 0 || to_num == 0 || to_den == 0) return frame;
  // The timecode base: the rate rounded half up.
  const auto base = [](std::uint32_t num, std::uint32_t den) {
    return (static_cast<std::uint64_t>(num) * 2 + den) / (2 * static_cast<std::uint64_t>(den));
  };
  if (base(from_num, from_den) == base(to_num, to_den)) return frame;
  const __int128 numerator = static_cast<__int128>(to_num) * from_den;
  const __int128 denominator = static_cast<__int128>(to_den) * from_num;
  const __int128 scaled = static_cast<__int128>(frame) * numerator;
  const __int128 half = denominator / 2;
  const __int128 rounded = scaled >= 0 ? (scaled + half) / denominator : (scaled - half) / denominator;
  if (rounded > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (rounded < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

EventItemMatches match_events_to_timeline_items(const std::vector<std::pair<std::int64_t, std::int64_t>>& records,
                                                const std::vector<std::int64_t>& item_starts,
                                                std::uint32_t fps_num, std::uint32_t fps_den) {
  EventItemMatches result;
  result.matches.assign(records.size(), std::nullopt);
  if (records.empty() || item_starts.empty()) return result;

  std::size_t n = std::min<std::size_t>({records.size(), item_starts.size(), kOffsetPairs});
  std::vector<std::int64_t> differences(n);
  for (std::size_t i = 0; i < n; ++i) differences[i] = saturating_sub(item_starts[i], records[i].first);
  std::sort(differences.begin(), differences.end());
  return match_events_at_offset(records, item_starts, differences[n / 2], fps_num, fps_den);
}

EventItemMatches match_events_at_best_offset(const std::vector<std::pair<std::int64_t, std::int64_t>>& records,
                                               const std::vector<std::int64_t>& item_starts, std::uint32_t fps_num,
                                               std::uint32_t fps_den) {
  EventItemMatches best = match_events_to_timeline_items(records, item_starts, fps_num, fps_den);
  if (records.empty() || item_starts.empty()) return best;
  std::vector<std::int64_t> offsets;
  for (std::size_t i = 0; i < std::min(records.size(), kOffsetPairs); ++i) {
    for (std::size_t j = 0; j < std::min(item_starts.size(), kOffsetPairs); ++j) {
      offsets.push_back(saturating_sub(item_starts[j], records[i].first));
    }
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());

  std::size_t best_count = matched_count(best);
  // Offsets that match as many events but pair some of them otherwise: on a cut of equal shot
  // lengths with a clip missing, positions alone cannot tell which item is whose.
  std::vector<EventItemMatches> rivals;
  for (std::int64_t offset : offsets) {
    if (best_count == records.size()) break;
    if (offset == best.offset) continue;
    EventItemMatches tried = match_events_at_offset(records, item_starts, offset, fps_num, fps_den);
    const std::size_t count = matched_count(tried);
    if (count > best_count) {
      best = std::move(tried);
      best_count = count;
      rivals.clear();
    } else if (count == best_count && count > 0 && tried.matches != best.matches) {
      rivals.push_back(std::move(tried));
    }
  }
  // Record times that agree as they stand (an EDL of this very timeline) settle a tie. Otherwise
  // an event the rivals pair with another item is left unmatched: no write goes to a neighbour.
  if (best.offset == 0) return best;
  for (EventItemMatches& rival : rivals) {
    if (rival.offset == 0) return std::move(rival);
  }
  for (const EventItemMatches& rival : rivals) {
    for (std::size_t e = 0; e < best.matches.size(); ++e) {
      if (rival.matches[e] != best.matches[e]) best.matches[e].reset();
    }
  }
  return best;
}

EventItemMatches match_events_at_offset(const std::vector<std::pair<std::int64_t, std::int64_t>>& records,
                                        const std::vector<std::int64_t>& item_starts, std::int64_t offset,
                                        std::uint32_t fps_num, std::uint32_t fps_den) {
  EventItemMatches result;
  result.matches.assign(records.size(), std::nullopt);
  if (records.empty() || item_starts.empty()) return result;
  result.offset = offset;

  const std::int64_t tolerance = match_tolerance(fps_num, fps_den);
  const std::size_t count = item_starts.size();
  std::vector<bool> used(count, false);
  std::size_t k = 0;

  for (std::size_t e = 0; e < records.size(); ++e) {
    const std::int64_t t = saturating_add(records[e].first, result.offset);
    while (k + 1 < count && item_starts[k + 1] <= t) ++k;

    auto within = [&](std::size_t m) { return distance(item_starts[m], t) <= tolerance; };
    std::optional<std::size_t> taken;

    std::size_t candidate = k;
    if (k + 1 < count && distance(item_starts[k + 1], t) < distance(item_starts[k], t)) candidate = k + 1;
    if (within(candidate) && !used[candidate]) taken = candidate;

    for (std::size_t m = k; !taken && m < count; ++m) {
      if (within(m)) {
        if (!used[m]) taken = m;
      } else if (item_starts[m] > t) {
        break;
      }
    }
    for (std::size_t m = k + 1; !taken && m-- > 0;) {
      if (within(m)) {
        if (!used[m]) taken = m;
      } else if (m == 0 || item_starts[m] < t) {
        break;
      }
    }

    if (taken) {
      result.matches[e] = *taken;
      used[*taken] = true;
    }
  }
  return result;
}

}  // namespace corvane
