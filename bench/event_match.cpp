// Matching EDL events to timeline items.
//
// The floor: the single-offset matching by record in (BM_MatchInOrder), linear through its
// cursor, in the same run. Against it, the alignment in record order that every write uses,
// on a cut of 10,000 events after ten edits in Resolve (inserts, ripple deletes, lifts, trims,
// extensions, a roll and a swap): of varied lengths (figure: at most 10 ms), all of one length,
// the worst case for lengths (at most 50 ms, peak memory linear in the events), the same with
// clip names, and in reverse record order. Each reports the share of events paired, the share
// paired with a clip that is not theirs, and the peak heap per event. With clips all of one
// length and no names, a clip that a ripple moved cannot be told from its neighbour at the
// place it left, and offset 0 decides: there that share is not 0; the names settle it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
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
  std::vector<std::size_t> event_clips;                 // per event, its clip
  std::vector<std::optional<std::size_t>> item_events;  // per item, the clip it is (none: new)
};

EditedCut edited_cut(std::size_t count, std::size_t edits, std::optional<std::int64_t> one_length) {
  std::mt19937_64 random(20261216);
  const auto length = [&] { return one_length ? *one_length : 12 + static_cast<std::int64_t>(random() % 288); };
  std::vector<std::int64_t> lengths(count);
  for (auto& l : lengths) l = length();

  EditedCut cut;
  std::int64_t at = 86400;
  for (std::size_t e = 0; e < lengths.size(); ++e) {
    cut.events.push_back({at, at + lengths[e]});
    cut.event_clips.push_back(e);
    at += lengths[e];
  }
  // The timeline's clips; edited in place from the cut's.
  struct Clip {
    std::int64_t length;
    std::int64_t gap;  // before it
    std::optional<std::size_t> event;
  };
  std::vector<Clip> clips;
  for (std::size_t e = 0; e < lengths.size(); ++e) clips.push_back({lengths[e], 0, e});
  for (std::size_t e = 0; e < edits; ++e) {
    const std::size_t k = (e * 2 + 1) * clips.size() / (edits * 2 + 1);
    const auto at_k = clips.begin() + static_cast<std::ptrdiff_t>(k);
    switch (e % 7) {
      case 0:  // insert
        clips.insert(at_k, {length(), 0, {}});
        break;
      case 1:  // ripple delete
        clips.erase(at_k);
        break;
      case 2:  // lift
        if (k + 1 < clips.size()) clips[k + 1].gap += clips[k].length + clips[k].gap;
        clips.erase(at_k);
        break;
      case 3:  // ripple trim
        clips[k].length = std::max<std::int64_t>(1, clips[k].length - 9);
        break;
      case 4:  // ripple extend
        clips[k].length += 11;
        break;
      case 5:  // roll
        if (k + 1 < clips.size() && clips[k + 1].length > 6) {
          clips[k].length += 6;
          clips[k + 1].length -= 6;
        }
        break;
      case 6:  // swap
        if (k + 1 < clips.size()) std::swap(clips[k], clips[k + 1]);
        break;
    }
  }
  at = 86400;
  for (const Clip& clip : clips) {
    at += clip.gap;
    cut.items.push_back({at, at + clip.length, std::nullopt});
    cut.item_events.push_back(clip.event);
    at += clip.length;
  }
  return cut;
}

// Without `named`, by positions and lengths alone; with it, also by clip names ("C" and the
// clip's number; "new" for an inserted clip).
void align(benchmark::State& state, const EditedCut& cut, bool named = false) {
  corvane::MatchEvidence evidence{86400, {}, {}};
  std::vector<std::string> item_names;
  if (named) {
    const auto name_of = [](std::size_t clip) {
      std::string name = "C";
      name += std::to_string(clip);
      return name;
    };
    for (std::size_t clip : cut.event_clips) evidence.event_names.push_back(name_of(clip));
    for (const auto& clip : cut.item_events) item_names.push_back(clip ? name_of(*clip) : "new");
    evidence.item_name = [&](std::size_t item) { return std::optional<std::string>(item_names[item]); };
  }
  std::size_t matched = 0;
  std::size_t peak = 0;
  corvane::EventItemMatches result;
  for (auto _ : state) {
    const std::size_t before = heap_now();
    reset_heap_peak();
    result = corvane::align_events_to_items(cut.events, cut.items, evidence);
    peak = std::max(peak, heap_peak() - before);
    matched = matched_count(result);
    benchmark::DoNotOptimize(result);
  }
  report(state, cut.events.size(), matched);
  std::size_t wrong = 0;
  for (std::size_t e = 0; e < result.matches.size(); ++e) {
    if (result.matches[e] && cut.item_events[*result.matches[e]] != cut.event_clips[e]) ++wrong;
  }
  state.counters["wrong_ratio"] = static_cast<double>(wrong) / static_cast<double>(cut.events.size());
  state.counters["peak_bytes_per_event"] = static_cast<double>(peak) / static_cast<double>(cut.events.size());
}

void BM_AlignVariedLengthsTenEdits(benchmark::State& state) {
  align(state, edited_cut(static_cast<std::size_t>(state.range(0)), 10, std::nullopt));
}

void BM_AlignOneLengthTenEdits(benchmark::State& state) {
  align(state, edited_cut(static_cast<std::size_t>(state.range(0)), 10, 48));
}

void BM_AlignOneLengthTenEditsNamed(benchmark::State& state) {
  align(state, edited_cut(static_cast<std::size_t>(state.range(0)), 10, 48), true);
}

// The EDL of another cut altogether: nothing to pair, and the band widens to every diagonal.
void BM_AlignAnotherCut(benchmark::State& state) {
  EditedCut cut = edited_cut(static_cast<std::size_t>(state.range(0)), 0, std::nullopt);
  std::mt19937_64 random(7);
  std::int64_t at = 86400;
  for (auto& item : cut.items) {
    item = {at, at + 12 + static_cast<std::int64_t>(random() % 288), std::nullopt};
    at = *item.end;
  }
  cut.item_events.assign(cut.items.size(), std::nullopt);
  align(state, cut);
}

void BM_AlignReversedRecordOrder(benchmark::State& state) {
  EditedCut cut = edited_cut(static_cast<std::size_t>(state.range(0)), 10, std::nullopt);
  std::reverse(cut.events.begin(), cut.events.end());
  std::reverse(cut.event_clips.begin(), cut.event_clips.end());
  align(state, cut);
}

}  // namespace

BENCHMARK(BM_MatchInOrder)->Arg(10000)->Arg(50000);
BENCHMARK(BM_MatchReversed)->Arg(1000)->Arg(5000);
BENCHMARK(BM_AlignVariedLengthsTenEdits)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignOneLengthTenEdits)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignOneLengthTenEditsNamed)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignAnotherCut)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignReversedRecordOrder)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
