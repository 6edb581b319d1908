#include "resolve_control/event_match.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <string_view>
#include <tuple>
#include <unordered_map>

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

// ---------------------------------------------------------------------------------------------
// The alignment in record order.
//
// Frames are subtracted in 128 bits, so no length or offset overflows, whatever the input.

using Wide = __int128;

constexpr Wide wide_abs(Wide x) noexcept { return x < 0 ? -x : x; }
constexpr bool within_a_frame(Wide a, Wide b) noexcept { return wide_abs(a - b) <= 1; }

std::int64_t clamped(Wide x) noexcept {
  if (x > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (x < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

// A length of at least one frame that fits 64 bits; 0 (no length) for anything else.
std::int64_t length_between(std::int64_t from, std::int64_t to) noexcept {
  const Wide length = static_cast<Wide>(to) - from;
  if (length < 1 || length > std::numeric_limits<std::int64_t>::max()) return 0;
  return static_cast<std::int64_t>(length);
}

// A clip name as names are compared: trimmed, in ASCII lower case; none when blank.
std::optional<std::string> name_key(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  const std::string_view trimmed = trim(*name);
  if (trimmed.empty()) return std::nullopt;
  return to_ascii_lower(trimmed);
}

enum class NameRelation : std::uint8_t { unknown, agree, differ };

// What an alignment is worth: four counts compared in order, its pairs first, then what the
// pass weighs next. Packed 32 bits each, most significant first, so that scores add and
// compare as plain integers; no count reaches 2^32, as the pairs are fewer.
class Score {
 public:
  using Packed = unsigned __int128;
  constexpr Score() = default;
  static constexpr Score of(std::uint32_t pairs, std::uint32_t second, std::uint32_t third, std::uint32_t fourth) {
    return Score((static_cast<Packed>(pairs) << 96) | (static_cast<Packed>(second) << 64) |
                 (static_cast<Packed>(third) << 32) | fourth);
  }
  std::uint32_t part(int index) const { return static_cast<std::uint32_t>(packed_ >> (96 - 32 * index)); }
  std::uint32_t pairs() const { return part(0); }
  friend constexpr Score operator+(Score a, Score b) { return Score(a.packed_ + b.packed_); }
  // Only for a score that holds `b`'s counts.
  friend constexpr Score operator-(Score a, Score b) { return Score(a.packed_ - b.packed_); }
  friend constexpr auto operator<=>(Score, Score) = default;

 private:
  constexpr explicit Score(Packed packed) : packed_(packed) {}
  Packed packed_ = 0;
};

// The best score over the positions below a bound, as positions are added (a Fenwick tree of
// maxima).
class PrefixBest {
 public:
  // Empties it for positions 0 to size - 1, keeping its memory.
  void reset(std::size_t size) { tree_.assign(size + 1, Score()); }
  void raise(std::size_t position, Score score) {
    for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] = std::max(tree_[i], score);
  }
  Score below(std::size_t bound) const {  // over positions < bound
    Score best;
    for (std::size_t i = bound; i > 0; i -= i & (~i + 1)) best = std::max(best, tree_[i]);
    return best;
  }

 private:
  std::vector<Score> tree_;
};

// How many (event, item) pairs a band may hold before the alignment gives up: only a cut of
// thousands of clips of one length against a much longer timeline comes near it, and there
// positions and lengths cannot tell the clips apart anyway.
std::size_t pair_budget(std::size_t events, std::size_t items) {
  return (std::size_t{1} << 21) + 16 * (events + items);
}

class Alignment {
 public:
  Alignment(const Records& records, const std::vector<ItemSpan>& items, const MatchEvidence& evidence)
      : items_(items), evidence_(evidence) {
    events_.reserve(records.size());
    for (std::size_t e = 0; e < records.size(); ++e) {
      const auto& [in, out] = records[e];
      events_.push_back({in, out, length_between(in, out), e});
    }
    std::sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
      return std::tie(a.in, a.out, a.index) < std::tie(b.in, b.out, b.index);
    });
    if (evidence_.item_name) {
      for (std::size_t k = 0; k < events_.size(); ++k) {
        if (events_[k].index >= evidence_.event_names.size()) continue;
        std::optional<std::string> name = name_key(evidence_.event_names[events_[k].index]);
        if (!name) continue;
        if (event_names_.empty()) event_names_.resize(events_.size());
        event_names_[k] = std::move(name);
      }
    }
    names_usable_ = !event_names_.empty();
    if (names_usable_) item_names_.resize(items_.size());
    item_lengths_.reserve(items_.size());
    for (const ItemSpan& item : items_) {
      // An item whose end is unknown agrees with no event, under a transition or not.
      if (!item.end) {
        item_lengths_.push_back({0, 0});
        continue;
      }
      item_lengths_.push_back({length_between(item.start, *item.end),
                               item.cut_end ? length_between(item.start, *item.cut_end) : 0});
    }
    if (evidence_.timeline_start && !events_.empty()) {
      start_offset_ = static_cast<Wide>(*evidence_.timeline_start) - events_.front().in;
    }
  }

  EventItemMatches run() {
    EventItemMatches result;
    result.matches.assign(events_.size(), std::nullopt);
    const std::size_t limit = std::numeric_limits<std::uint32_t>::max();
    if (events_.empty() || items_.empty() || events_.size() >= limit || items_.size() >= limit) return result;
    index_lengths();

    if (names_usable_) {
      // Judged on lengths and order alone, by the alignment under which most names agree.
      pass_ = Pass::judge_names;
      const std::optional<Score> judged = best_score();
      if (!judged) return result;
      const std::uint32_t agreeing = judged->part(1);
      const std::uint32_t differing = judged->pairs() - judged->part(2);
      names_are_evidence_ = agreeing > 0 && agreeing >= differing;
    }
    pass_ = Pass::decide;
    if (!best_score()) return result;
    std::vector<std::optional<std::uint32_t>> chosen = uncontested_pairs();
    add_lone_pairs(chosen);
    add_changed_clips(chosen);
    add_moved_clips(chosen);

    for (std::size_t k = 0; k < events_.size(); ++k) {
      if (chosen[k]) result.matches[events_[k].index] = *chosen[k];
    }
    result.offset = largest_run_offset(chosen);
    return result;
  }

 private:
  struct Event {
    std::int64_t in;
    std::int64_t out;
    std::int64_t length;  // 0: none
    std::size_t index;    // in the caller's list
  };
  struct ItemLengths {  // 0: none
    std::int64_t to_end;
    std::int64_t to_cut_end;
  };
  // What the search for the best alignment weighs after the pair count.
  enum class Pass : std::uint8_t {
    judge_names,  // lengths and order alone; then agreeing names, then pairs whose names do not differ
    decide,       // offset 0, the timeline's start, agreeing names
  };

  Wide offset(std::size_t k, std::size_t j) const { return static_cast<Wide>(items_[j].start) - events_[k].in; }

  NameRelation names(std::size_t k, std::size_t j) {
    if (!names_usable_ || !event_names_[k]) return NameRelation::unknown;
    const std::optional<std::string>& item = item_name(j);
    if (!item) return NameRelation::unknown;
    return *item == *event_names_[k] ? NameRelation::agree : NameRelation::differ;
  }

  const std::optional<std::string>& item_name(std::size_t j) {
    if (!item_names_[j]) item_names_[j] = name_key(evidence_.item_name(j));
    return *item_names_[j];
  }

  bool lengths_agree(std::size_t k, std::size_t j) const {
    const std::int64_t length = events_[k].length;
    if (length == 0) return false;
    const auto agrees = [&](std::int64_t other) { return other != 0 && within_a_frame(length, other); };
    return agrees(item_lengths_[j].to_end) || agrees(item_lengths_[j].to_cut_end);
  }

  bool can_pair(std::size_t k, std::size_t j) {
    if (!lengths_agree(k, j)) return false;
    return !names_are_evidence_ || names(k, j) != NameRelation::differ;
  }

  // Whether (k + 1, j + 1) continues (k, j) at its offset.
  bool continues(std::size_t k, std::size_t j) {
    if (k + 1 >= events_.size() || j + 1 >= items_.size()) return false;
    return can_pair(k + 1, j + 1) && within_a_frame(offset(k + 1, j + 1), offset(k, j)) && can_pair(k, j);
  }

  bool continued(std::size_t k, std::size_t j) {
    return continues(k, j) || (k > 0 && j > 0 && continues(k - 1, j - 1));
  }

  // A pair the search may take: one a neighbour continues, or, when deciding, one whose names agree.
  bool searched(std::size_t k, std::size_t j) {
    if (!can_pair(k, j)) return false;
    if (continued(k, j)) return true;
    return pass_ == Pass::decide && names(k, j) == NameRelation::agree;
  }

  Score weight(std::size_t k, std::size_t j) {
    const NameRelation relation = names(k, j);
    if (pass_ == Pass::judge_names) {
      return Score::of(1, relation == NameRelation::agree, relation != NameRelation::differ, 0);
    }
    const Wide o = offset(k, j);
    return Score::of(1, within_a_frame(o, 0), start_offset_ && within_a_frame(o, *start_offset_),
                     relation == NameRelation::agree);
  }

  // Every item under each length it can be paired by, ordered by length, then item.
  void index_lengths() {
    for (std::size_t j = 0; j < items_.size(); ++j) {
      const ItemLengths& lengths = item_lengths_[j];
      if (lengths.to_end != 0) by_length_.push_back({lengths.to_end, static_cast<std::uint32_t>(j)});
      if (lengths.to_cut_end != 0 && lengths.to_cut_end != lengths.to_end) {
        by_length_.push_back({lengths.to_cut_end, static_cast<std::uint32_t>(j)});
      }
    }
    std::sort(by_length_.begin(), by_length_.end());
  }

  // The pairs the search may take whose item index minus event index lies in [low, high], in
  // event order, then item order; false when they would be more than the budget allows.
  bool gather_band(std::int64_t low, std::int64_t high) {
    band_first_.assign(1, 0);
    band_items_.clear();
    const std::size_t budget = pair_budget(events_.size(), items_.size());
    std::size_t looked_at = 0;
    std::vector<std::uint32_t> found;
    for (std::size_t k = 0; k < events_.size(); ++k) {
      found.clear();
      if (const std::int64_t length = events_[k].length; length != 0) {
        const std::int64_t first = std::max<std::int64_t>(0, static_cast<std::int64_t>(k) + low);
        const std::int64_t last = std::min<std::int64_t>(static_cast<std::int64_t>(items_.size()) - 1,
                                                         static_cast<std::int64_t>(k) + high);
        int lists = 0;
        for (Wide wanted = static_cast<Wide>(length) - 1; wanted <= static_cast<Wide>(length) + 1; ++wanted) {
          if (first > last || wanted < 1 || wanted > std::numeric_limits<std::int64_t>::max()) continue;
          const std::pair<std::int64_t, std::uint32_t> from{static_cast<std::int64_t>(wanted),
                                                            static_cast<std::uint32_t>(first)};
          const std::size_t before = found.size();
          for (auto it = std::lower_bound(by_length_.begin(), by_length_.end(), from);
               it != by_length_.end() && it->first == from.first && it->second <= last; ++it) {
            found.push_back(it->second);
          }
          if (found.size() > before) ++lists;
        }
        if (lists > 1) {
          std::sort(found.begin(), found.end());
          found.erase(std::unique(found.begin(), found.end()), found.end());
        }
      }
      looked_at += found.size();
      if (looked_at > budget) return false;
      for (std::uint32_t j : found) {
        if (searched(k, j)) band_items_.push_back(j);
      }
      band_first_.push_back(band_items_.size());
    }
    return true;
  }

  // The best score of a chain of the band's pairs ending at each pair (`best_to_`), and the
  // best of all.
  Score best_chains_to() {
    best_to_.clear();
    best_to_.reserve(band_items_.size());
    PrefixBest& best = prefix_best_;
    best.reset(items_.size());
    Score overall;
    for (std::size_t k = 0; k < events_.size(); ++k) {
      for (std::size_t p = band_first_[k]; p < band_first_[k + 1]; ++p) {
        best_to_.push_back(best.below(band_items_[p]) + weight(k, band_items_[p]));
        overall = std::max(overall, best_to_.back());
      }
      for (std::size_t p = band_first_[k]; p < band_first_[k + 1]; ++p) best.raise(band_items_[p], best_to_[p]);
    }
    return overall;
  }

  // The best alignment's score under the pass, found in a band of diagonals around those from
  // the first pair to the last, widened until no alignment outside it can pair as many
  // events: an alignment of L pairs strays at most (n + m - 2L - |m - n|) / 2 diagonals beyond
  // them. None when the band grew past the budget.
  std::optional<Score> best_score() {
    const std::int64_t n = static_cast<std::int64_t>(events_.size());
    const std::int64_t m = static_cast<std::int64_t>(items_.size());
    std::int64_t spread = 8;
    for (;;) {
      const std::int64_t low = std::min<std::int64_t>(0, m - n) - spread;
      const std::int64_t high = std::max<std::int64_t>(0, m - n) + spread;
      if (!gather_band(low, high)) return std::nullopt;
      const Score best = best_chains_to();
      const std::int64_t strays = (n + m - 2 * std::int64_t{best.pairs()} - (m > n ? m - n : n - m) + 1) / 2;
      if (spread >= strays || (low <= -n && high >= m)) {
        best_ = best;
        return best;
      }
      // What this band found bounds how far the best strays; widen at most fourfold at a time,
      // as a narrow band may have found little.
      spread = std::min(strays, 4 * spread);
    }
  }

  // The pairs every best alignment of the band holds, per event in record order. On every best
  // alignment the pair that ends a best chain of r pairs is the r-th, so a pair is on all of
  // them when it is the only pair of its rank on any.
  std::vector<std::optional<std::uint32_t>> uncontested_pairs() {
    const std::size_t ranks = static_cast<std::size_t>(best_.pairs());
    std::vector<std::uint32_t> on_best(ranks + 1, 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pair_of_rank(ranks + 1);
    PrefixBest& best = prefix_best_;  // over items counted from the last
    best.reset(items_.size());
    std::vector<Score> from_here;
    for (std::size_t k = events_.size(); k-- > 0;) {
      const std::size_t begin = band_first_[k];
      const std::size_t end = band_first_[k + 1];
      from_here.resize(end - begin);
      for (std::size_t p = begin; p < end; ++p) {
        const std::uint32_t j = band_items_[p];
        const Score w = weight(k, j);
        from_here[p - begin] = best.below(items_.size() - 1 - j) + w;
        if (best_to_[p] + from_here[p - begin] - w != best_) continue;
        const std::size_t rank = static_cast<std::size_t>(best_to_[p].pairs());
        if (on_best[rank] < 2) ++on_best[rank];
        pair_of_rank[rank] = {static_cast<std::uint32_t>(k), j};
      }
      for (std::size_t p = begin; p < end; ++p) best.raise(items_.size() - 1 - band_items_[p], from_here[p - begin]);
    }
    std::vector<std::optional<std::uint32_t>> chosen(events_.size());
    for (std::size_t rank = 1; rank <= ranks; ++rank) {
      if (on_best[rank] == 1) chosen[pair_of_rank[rank].first] = pair_of_rank[rank].second;
    }
    return chosen;
  }

  // Each stretch of events between two chosen pairs (or before the first, or after the last),
  // with the items between them.
  template <typename Visit>
  void for_each_gap(const std::vector<std::optional<std::uint32_t>>& chosen, Visit visit) {
    std::optional<std::size_t> before;
    for (std::size_t k = 0; k <= events_.size(); ++k) {
      if (k < events_.size() && !chosen[k]) continue;
      const std::optional<std::size_t> after = k < events_.size() ? std::optional<std::size_t>(k) : std::nullopt;
      const std::size_t first_event = before ? *before + 1 : 0;
      const std::size_t first_item = before ? *chosen[*before] + 1 : 0;
      const std::size_t end_item = after ? *chosen[*after] : items_.size();
      if (first_event < k && first_item < end_item) visit(before, after, first_event, k, first_item, end_item);
      before = after;
    }
  }

  // Pairs no neighbour continues, taken at the offset of the pairs on both sides of their gap.
  void add_lone_pairs(std::vector<std::optional<std::uint32_t>>& chosen) {
    for_each_gap(chosen, [&](std::optional<std::size_t> before, std::optional<std::size_t> after,
                             std::size_t first_event, std::size_t end_event, std::size_t first_item,
                             std::size_t end_item) {
      std::vector<Wide> sides;
      if (before) sides.push_back(offset(*before, *chosen[*before]));
      if (after) sides.push_back(offset(*after, *chosen[*after]));
      if (sides.size() == 2 && !within_a_frame(sides[0], sides[1])) return;
      if (!sides.empty()) {
        take_lone_pairs(chosen, sides, first_event, end_event, first_item, end_item);
        return;
      }
      if (take_lone_pairs(chosen, {0}, first_event, end_event, first_item, end_item) == 0 && start_offset_) {
        take_lone_pairs(chosen, {*start_offset_}, first_event, end_event, first_item, end_item);
      }
    });
  }

  // Takes, in event order, each event's one free item whose pair is lone and lies within a
  // frame of every offset in `at`; an event with two such items takes neither. Gives the count.
  std::size_t take_lone_pairs(std::vector<std::optional<std::uint32_t>>& chosen, const std::vector<Wide>& at,
                              std::size_t first_event, std::size_t end_event, std::size_t first_item,
                              std::size_t end_item) {
    std::size_t taken = 0;
    std::size_t free_from = first_item;
    for (std::size_t k = first_event; k < end_event && free_from < end_item; ++k) {
      const Wide target = static_cast<Wide>(events_[k].in) + at.front();
      const auto begin = items_.begin() + static_cast<std::ptrdiff_t>(free_from);
      const auto end = items_.begin() + static_cast<std::ptrdiff_t>(end_item);
      auto it = std::lower_bound(begin, end, target - 1,
                                 [](const ItemSpan& item, Wide start) { return item.start < start; });
      std::optional<std::size_t> found;
      bool twice = false;
      for (; it != end && it->start <= target + 1; ++it) {
        const std::size_t j = static_cast<std::size_t>(it - items_.begin());
        const bool fits = std::all_of(at.begin(), at.end(), [&](Wide o) { return within_a_frame(offset(k, j), o); });
        if (!fits || !can_pair(k, j) || continued(k, j)) continue;
        twice = found.has_value();
        found = j;
      }
      if (!found || twice) continue;
      chosen[k] = static_cast<std::uint32_t>(*found);
      free_from = *found + 1;
      ++taken;
    }
    return taken;
  }

  // A clip trimmed or extended in Resolve: the one event and the one item between two pairs,
  // its start at the offset of the pair before and its end at the offset of the pair after.
  void add_changed_clips(std::vector<std::optional<std::uint32_t>>& chosen) {
    for_each_gap(chosen, [&](std::optional<std::size_t> before, std::optional<std::size_t> after,
                             std::size_t first_event, std::size_t end_event, std::size_t first_item,
                             std::size_t end_item) {
      if (!before || !after || end_event - first_event != 1 || end_item - first_item != 1) return;
      const std::size_t k = first_event;
      const std::size_t j = first_item;
      const Event& event = events_[k];
      const ItemSpan& item = items_[j];
      if (event.length == 0 || item_lengths_[j].to_end == 0) return;
      if (!within_a_frame(offset(k, j), offset(*before, *chosen[*before]))) return;
      const Wide after_offset = offset(*after, *chosen[*after]);
      const auto ends_there = [&](const std::optional<std::int64_t>& end) {
        return end && within_a_frame(static_cast<Wide>(*end) - event.out, after_offset);
      };
      if (!ends_there(item.end) && !(item_lengths_[j].to_cut_end != 0 && ends_there(item.cut_end))) return;
      if (names_are_evidence_ && names(k, j) == NameRelation::differ) return;
      chosen[k] = static_cast<std::uint32_t>(j);
    });
  }

  // A clip moved in Resolve against the others, which no alignment in record order can pair:
  // an event and an item left over whose lengths and clip names agree, each the other's only
  // such partner among those left.
  void add_moved_clips(std::vector<std::optional<std::uint32_t>>& chosen) {
    if (!names_usable_) return;
    std::vector<bool> paired(items_.size(), false);
    for (const auto& j : chosen) {
      if (j) paired[*j] = true;
    }
    std::unordered_map<std::string, std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> by_name;
    for (std::size_t k = 0; k < events_.size(); ++k) {
      if (!chosen[k] && event_names_[k] && events_[k].length != 0) by_name[*event_names_[k]].first.push_back(k);
    }
    if (by_name.empty()) return;
    for (std::size_t j = 0; j < items_.size(); ++j) {
      if (paired[j] || item_lengths_[j].to_end == 0) continue;
      const std::optional<std::string>& name = item_name(j);
      if (!name) continue;
      if (auto found = by_name.find(*name); found != by_name.end()) found->second.second.push_back(j);
    }
    for (const auto& [name, left] : by_name) {
      const auto& [events, items] = left;
      const auto partners = [&](auto&& agree, const std::vector<std::size_t>& others) {
        std::optional<std::size_t> partner;
        for (std::size_t other : others) {
          if (!agree(other)) continue;
          if (partner) return std::optional<std::size_t>();
          partner = other;
        }
        return partner;
      };
      for (std::size_t k : events) {
        const auto j = partners([&](std::size_t item) { return lengths_agree(k, item); }, items);
        if (!j) continue;
        const auto back = partners([&](std::size_t event) { return lengths_agree(event, *j); }, events);
        if (back == k) chosen[k] = static_cast<std::uint32_t>(*j);
      }
    }
  }

  std::int64_t largest_run_offset(const std::vector<std::optional<std::uint32_t>>& chosen) const {
    std::size_t largest = 0;
    Wide largest_offset = 0;
    std::size_t length = 0;
    Wide run_offset = 0;
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      if (!chosen[k]) {
        length = 0;
        continue;
      }
      const Wide o = offset(k, *chosen[k]);
      const bool continuing = length > 0 && *chosen[k] == *chosen[k - 1] + 1 &&
                              within_a_frame(o, offset(k - 1, *chosen[k - 1]));
      if (!continuing) {
        length = 0;
        run_offset = o;
      }
      if (++length > largest) {
        largest = length;
        largest_offset = run_offset;
      }
    }
    return clamped(largest_offset);
  }

  const std::vector<ItemSpan>& items_;
  const MatchEvidence& evidence_;
  std::vector<Event> events_;                            // in record order
  std::vector<std::optional<std::string>> event_names_;  // per event; empty: no event has one
  std::vector<ItemLengths> item_lengths_;
  std::vector<std::optional<std::optional<std::string>>> item_names_;  // asked once each
  std::optional<Wide> start_offset_;  // the one that puts the first record in on the timeline's start
  bool names_usable_ = false;
  bool names_are_evidence_ = false;
  Pass pass_ = Pass::decide;

  std::vector<std::pair<std::int64_t, std::uint32_t>> by_length_;
  std::vector<std::size_t> band_first_;    // per event, where its pairs begin in band_items_
  std::vector<std::uint32_t> band_items_;  // the band's pairs' items
  std::vector<Score> best_to_;             // per pair of the band
  PrefixBest prefix_best_;
  Score best_;
};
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

EventItemMatches align_events_to_items(const std::vector<std::pair<std::int64_t, std::int64_t>>& records,
                                       const std::vector<ItemSpan>& items, const MatchEvidence& evidence) {
  return Alignment(records, items, evidence).run();
}

}  // namespace corvane
