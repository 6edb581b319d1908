// The alignment of EDL events with timeline items in record order: edits made in Resolve since
// the EDL, pairs that only chance puts together, clip names as evidence, ties, transitions and
// bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "resolve_control/event_match.h"

namespace corvane {
namespace {

using Records = std::vector<std::pair<std::int64_t, std::int64_t>>;
using Matches = std::vector<std::optional<std::size_t>>;
using Names = std::vector<std::optional<std::string>>;
constexpr auto none = std::nullopt;

struct AlignCase {
  const char* name;
  Records events;
  std::vector<ItemSpan> items;
  Matches expected;
  std::int64_t offset;
  std::optional<std::int64_t> timeline_start = std::nullopt;
  Names event_names = {};
  Names item_names = {};
};

EventItemMatches align(const AlignCase& c, std::vector<std::size_t>* names_asked = nullptr) {
  const MatchEvidence evidence{c.timeline_start, c.event_names, [&c, names_asked](std::size_t item) {
                                 if (names_asked) names_asked->push_back(item);
                                 return item < c.item_names.size() ? c.item_names[item] : std::nullopt;
                               }};
  return align_events_to_items(c.events, c.items, evidence);
}

void expect_alignments(const std::vector<AlignCase>& cases) {
  for (const AlignCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::size_t> asked;
    EventItemMatches got = align(c, &asked);
    EXPECT_EQ(got.matches, c.expected);
    EXPECT_EQ(got.offset, c.offset);
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(std::adjacent_find(asked.begin(), asked.end()), asked.end()) << "an item's name was asked twice";
  }
}

// Back-to-back events, or items, of the given lengths from `start`.
Records events_from(std::int64_t start, const std::vector<std::int64_t>& lengths) {
  Records events;
  for (std::int64_t length : lengths) {
    events.push_back({start, start + length});
    start += length;
  }
  return events;
}
std::vector<ItemSpan> items_from(std::int64_t start, const std::vector<std::int64_t>& lengths) {
  std::vector<ItemSpan> items;
  for (const auto& [in, out] : events_from(start, lengths)) items.push_back({in, out});
  return items;
}

// The cut of the examples: six clips K1-K6 from 01:00:00:00 at 24 fps.
constexpr std::int64_t kHour = 86400;
const std::vector<std::int64_t> kCut = {48, 30, 72, 24, 60, 36};
const Names kNames = {"K1", "K2", "K3", "K4", "K5", "K6"};

// One edit made in Resolve since the EDL: the unchanged clips are found, at their new place
// when the edit moved them, and no shot is given another shot's clip.
TEST(EventAlignment, EditsInResolve) {
  const Records cut = events_from(kHour, kCut);
  expect_alignments({
      {"a 40-frame clip inserted after K3", cut, items_from(kHour, {48, 30, 72, 40, 24, 60, 36}), {0, 1, 2, 4, 5, 6},
       0, kHour},
      {"K3's tail ripple-trimmed by 22 frames", cut, items_from(kHour, {48, 30, 50, 24, 60, 36}),
       {0, 1, 2, 3, 4, 5}, 0, kHour},
      {"K3's tail extended by 18 frames", cut, items_from(kHour, {48, 30, 90, 24, 60, 36}), {0, 1, 2, 3, 4, 5}, 0,
       kHour},
      {"K1's head ripple-trimmed by 8 frames", cut, items_from(kHour, {40, 30, 72, 24, 60, 36}),
       {none, 1, 2, 3, 4, 5}, -8, kHour},
      {"K4 deleted with a ripple", cut, items_from(kHour, {48, 30, 72, 60, 36}), {0, 1, 2, none, 3, 4}, 0, kHour},
      // K1 keeps its place, but no pair after it shares its offset: only its name can tell.
      {"K2 deleted with a ripple", cut, items_from(kHour, {48, 72, 24, 60, 36}), {none, none, 1, 2, 3, 4}, -30, kHour},
      {"K2 deleted with a ripple, with clip names", cut, items_from(kHour, {48, 72, 24, 60, 36}),
       {0, none, 1, 2, 3, 4}, -30, kHour, kNames, {"K1", "K3", "K4", "K5", "K6"}},
      {"K4 lifted", cut, {{86400, 86448}, {86448, 86478}, {86478, 86550}, {86574, 86634}, {86634, 86670}},
       {0, 1, 2, none, 3, 4}, 0, kHour},
      // Trimmed without a ripple: a gap is left after it, so its end continues nothing.
      {"K3's tail trimmed by 22 frames, leaving a gap", cut,
       {{86400, 86448}, {86448, 86478}, {86478, 86528}, {86550, 86574}, {86574, 86634}, {86634, 86670}},
       {0, 1, none, 3, 4, 5}, 0, kHour},
      {"a roll of 10 frames between K3 and K4", cut, items_from(kHour, {48, 30, 82, 14, 60, 36}),
       {0, 1, none, none, 4, 5}, 0, kHour},
      // No alignment in order pairs both; lengths alone cannot say which moved.
      {"K3 and K4 swapped", cut, items_from(kHour, {48, 30, 24, 72, 60, 36}), {0, 1, none, none, 4, 5}, 0, kHour},
      {"K3 and K4 swapped, with clip names", cut, items_from(kHour, {48, 30, 24, 72, 60, 36}), {0, 1, 3, 2, 4, 5}, 0,
       kHour, kNames, {"K1", "K2", "K4", "K3", "K5", "K6"}},
      {"K2 moved after K5", cut, items_from(kHour, {48, 72, 24, 60, 30, 36}), {none, none, 1, 2, 3, none}, -30,
       kHour},
      {"K2 moved after K5, with clip names", cut, items_from(kHour, {48, 72, 24, 60, 30, 36}), {0, 4, 1, 2, 3, 5},
       -30, kHour, kNames, {"K1", "K3", "K4", "K5", "K2", "K6"}},
      // The first clip gone from a cut of one length: the rest moved up, and the names tell.
      {"equal lengths, the first deleted, with clip names", events_from(0, {48, 48, 48, 48, 48, 48}),
       items_from(kHour, {48, 48, 48, 48, 48}), {none, 0, 1, 2, 3, 4}, kHour - 48, kHour,
       {"A", "B", "C", "D", "E", "F"}, {"B", "C", "D", "E", "F"}},
      {"equal lengths, a middle one deleted, with clip names", events_from(kHour, {48, 48, 48, 48, 48, 48}),
       items_from(kHour, {48, 48, 48, 48, 48}), {0, 1, 2, none, 3, 4}, 0, kHour, {"A", "B", "C", "D", "E", "F"},
       {"A", "B", "C", "E", "F"}},
  });
}

// A pair that no neighbour continues at its offset: taken where it lies at the offset of the
// pairs around it, or its names agree; a pair that only chance puts together is not.
TEST(EventAlignment, NoCoincidences) {
  const Records cut = events_from(kHour, kCut);
  expect_alignments({
      // K3 trimmed to 50 and shifted: its 72 frames match a stranger at another offset.
      {"a lone pair at another offset", cut, items_from(kHour, {48, 30, 50, 72, 99}), {0, 1, none, none, none, none},
       0, kHour},
      {"a lone pair between pairs at its offset", events_from(kHour, {48, 30, 72, 24, 60, 36, 50}),
       {{86400, 86448}, {86448, 86478}, {86478, 86548}, {86550, 86574}, {86574, 86632}, {86634, 86670}, {86670, 86720}},
       {0, 1, none, 3, none, 5, 6}, 0, kHour},
      {"a lone pair at the cut's start", events_from(kHour, {48, 30, 72, 24}),
       {{86400, 86448}, {86448, 86468}, {86478, 86550}, {86550, 86574}}, {0, none, 2, 3}, 0, kHour},
      {"a lone pair whose names agree", cut, items_from(kHour, {48, 30, 50, 72, 99}), {0, 1, 3, none, none, none}, 0,
       kHour, kNames, {"K1", "K2", "X", "K3", "Y"}},
      {"one event on its place", {{kHour, kHour + 48}}, items_from(kHour, {48}), {0}, 0},
      {"one event, its length elsewhere", {{kHour, kHour + 48}}, items_from(90000, {48}), {none}, 0},
      {"one event, its length on the timeline's start", {{kHour, kHour + 48}}, items_from(90000, {48}), {0}, 3600,
       90000},
      // Events of 100 frames each, the third item missing: the fourth event is the third
      // item's, at the offset of the pairs before it.
      {"an item missing", events_from(0, {100, 100, 100, 100}), {{0, 100}, {100, 200}, {300, 400}, {500, 600}},
       {0, 1, none, 2}, 0},
      {"an extra item", {{0, 100}, {150, 250}, {250, 350}, {350, 450}}, items_from(1000, {100, 50, 100, 100, 100}),
       {0, 2, 3, 4}, 1000},
      {"a whole cut shifted", events_from(90000, {100, 60, 80}), items_from(0, {100, 60, 80, 100}), {0, 1, 2},
       -90000},
      // The third clip moved into the second's place after the second was lifted.
      {"a clip moved onto another's start", events_from(0, {48, 72, 96, 60}), {{0, 48}, {48, 144}, {216, 276}},
       {0, none, none, 2}, 0},
  });
}

// Names are evidence when at least half of those that lengths and order pair agree; then a pair
// whose names differ is never made. Names that differ throughout say nothing.
TEST(EventAlignment, ClipNamesAsEvidence) {
  const Records cut = events_from(kHour, kCut);
  const std::vector<ItemSpan> same = items_from(kHour, kCut);
  expect_alignments({
      // K4 replaced by another clip of its length.
      {"another clip of K4's length in its place", cut, same, {0, 1, 2, none, 4, 5}, 0, kHour, kNames,
       {"K1", "K2", "K3", "X", "K5", "K6"}},
      {"the same without clip names", cut, same, {0, 1, 2, 3, 4, 5}, 0, kHour},
      {"an editor's names, other throughout", cut, same, {0, 1, 2, 3, 4, 5}, 0, kHour,
       {"sh010", "sh020", "sh030", "sh040", "sh050", "sh060"}, kNames},
      {"half of the names agree", cut, same, {0, 1, none, none, none, 5}, 0, kHour, kNames,
       {"K1", "K2", "X", "Y", "Z", "K6"}},
      {"fewer than half agree", cut, same, {0, 1, 2, 3, 4, 5}, 0, kHour, kNames, {"K1", "X", "Y", "Z", "W", "K6"}},
      {"names in other letter case, trimmed", cut, same, {0, 1, 2, 3, 4, 5}, 0, kHour, kNames,
       {" k1", "K2 ", "k3", "K4", "k5", "K6"}},
      {"item names unknown", cut, same, {0, 1, 2, 3, 4, 5}, 0, kHour, kNames, {}},
      {"some item names unknown", cut, same, {0, 1, 2, 3, none, 5}, 0, kHour, kNames,
       {"K1", std::nullopt, "K3", "", "X", "K6"}},
  });
}

// Alignments that pair as many events: more pairs at offset 0, then more that put the EDL's
// start on the timeline's start, then more names agreeing; what they still contest is left.
TEST(EventAlignment, Ties) {
  const std::vector<std::int64_t> six(6, 48);
  const std::vector<std::int64_t> five(5, 48);
  const std::vector<std::int64_t> four(4, 48);
  const Names abcd = {"A", "B", "C", "D"};
  expect_alignments({
      // Six events from 00:00:00:00, the timeline from 01:00:00:00 with its last clip gone.
      {"equal lengths from another origin", events_from(0, six), items_from(kHour, five), {0, 1, 2, 3, 4, none}, kHour,
       kHour},
      {"the same without the timeline's start", events_from(0, six), items_from(kHour, five),
       {none, none, none, none, none, none}, 0},
      {"equal lengths with the first item missing", events_from(0, four), items_from(48, {48, 48, 48}),
       {none, 0, 1, 2}, 0},
      {"offset 0 before the timeline's start", events_from(kHour, four), items_from(kHour + 48, {48, 48, 48}),
       {none, 0, 1, 2}, 0, kHour + 48},
      {"equal lengths with the last item missing", events_from(0, four), items_from(0, {48, 48, 48}),
       {0, 1, 2, none}, 0},
      {"an extra item after equal lengths", events_from(90000, {48, 48, 48}), items_from(0, four), {none, none, none},
       0},
      {"the same with the timeline's start", events_from(90000, {48, 48, 48}), items_from(0, four), {0, 1, 2}, -90000,
       0},
      {"clip names", events_from(0, four), items_from(kHour + 48, {48, 48, 48}), {none, 0, 1, 2}, kHour, std::nullopt,
       abcd, {" b ", "c", "D"}},
      // A and D agree at two other offsets, and the middle item is no event's clip.
      {"clip names at two offsets", events_from(0, four), items_from(kHour + 48, {48, 48, 48}), {0, none, none, 2},
       kHour + 48, std::nullopt, abcd, {"A", "X", "D"}},
      {"equal lengths shifted with the first item missing", events_from(0, four), items_from(kHour + 48, {48, 48, 48}),
       {none, none, none, none}, 0},
      {"no item names", events_from(0, four), items_from(kHour + 48, {48, 48, 48}), {none, none, none, none}, 0,
       std::nullopt, abcd},
      {"no event names", events_from(0, four), items_from(kHour + 48, {48, 48, 48}), {none, none, none, none}, 0,
       std::nullopt, {}, {"B", "C", "D"}},
      // One clip of a run of equal lengths deleted: offset 0 keeps the clips before the end of
      // the run, which only names could tell otherwise.
      {"one of equal lengths deleted", events_from(kHour, {30, 48, 48, 48, 60}), items_from(kHour, {30, 48, 48, 60}),
       {0, 1, 2, none, 3}, 0, kHour},
  });
}

// An EDL cuts a clip that a dissolve leads out of where the dissolve starts, and starts the
// clip it leads into there; it may cut a faded clip where the fade starts, or not at all.
TEST(EventAlignment, Transitions) {
  expect_alignments({
      // Dissolves of 48 frames across the edits at 100 and 200, and a fade out over the last
      // 24 frames.
      {"dissolves, and a fade out left out of the EDL", {{0, 76}, {76, 176}, {176, 300}},
       {{0, 100, 76}, {76, 200, 176}, {176, 300, 276}}, {0, 1, 2}, 0},
      {"dissolves, and a fade out cut at its start", {{0, 76}, {76, 176}, {176, 276}},
       {{0, 100, 76}, {76, 200, 176}, {176, 300, 276}}, {0, 1, 2}, 0},
      {"a dissolve's clip cut 13 frames before the dissolve", {{0, 63}, {76, 200}}, {{0, 100, 76}, {76, 200}},
       {none, 1}, 0},
      {"a dissolve's clip cut a frame off the dissolve", {{0, 75}, {75, 200}}, {{0, 100, 76}, {76, 200}}, {0, 1}, 0},
  });
}

// The offset given back is that of the run that holds the most events.
TEST(EventAlignment, OffsetOfTheLargestRun) {
  const Records cut = events_from(kHour, kCut);
  expect_alignments({
      {"a clip inserted after K2", cut, items_from(kHour, {48, 30, 40, 72, 24, 60, 36}), {0, 1, 3, 4, 5, 6}, 40},
      {"a clip inserted after K4", cut, items_from(kHour, {48, 30, 72, 24, 40, 60, 36}), {0, 1, 2, 3, 5, 6}, 0},
      {"nothing paired", cut, items_from(0, {1, 2, 3}), {none, none, none, none, none, none}, 0},
  });
}

TEST(EventAlignment, EventsInAnyOrder) {
  Records events = events_from(kHour, kCut);
  std::reverse(events.begin(), events.end());
  Names names(kNames.rbegin(), kNames.rend());
  const AlignCase c{"reversed", events, items_from(kHour, {48, 30, 72, 40, 24, 60, 36}), {}, 0, kHour, names,
                    {"K1", "K2", "K3", "X", "K4", "K5", "K6"}};
  EXPECT_EQ(align(c).matches, (Matches{6, 5, 4, 2, 1, 0}));
}

// Whatever the input, the result pairs each item with at most one event, and only events and
// items whose lengths agree or that the rules above allow.
TEST(EventAlignment, BadInputPairsNothingTheRulesDoNotAllow) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  expect_alignments({
      {"no events", {}, items_from(0, {48}), {}, 0},
      {"no items", events_from(0, {48, 30}), {}, {none, none}, 0},
      {"items without an end", events_from(0, {48, 30, 72}), {{0, 48}, {48, std::nullopt}, {78, 150}}, {0, none, 2},
       0},
      {"an item without an end under a transition", events_from(0, {48, 30}), {{0, 48}, {48, std::nullopt, 78}},
       {0, none}, 0},
      {"reversed events", {{48, 0}, {48, 78}, {150, 78}}, items_from(0, {48, 30, 72}), {none, 1, none}, 0},
      {"empty events and items", {{0, 0}, {0, 30}}, {{0, 0}, {0, 30}}, {none, 1}, 0},
      {"the same event twice", {{0, 48}, {0, 48}, {48, 78}}, items_from(0, {48, 30}), {none, 0, 1}, 0},
      // The second event overlaps the first: the last two pair as well at two offsets.
      {"overlapping events", {{0, 48}, {40, 88}, {88, 136}}, items_from(0, {48, 48, 48}), {0, none, none}, 0},
      {"frames at the ends of the range", {{min, min + 48}, {max - 48, max}}, {{min, min + 48}, {max - 48, max}},
       {0, 1}, 0},
      {"an offset across the whole range", {{max - 48, max}}, {{min, min + 48}}, {none}, 0},
      {"a length beyond 64 bits", {{min, max}}, {{min, max}}, {none}, 0},
      {"the timeline's start at the end of the range", {{min, min + 48}}, {{max - 48, max}}, {0}, max, max - 48},
  });
}

// Random cuts after random edits in Resolve, each clip known by its own identity: no event is
// ever paired with another clip. Clip lengths are multiples of 4 frames, all different, and
// trims change a length by 2 mod 4, so that lengths alone never make two clips look alike;
// without clip names, edits lie at least three clips apart and no clip is replaced by another
// at its place, which only names can tell from a trim.
TEST(EventAlignment, RandomEditsNeverPairAnotherClip) {
  for (const bool named : {false, true}) {
    for (unsigned seed = 1; seed <= 150; ++seed) {
      std::mt19937 random(seed);
      std::vector<std::int64_t> pool;
      for (std::int64_t length = 12; length < 12 + 4 * 300; length += 4) pool.push_back(length);
      std::shuffle(pool.begin(), pool.end(), random);
      const std::size_t count = 20 + random() % 60;
      // Each clip: its length, the gap before it, and its identity (the event's index, or
      // none for a clip the EDL lacks).
      struct Clip {
        std::int64_t length;
        std::int64_t gap;
        std::optional<std::size_t> event;
      };
      std::vector<Clip> clips;
      Records events;
      std::int64_t at = kHour;
      for (std::size_t e = 0; e < count; ++e) {
        clips.push_back({pool[e], 0, e});
        events.push_back({at, at + pool[e]});
        at += pool[e];
      }
      std::size_t fresh = count;
      const auto new_length = [&] { return pool[fresh++] + 2; };
      const std::size_t edits = 1 + random() % 4;
      std::string told;
      for (std::size_t edit = 0; edit < edits && clips.size() > 4; ++edit) {
        const std::size_t k = named ? random() % (clips.size() - 1)
                                    : (edit * 2 + 1) * (clips.size() - 1) / (edits * 2) ;
        const unsigned kind = random() % (named ? 9 : 7);
        told += " " + std::to_string(kind) + "@" + std::to_string(k);
        switch (kind) {
          case 0: clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(k), {new_length(), 0, none}); break;
          case 1: clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(k)); break;
          case 2:
            clips[k + 1].gap += clips[k].gap + clips[k].length;
            clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(k));
            break;
          case 3: clips[k].length = std::max<std::int64_t>(2, clips[k].length - 4 * (random() % 5) - 2); break;
          case 4: clips[k].length += 4 * (random() % 5) + 2; break;
          case 5: clips[k].gap += 5 + random() % 40; break;  // moved later, a gap left before it
          case 6: std::swap(clips[k], clips[k + 1]); break;
          case 7: clips[k] = {new_length(), clips[k].gap, none}; break;  // replaced
          case 8: {                                                     // moved far
            const Clip moved = clips[k];
            clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(k));
            clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(random() % clips.size()), moved);
            break;
          }
        }
      }
      AlignCase c{"random", events, {}, {}, 0, kHour};
      at = kHour;
      for (const Clip& clip : clips) {
        at += clip.gap;
        c.items.push_back({at, at + clip.length});
        at += clip.length;
        if (named) c.item_names.push_back(clip.event ? "C" + std::to_string(*clip.event) : "new");
      }
      if (named) {
        for (std::size_t e = 0; e < count; ++e) c.event_names.push_back("C" + std::to_string(e));
      }
      const EventItemMatches got = align(c);
      std::size_t paired = 0;
      for (std::size_t e = 0; e < count; ++e) {
        if (!got.matches[e]) continue;
        ++paired;
        EXPECT_EQ(clips[*got.matches[e]].event, e) << "seed " << seed << (named ? " named" : "") << ", edits" << told;
      }
      EXPECT_GE(paired * 2, count) << "seed " << seed << (named ? " named" : "") << ", edits" << told;
    }
  }
}

}  // namespace
}  // namespace corvane
