// Colour-group suggestions for 100 perceptual sets of 20 shots against 50 colour groups of
// 300 shots each (held by a stored timeline), against the floor of a plain weighted bit-count
// loop over the same pairs: every pair of a group's shots, every pair of a set's shots and
// every set against every group, in the same run. The suggestions must stay within 2 times it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "app/actions/resolve/group_suggestions.h"
#include "similarity/hash.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kGroups = 50;
constexpr std::size_t kGroupShots = 300;
constexpr std::size_t kSets = 100;
constexpr std::size_t kSetShots = 20;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Hashes near a family's base: a few random bits flipped, as the shots of one scene differ.
HashPair near(const HashPair& base, std::mt19937& rng) {
  HashPair pair = base;
  for (int k = 0; k < 6; ++k) {
    pair.gradient_hash[rng() % 32] ^= std::uint8_t(1u << (rng() % 8));
    pair.double_gradient_hash[rng() % 18] ^= std::uint8_t(1u << (rng() % 8));
  }
  return pair;
}

HashPair random_pair(std::mt19937& rng) {
  HashPair pair{std::vector<std::uint8_t>(32), std::vector<std::uint8_t>(18)};
  for (std::uint8_t& b : pair.gradient_hash) b = std::uint8_t(rng());
  for (std::uint8_t& b : pair.double_gradient_hash) b = std::uint8_t(rng());
  return pair;
}

struct Fixture {
  App app;
  std::vector<std::vector<std::uint64_t>> sets;
};

// Sets and groups drawn from 60 families, so that some sets find groups and some do not.
Fixture& fixture() {
  static Fixture f = [] {
    Fixture made;
    std::mt19937 rng(7);
    std::vector<HashPair> families;
    for (int i = 0; i < 60; ++i) families.push_back(random_pair(rng));
    made.app.current_edl = EdlData{};
    made.app.current_slot_id = 1;
    for (std::size_t s = 0; s < kSets; ++s) {
      std::vector<std::uint64_t> set;
      for (std::size_t k = 0; k < kSetShots; ++k) {
        set.push_back(made.app.hash_pairs.size());
        made.app.hash_pairs.push_back(near(families[s % families.size()], rng));
      }
      made.sets.push_back(std::move(set));
    }
    made.app.shot_count = made.app.hash_pairs.size();
    TimelineSlot slot;
    slot.id = 2;
    slot.name = "Other";
    for (std::size_t g = 0; g < kGroups; ++g) {
      ColorGroupMembers group{"Group " + std::to_string(g), {}, kGroupShots};
      for (std::size_t k = 0; k < kGroupShots; ++k) {
        group.members.push_back(slot.hash_pairs.size());
        slot.hash_pairs.push_back(near(families[(g * 7) % families.size()], rng));
      }
      made.app.color_groups_all.push_back(ColorGroupMembers{group.name, {}, kGroupShots});
      slot.color_groups.push_back(std::move(group));
    }
    made.app.timeline_slots.push_back(std::move(slot));
    return made;
  }();
  return f;
}

float weighted_bits(const HashPair& a, const HashPair& b) {
  return 0.7f * static_cast<float>(hamming_distance(a.double_gradient_hash, b.double_gradient_hash)) +
         0.3f * static_cast<float>(hamming_distance(a.gradient_hash, b.gradient_hash));
}

// Every distinct pair of the shots, once.
float all_pairs(const std::vector<const HashPair*>& pairs) {
  float total = 0.0f;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    for (std::size_t j = k + 1; j < pairs.size(); ++j) total += weighted_bits(*pairs[k], *pairs[j]);
  }
  return total;
}

float plain_loop(const Fixture& f) {
  const TimelineSlot& slot = f.app.timeline_slots.front();
  float total = 0.0f;
  for (const ColorGroupMembers& group : slot.color_groups) {
    std::vector<const HashPair*> pairs;
    for (std::uint64_t m : group.members) pairs.push_back(&*slot.hash_pairs[m]);
    total += all_pairs(pairs);
  }
  for (const auto& set : f.sets) {
    std::vector<const HashPair*> pairs;
    for (std::uint64_t m : set) pairs.push_back(&*f.app.hash_pairs[m]);
    total += all_pairs(pairs);
    for (const ColorGroupMembers& group : slot.color_groups) {
      total += weighted_bits(*pairs.front(), *slot.hash_pairs[group.members.front()]);
    }
  }
  return total;
}

void BM_GroupSuggestionsOverBitCounts(benchmark::State& state) {
  Fixture& f = fixture();
  double floor_ms = 0, match_ms = 0;
  std::size_t suggested = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(plain_loop(f));
    floor_ms += ms_since(start);

    f.app.sets_revision += 1;  // the cache is out of date
    start = Clock::now();
    const auto matches = match_groups_to_sets(f.app, f.sets);
    match_ms += ms_since(start);
    suggested = 0;
    for (const auto& list : matches) suggested += list.size();
  }
  const double n = double(state.iterations());
  state.counters["floor_ms"] = floor_ms / n;
  state.counters["match_ms"] = match_ms / n;
  state.counters["ratio"] = match_ms / floor_ms;
  state.counters["suggested"] = double(suggested);
  std::printf("suggestions for %zu sets x %zu shots and %zu groups x %zu shots: %.2f ms, bit-count loop %.2f ms, "
              "ratio %.2f (at most 2), %zu suggested\n",
              kSets, kSetShots, kGroups, kGroupShots, match_ms / n, floor_ms / n, match_ms / floor_ms, suggested);
}
BENCHMARK(BM_GroupSuggestionsOverBitCounts)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
