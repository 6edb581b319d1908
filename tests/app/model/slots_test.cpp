/*
 * Checks the slot bookkeeping of App: filling in slot ids from the next_slot_id counter, storing
 * the working timeline as a slot with its view, building a SlotView from an EDL, refreshing the
 * Primary timeline, and looking up shot links. Each test sets only the App fields a call reads,
 * then checks both what the call writes and what it leaves alone.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/slots.h"
#include "model_fixtures.h"

namespace corvane {
namespace {

using test::edl_with_events;
using test::slot_named;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(Slots, IdNormalisation) {
  struct Case {
    std::vector<std::uint64_t> ids;
    std::uint64_t counter;
    std::vector<std::uint64_t> expected_ids;
    std::uint64_t expected_counter;
  };
  // In the first case the two zeros take 3 and 4, and the counter then moves past the largest id,
  // 7, to 8. A counter of 0 hands out 1, never 0. In the last case the counter cannot pass kMax,
  // so the zero gets kMax and the counter stays there.
  const Case cases[] = {
      {{0, 0, 7}, 3, {3, 4, 7}, 8},
      {{0}, 0, {1}, 2},
      {{2, 0}, 5, {2, 5}, 6},
      {{kMax, 0}, 1, {kMax, kMax}, kMax},
  };
  for (const Case& c : cases) {
    // A fresh App per case, so no counter or slot carries over between cases.
    App app;
    app.next_slot_id = c.counter;
    for (const std::uint64_t id : c.ids) app.timeline_slots.push_back(slot_named(id, "s", 1));
    normalize_slot_ids(app);
    std::vector<std::uint64_t> ids;
    for (const TimelineSlot& s : app.timeline_slots) ids.push_back(s.id);
    EXPECT_EQ(ids, c.expected_ids);
    EXPECT_EQ(app.next_slot_id, c.expected_counter);
  }
}

TEST(Slots, StoreCurrentTimelineNamesAndAdoptsIds) {
  App app;
  app.current_edl = edl_with_events(2);
  store_current_timeline(app);
  ASSERT_EQ(app.current_slot_id, 1u);
  EXPECT_EQ(app.slot_views.at(1).name, "Timeline 1");
  EXPECT_EQ(app.next_slot_id, 2u);

  App named;
  named.next_slot_id = 10;
  // Two slots are named "B". The first, id 6, is adopted, and the counter stays at 10 because no
  // id was handed out.
  named.timeline_slots = {slot_named(4, "A", 1), slot_named(6, "B", 1), slot_named(8, "B", 1)};
  named.current_name = "B";
  named.current_edl = edl_with_events(3);
  store_current_timeline(named);
  EXPECT_EQ(named.current_slot_id, 6u);
  EXPECT_EQ(named.next_slot_id, 10u);
  EXPECT_EQ(named.slot_views.at(6).shots.size(), 3u);

  // Without a working EDL the view for slot 6 is dropped, while the adopted id stays current.
  named.current_edl.reset();
  store_current_timeline(named);
  EXPECT_FALSE(named.slot_views.contains(6));
  EXPECT_EQ(named.current_slot_id, 6u);
}

TEST(Slots, EnsureSlotIdsLetsASlotWinOverTheWorkingView) {
  App app;
  app.current_slot_id = 5;
  app.current_name = "Work";
  app.current_edl = edl_with_events(2);
  app.timeline_slots = {slot_named(5, "Stored", 4), slot_named(0, "New", 1)};
  // Stored slot 5 wins over the working timeline that claims the same id, so its view keeps the
  // name "Stored". The slot without an id gets 6, one past the largest id, and the counter moves
  // to 7.
  ensure_slot_ids(app);
  EXPECT_EQ(app.slot_views.at(5).name, "Stored");
  EXPECT_EQ(app.timeline_slots[1].id, 6u);
  EXPECT_EQ(app.slot_views.at(6).shots.size(), 1u);
  EXPECT_EQ(app.next_slot_id, 7u);
}

TEST(Slots, BuildSlotViewCutsAndPadsTheLists) {
  const EdlData edl = edl_with_events(3);
  OptionalBytesList five(5, Bytes{1});
  // The EDL has three events, so the five thumbnails are cut to three, the single pixel entry is
  // padded with empty ones, and the empty hash list is padded to three.
  const SlotView cut = build_slot_view(2, "T", edl, 8, 4, five, {Bytes{9}}, {});
  EXPECT_EQ(cut.thumb_pngs.size(), 3u);
  ASSERT_EQ(cut.thumb_pixels.size(), 3u);
  EXPECT_TRUE(cut.thumb_pixels[0]);
  EXPECT_FALSE(cut.thumb_pixels[1]);
  EXPECT_EQ(cut.hash_pairs.size(), 3u);
  ASSERT_EQ(cut.shots.size(), 3u);
  EXPECT_EQ(cut.shots[2].shot_index, 2u);
  EXPECT_EQ(cut.shots[2].rec_in, 200u);
  EXPECT_EQ(cut.shots[2].clip_name, "clip2");
  EXPECT_EQ(cut.shots[2].slot_id, 2u);
  EXPECT_EQ(cut.shots[2].timeline_name, "T");
}

TEST(Slots, RefreshPrimaryFromASlot) {
  App app;
  TimelineSlot slot = slot_named(3, "P", 2);
  slot.hash_pairs = {test::flat_pair(1), test::flat_pair(2)};
  slot.set_ids = {0, 1};
  slot.thumb_pngs = {Bytes{1}, Bytes{2}, Bytes{3}};
  app.timeline_slots.push_back(slot);
  app.primary_slot_id = 3;
  app.primary_hash_pairs = {test::flat_pair(7), test::flat_pair(7)};  // an earlier grab's: replaced
  app.primary_set_ids = {4};                                           // wrong length: replaced
  // A cached entry that refreshing must drop, because the hashes it came from are replaced.
  app.primary_hashes_by_aspect[1] = {};
  refresh_primary_timeline(app);
  EXPECT_EQ(app.primary_name, "P");
  EXPECT_EQ(app.primary_edl, slot.edl);
  EXPECT_EQ(app.primary_hash_pairs, slot.hash_pairs);
  EXPECT_EQ(app.primary_set_ids, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(app.primary_thumb_textures.size(), 3u);
  EXPECT_TRUE(app.primary_hashes_by_aspect.empty());

  // A slot without hashes of its own leaves the Primary's kept ones.
  app.timeline_slots[0].hash_pairs = {std::nullopt, std::nullopt};
  app.primary_hash_pairs = {test::flat_pair(7), test::flat_pair(7)};
  refresh_primary_timeline(app);
  EXPECT_EQ(app.primary_hash_pairs[0], test::flat_pair(7));
}

TEST(Slots, RefreshPrimaryWithAnUnknownIdChangesNothing) {
  App app;
  app.primary_slot_id = 9;
  app.current_slot_id = 1;
  app.primary_hashes_by_aspect[1] = {};
  app.primary_name = "keep";
  // Id 9 is neither a stored slot nor the working one, so nothing changes, the aspect cache
  // included.
  refresh_primary_timeline(app);
  EXPECT_EQ(app.primary_hashes_by_aspect.size(), 1u);
  EXPECT_FALSE(app.primary_edl);
  EXPECT_EQ(app.primary_name, "keep");
}

TEST(Slots, RefreshPrimaryFromTheWorkingTimelineAndItsView) {
  App app;
  app.current_slot_id = 2;
  app.primary_slot_id = 2;
  app.current_edl = edl_with_events(2);
  app.thumb_pngs = {Bytes{1}};
  app.hash_pairs = {test::flat_pair(1), test::flat_pair(2)};
  // No stored slot has id 2, so the EDL and hashes come from the working state. The view for id 2
  // supplies the thumbnails, the thumbnail width and, because primary_name was empty, the name.
  app.slot_views[2] = build_slot_view(2, "ViewName", *app.current_edl, 4, 4, {Bytes{5}, Bytes{6}}, {}, {});
  refresh_primary_timeline(app);
  EXPECT_EQ(app.primary_edl, app.current_edl);
  EXPECT_EQ(app.primary_hash_pairs, app.hash_pairs);
  ASSERT_EQ(app.primary_thumb_pngs.size(), 2u);  // the view overrides
  EXPECT_EQ(app.primary_thumb_pngs[1], Bytes{6});
  EXPECT_EQ(app.primary_thumb_width, 4u);
  EXPECT_EQ(app.primary_name, "ViewName");  // taken only because it was none
}

TEST(Slots, ShotLinkOptions) {
  App app;
  app.current_slot_id = 1;
  app.primary_slot_id = 2;
  // Link tables are keyed by the pair (working slot, Primary slot). This one's only entry, for
  // shot 0, offers 4 and 5.
  app.link_tables[{1, 2}] = {ShotLink{std::nullopt, {4, 5}, false}};
  EXPECT_EQ(shot_link_options(app, 0), (std::vector<std::uint64_t>{4, 5}));
  // Shot 1 lies past the table's only entry and gets no options rather than an error. With Primary
  // 3, no table exists for the pair, so shot 0 gets none either.
  EXPECT_TRUE(shot_link_options(app, 1).empty());
  app.primary_slot_id = 3;
  EXPECT_TRUE(shot_link_options(app, 0).empty());
}

}  // namespace
}  // namespace corvane
