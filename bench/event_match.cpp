// Matching EDL events to timeline items: events in record order with a few frames of jitter
// (the common case, linear through the cursor) against the same events in reverse order
// (each found by the backward scan); and the matching at both ends that the writes use, which
// tries every offset the first pairs give, on a cut with one clip deleted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "resolve_control/event_match.h"

namespace {

struct Cut {
  std::vector<std::pair<std::int64_t, std::int64_t>> events;
  std::vector<std::int64_t> items;
};

Cut make_cut(std::int64_t count) {
  Cut cut;
  std::int64_t start = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t length = 24 + (i * 37) % 200;
    cut.items.push_back(start);
    const std::int64_t jitter = (i * 7) % 5 - 2;
    cut.events.push_back({86400 + start + jitter, 86400 + start + length});
    start += length;
  }
  return cut;
}

std::size_t matched_count(const corvane::EventItemMatches& result) {
  return static_cast<std::size_t>(
      std::count_if(result.matches.begin(), result.matches.end(), [](const auto& m) { return m.has_value(); }));
}

void report(benchmark::State& state, std::size_t matched) {
  state.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["matched_ratio"] = static_cast<double>(matched) / static_cast<double>(state.range(0));
}

void run(benchmark::State& state, bool reversed) {
  Cut cut = make_cut(state.range(0));
  if (reversed) std::reverse(cut.events.begin() + 20, cut.events.end());
  std::size_t matched = 0;
  for (auto _ : state) {
    auto result = corvane::match_events_to_timeline_items(cut.events, cut.items, 24, 1);
    matched = matched_count(result);
    benchmark::DoNotOptimize(result);
  }
  report(state, matched);
}

void BM_MatchInOrder(benchmark::State& state) { run(state, false); }
void BM_MatchReversed(benchmark::State& state) { run(state, true); }

void BM_MatchBothEndsOneClipDeleted(benchmark::State& state) {
  const Cut cut = make_cut(state.range(0));
  std::vector<corvane::ItemSpan> items;
  for (std::size_t i = 0; i < cut.items.size(); ++i) {
    if (i == cut.items.size() / 2) continue;
    items.push_back({cut.items[i], cut.events[i].second - 86400, std::nullopt});
  }
  const corvane::MatchTieBreaks ties{0, {}, {}};
  std::size_t matched = 0;
  for (auto _ : state) {
    auto result = corvane::match_events_at_best_offset(cut.events, items, ties, 24, 1);
    matched = matched_count(result);
    benchmark::DoNotOptimize(result);
  }
  report(state, matched);
}

}  // namespace

BENCHMARK(BM_MatchInOrder)->Arg(1000)->Arg(50000);
BENCHMARK(BM_MatchReversed)->Arg(1000)->Arg(5000);
BENCHMARK(BM_MatchBothEndsOneClipDeleted)->Arg(3000)->Arg(10000);

BENCHMARK_MAIN();
