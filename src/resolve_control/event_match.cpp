#include "resolve_control/event_match.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "util/text.h"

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

using Records = std::vector<std::pair<std::int64_t, std::int64_t>>;

std::size_t matched_count(const EventItemMatches& matched) {
  return static_cast<std::size_t>(
      std::count_if(matched.matches.begin(), matched.matches.end(), [](const auto& m) { return m.has_value(); }));
}

// The median of (item start - record in) over the first pairs in list order.
std::int64_t median_offset(const Records& records, const std::vector<std::int64_t>& starts) {
  const std::size_t n = std::min<std::size_t>({records.size(), starts.size(), kOffsetPairs});
  std::vector<std::int64_t> differences(n);
  for (std::size_t i = 0; i < n; ++i) differences[i] = saturating_sub(starts[i], records[i].first);
  std::sort(differences.begin(), differences.end());
  return differences[n / 2];
}

// Each event in turn takes the free item of nearest start within the tolerance that `fits`
// (item, event) accepts: the nearer of the two around the cursor, else the first found
// forward, else backward. `starts` ascend and are not empty.
template <typename Fits>
EventItemMatches match_at(const Records& records, const std::vector<std::int64_t>& starts, std::int64_t offset,
                          std::int64_t tolerance, Fits fits) {
  EventItemMatches result;
  result.matches.assign(records.size(), std::nullopt);
  result.offset = offset;
  const std::size_t count = starts.size();
  std::vector<bool> used(count, false);
  std::size_t k = 0;

  for (std::size_t e = 0; e < records.size(); ++e) {
    const std::int64_t t = saturating_add(records[e].first, offset);
    while (k + 1 < count && starts[k + 1] <= t) ++k;

    auto within = [&](std::size_t m) { return distance(starts[m], t) <= tolerance; };
    auto free_fit = [&](std::size_t m) { return !used[m] && fits(m, e); };
    std::optional<std::size_t> taken;

    std::size_t candidate = k;
    if (k + 1 < count && distance(starts[k + 1], t) < distance(starts[k], t)) candidate = k + 1;
    if (within(candidate) && free_fit(candidate)) taken = candidate;

    for (std::size_t m = k; !taken && m < count; ++m) {
      if (within(m)) {
        if (free_fit(m)) taken = m;
      } else if (starts[m] > t) {
        break;
      }
    }
    for (std::size_t m = k + 1; !taken && m-- > 0;) {
      if (within(m)) {
        if (free_fit(m)) taken = m;
      } else if (m == 0 || starts[m] < t) {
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

std::vector<std::int64_t> starts_of(const std::vector<ItemSpan>& items) {
  std::vector<std::int64_t> starts;
  starts.reserve(items.size());
  for (const ItemSpan& item : items) starts.push_back(item.start);
  return starts;
}

EventItemMatches match_both_ends(const Records& records, const std::vector<ItemSpan>& items,
                                 const std::vector<std::int64_t>& starts, std::int64_t offset,
                                 std::int64_t tolerance) {
  return match_at(records, starts, offset, tolerance, [&](std::size_t m, std::size_t e) {
    const std::int64_t out = saturating_add(records[e].second, offset);
    const ItemSpan& item = items[m];
    if (!item.end) return false;
    return distance(*item.end, out) <= tolerance || (item.cut_end && distance(*item.cut_end, out) <= tolerance);
  });
}

// One way the best offsets pair the events, and whether offset 0 or the timeline start's
// offset is among those that pair them so.
struct TiedPairing {
  EventItemMatches matched;
  bool at_zero = false;
  bool at_timeline_start = false;
};

bool same_clip_name(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return false;
  const std::string_view x = trim(*a);
  return !x.empty() && equals_ignore_ascii_case(x, trim(*b));
}

// Both names known and not the same clip's.
bool other_clip_name(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a && b && !is_blank(*a) && !is_blank(*b) && !same_clip_name(a, b);
}

// The items' clip names, each asked of Resolve once.
class ItemNames {
 public:
  ItemNames(const MatchTieBreaks& ties, std::size_t item_count) : ties_(ties), names_(item_count) {}
  const std::optional<std::string>& operator[](std::size_t item) {
    if (!names_[item]) names_[item] = ties_.item_name(item);
    return *names_[item];
  }

 private:
  const MatchTieBreaks& ties_;
  std::vector<std::optional<std::optional<std::string>>> names_;
};

// Per pairing, the events whose clip name equals their item's.
std::vector<std::size_t> name_agreements(const std::vector<TiedPairing>& tied, const MatchTieBreaks& ties,
                                         ItemNames& names) {
  std::vector<std::size_t> agreeing(tied.size(), 0);
  for (std::size_t p = 0; p < tied.size(); ++p) {
    const auto& matches = tied[p].matched.matches;
    for (std::size_t e = 0; e < matches.size() && e < ties.event_names.size(); ++e) {
      if (matches[e] && same_clip_name(ties.event_names[e], names[*matches[e]])) ++agreeing[p];
    }
  }
  return agreeing;
}

// A pairing that its offset alone chose over rivals: an event a rival pairs otherwise is left
// unmatched where the clip names say its item is another clip (the first clip of equal lengths
// deleted in Resolve puts the EDL's start on the next clip). Names absent on either side say
// nothing.
EventItemMatches without_contradicted(std::vector<TiedPairing>& tied, std::size_t chosen, const MatchTieBreaks& ties,
                                      std::size_t item_count) {
  EventItemMatches result = std::move(tied[chosen].matched);
  if (ties.event_names.empty() || !ties.item_name) return result;
  ItemNames names(ties, item_count);
  for (std::size_t e = 0; e < result.matches.size() && e < ties.event_names.size(); ++e) {
    if (!result.matches[e]) continue;
    const bool contested = std::any_of(tied.begin(), tied.end(), [&](const TiedPairing& p) {
      return &p != &tied[chosen] && p.matched.matches[e] != result.matches[e];
    });
    if (contested && other_clip_name(ties.event_names[e], names[*result.matches[e]])) result.matches[e].reset();
  }
  return result;
}

// Of pairings that match as many events: the one at offset 0, else the one at the timeline
// start's offset (without the events whose names contradict it), else the one under which most
// events' clip names equal their items'; when still tied, what those pairings share, every
// event they pair otherwise left unmatched.
EventItemMatches settle_tie(std::vector<TiedPairing> tied, const MatchTieBreaks& ties, std::size_t item_count) {
  if (tied.size() == 1) return std::move(tied.front().matched);
  for (std::size_t p = 0; p < tied.size(); ++p) {
    if (tied[p].at_zero) return without_contradicted(tied, p, ties, item_count);
  }
  for (std::size_t p = 0; p < tied.size(); ++p) {
    if (tied[p].at_timeline_start) return without_contradicted(tied, p, ties, item_count);
  }
  if (!ties.event_names.empty() && ties.item_name) {
    ItemNames names(ties, item_count);
    const std::vector<std::size_t> agreeing = name_agreements(tied, ties, names);
    const std::size_t most = *std::max_element(agreeing.begin(), agreeing.end());
    std::vector<TiedPairing> kept;
    for (std::size_t p = 0; p < tied.size(); ++p) {
      if (agreeing[p] == most) kept.push_back(std::move(tied[p]));
    }
    tied = std::move(kept);
    if (tied.size() == 1) return std::move(tied.front().matched);
  }
  EventItemMatches common = std::move(tied.front().matched);
  for (std::size_t p = 1; p < tied.size(); ++p) {
    for (std::size_t e = 0; e < common.matches.size(); ++e) {
      if (tied[p].matched.matches[e] != common.matches[e]) common.matches[e].reset();
    }
  }
  return common;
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
  if (records.empty() || item_starts.empty()) {
    return match_events_at_offset(records, item_starts, 0, fps_num, fps_den);
  }
  return match_events_at_offset(records, item_starts, median_offset(records, item_starts), fps_num, fps_den);
}

EventItemMatches match_events_at_offset(const std::vector<std::pair<std::int64_t, std::int64_t>>& records,
                                        const std::vector<std::int64_t>& item_starts, std::int64_t offset,
                                        std::uint32_t fps_num, std::uint32_t fps_den) {
  if (records.empty() || item_starts.empty()) return {std::vector<std::optional<std::size_t>>(records.size()), 0};
  return match_at(records, item_starts, offset, match_tolerance(fps_num, fps_den),
                  [](std::size_t, std::size_t) { return true; });
}

EventItemMatches match_events_at_best_offset(const std::vector<std::pair<std::int64_t, std::int64_t>>& records,
                                             const std::vector<ItemSpan>& items, const MatchTieBreaks& ties,
                                             std::uint32_t fps_num, std::uint32_t fps_den) {
  if (records.empty() || items.empty()) return {std::vector<std::optional<std::size_t>>(records.size()), 0};
  const std::vector<std::int64_t> starts = starts_of(items);
  const std::int64_t tolerance = match_tolerance(fps_num, fps_den);

  std::optional<std::int64_t> start_offset;
  if (ties.timeline_start) {
    const auto first = std::min_element(records.begin(), records.end(),
                                        [](const auto& a, const auto& b) { return a.first < b.first; });
    start_offset = saturating_sub(*ties.timeline_start, first->first);
  }
  std::vector<std::int64_t> offsets = {0};
  if (start_offset) offsets.push_back(*start_offset);
  for (std::size_t i = 0; i < std::min(records.size(), kOffsetPairs); ++i) {
    for (std::size_t j = 0; j < std::min(starts.size(), kOffsetPairs); ++j) {
      offsets.push_back(saturating_sub(starts[j], records[i].first));
    }
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());

  // Every pairing of the most events found, each once with the offsets that give it.
  std::vector<TiedPairing> tied;
  std::size_t best_count = 0;
  const auto consider = [&](std::int64_t offset) {
    EventItemMatches tried = match_both_ends(records, items, starts, offset, tolerance);
    const std::size_t count = matched_count(tried);
    TiedPairing* pairing = nullptr;
    if (tied.empty() || count > best_count) {
      tied.clear();
      best_count = count;
      pairing = &tied.emplace_back(TiedPairing{std::move(tried)});
    } else if (count == best_count && count > 0) {
      auto same = std::find_if(tied.begin(), tied.end(),
                               [&](const TiedPairing& p) { return p.matched.matches == tried.matches; });
      pairing = same != tied.end() ? &*same : &tied.emplace_back(TiedPairing{std::move(tried)});
    }
    if (!pairing) return;
    pairing->at_zero = pairing->at_zero || offset == 0;
    pairing->at_timeline_start = pairing->at_timeline_start || offset == start_offset;
  };
  const std::int64_t median = median_offset(records, starts);
  consider(median);
  for (std::int64_t offset : offsets) {
    if (offset != median) consider(offset);
  }
  return settle_tie(std::move(tied), ties, items.size());
}

}  // namespace corvane
