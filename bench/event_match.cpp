// Matching EDL events to timeline items.
//
// The floor: the single-offset matching by record in (BM_MatchInOrder), linear through its
// cursor, in the same run. Against it, the alignment in record order that every write uses,
// on a cut of 10,000 events after ten edits in Resolve (inserts, ripple deletes, lifts, trims,
// extensions, a roll and a swap): of varied lengths (figure: at most 10 ms), all of one length,
// the worst case for lengths (at most 50 ms, peak memory linear in the events), and in reverse
// record order. Each reports the share of events paired and the peak heap per event.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "bench_heap.h"
#include "resolve_control/event_match.h"

namespace {

using Records = std::vector<std::pair<std::int64_t, std::int64_t>>;

struct Cut {
  Records events;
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

void report(benchmark::State& state, std::size_t events, std::size_t matched) {
  state.counters["events_per_s"] = benchmark::Counter(
      static_cast<double>(events) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["matched_ratio"] = static_cast<double>(matched) / static_cast<double>(events);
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
  report(state, cut.events.size(), matched);
}

void BM_MatchInOrder(benchmark::State& state) { run(state, false); }
void BM_MatchReversed(benchmark::State& state) { run(state, true); }

// A cut from 01:00:00:00 and its timeline after `edits` edits made in Resolve, spread evenly
// over it; lengths drawn from 12 to 299 frames, or all `one_length`.
struct EditedCut {
  Records events;
  std::vector<corvane::ItemSpan> items;
};

EditedCut edited_cut(std::size_t count, std::size_t edits, std::optional<std::int64_t> one_length) {
  std::mt19937_64 random(20261216);
  const auto length = [&] { return one_length ? *one_length : 12 + static_cast<std::int64_t>(random() % 288); };
  std::vector<std::int64_t> lengths(count);
  for (auto& l : lengths) l = length();

  EditedCut cut;
  std::int64_t at = 86400;
  for (std::int64_t l : lengths) {
    cut.events.push_back({at, at + l});
    at += l;
  }
  // The timeline's clips as (length, gap before); edited in place from the cut's.
  std::vector<std::pair<std::int64_t, std::int64_t>> clips;
  for (std::int64_t l : lengths) clips.push_back({l, 0});
  for (std::size_t e = 0; e < edits; ++e) {
    const std::size_t k = (e * 2 + 1) * clips.size() / (edits * 2 + 1);
    switch (e % 7) {
      case 0: clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(k), {length(), 0}); break;  // insert
      case 1: clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(k)); break;                  // ripple delete
      case 2:                                                                                      // lift
        if (k + 1 < clips.size()) clips[k + 1].second += clips[k].first + clips[k].second;
        clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(k));
        break;
      case 3: clips[k].first = std::max<std::int64_t>(1, clips[k].first - 9); break;  // ripple trim
      case 4: clips[k].first += 11; break;                                            // ripple extend
      case 5:                                                                         // roll
        if (k + 1 < clips.size() && clips[k + 1].first > 6) {
          clips[k].first += 6;
          clips[k + 1].first -= 6;
        }
        break;
      case 6:
        if (k + 1 < clips.size()) std::swap(clips[k], clips[k + 1]);  // swap
        break;
    }
  }
  at = 86400;
  for (const auto& [l, gap] : clips) {
    at += gap;
    cut.items.push_back({at, at + l, std::nullopt});
    at += l;
  }
  return cut;
}

void align(benchmark::State& state, const EditedCut& cut) {
  const corvane::MatchEvidence evidence{86400, {}, {}};
  std::size_t matched = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t before = heap_now();
    reset_heap_peak();
    auto result = corvane::align_events_to_items(cut.events, cut.items, evidence);
    peak = std::max(peak, heap_peak() - before);
    matched = matched_count(result);
    benchmark::DoNotOptimize(result);
  }
  report(state, cut.events.size(), matched);
  state.counters["peak_bytes_per_event"] = static_cast<double>(peak) / static_cast<double>(cut.events.size());
}

void BM_AlignVariedLengthsTenEdits(benchmark::State& state) {
  align(state, edited_cut(static_cast<std::size_t>(state.range(0)), 10, std::nullopt));
}

void BM_AlignOneLengthTenEdits(benchmark::State& state) {
  align(state, edited_cut(static_cast<std::size_t>(state.range(0)), 10, 48));
}

void BM_AlignReversedRecordOrder(benchmark::State& state) {
  EditedCut cut = edited_cut(static_cast<std::size_t>(state.range(0)), 10, std::nullopt);
  std::reverse(cut.events.begin(), cut.events.end());
  align(state, cut);
}

}  // namespace

BENCHMARK(BM_MatchInOrder)->Arg(10000)->Arg(50000);
BENCHMARK(BM_MatchReversed)->Arg(1000)->Arg(5000);
BENCHMARK(BM_AlignVariedLengthsTenEdits)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignOneLengthTenEdits)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignReversedRecordOrder)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
