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

EventItemMatches match_events_to_timeline_items(const std::vector<std::pair<std::int64_t, std::int64_t>>& records,
                                                const std::vector<std::int64_t>& item_starts,
                                                std::uint32_t fps_num, std::uint32_t fps_den) {
  EventItemMatches result;
  result.matches.assign(records.size(), std::nullopt);
  if (records.empty() || item_starts.empty()) return result;

  std::size_t n = std::min<std::size_t>({records.size(), item_starts.size(), 20});
  std::vector<std::int64_t> differences(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t d = 0;
    if (__builtin_sub_overflow(item_starts[i], records[i].first, &d)) {
      d = item_starts[i] > records[i].first ? std::numeric_limits<std::int64_t>::max()
                                            : std::numeric_limits<std::int64_t>::min();
    }
    differences[i] = d;
  }
  std::sort(differences.begin(), differences.end());
  result.offset = differences[n / 2];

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
