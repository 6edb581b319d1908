// Group lookups across the job's timelines: the Primary's groups, where a group can be shown,
// Secondary shots per Primary shot, and the working shot that corresponds to another one.
#include "app/actions/resolve/group_lookup.h"

#include <gtest/gtest.h>

#include "app/actions/compare.h"
#include "compare_fixtures.h"

namespace corvane {
namespace {

using test::bits;
using test::HeldWorkers;

const SharedBytes kPicture(Bytes{1, 2, 3});

// Working "Cut v2" (slot 1, four shots) against the Primary "Cut" (slot 2, three shots,
// stored); slot 3 "Other" of two shots.
App job() {
  App app = test::paired_app(4, 3);
  app.current_name = "Cut v2";
  app.primary_name = "Cut";
  TimelineSlot primary = test::slot_named(2, "Cut", 3);
  primary.color_groups = {{"Day", {0, 2}, 2}};
  primary.color_groups_all = {{"All", {1}, 1}};
  primary.hash_pairs = {bits(0, 0), bits(40, 40), bits(80, 80)};
  TimelineSlot other = test::slot_named(3, "Other", 2);
  other.color_groups = {{"Day", {1}, 1}, {"Dusk", {0}, 1}};
  other.thumb_pngs = {SharedBytes{}, kPicture};
  other.hash_pairs = {bits(40, 40), std::nullopt};
  app.timeline_slots = {other, primary};
  app.color_groups = {{"Night", {3}, 1}};
  app.primary_hash_pairs = primary.hash_pairs;
  app.hash_pairs = {bits(0, 0), bits(1, 0), bits(40, 40), bits(80, 80)};
  return app;
}

TEST(GroupLookup, ThePrimarysGroupLists) {
  struct Case {
    const char* name;
    std::function<void(App&)> setup;
    std::optional<std::string> first_group;  // of the lists found
  };
  const Case cases[] = {
      {"by slot id", [](App&) {}, "Day"},
      {"the working timeline by id", [](App& a) { a.primary_slot_id = 1; }, "Night"},
      {"by name, a slot", [](App& a) { a.primary_slot_id.reset(); }, "Day"},
      {"by name, the working timeline", [](App& a) { a.primary_slot_id.reset(), a.primary_name = "Cut v2"; }, "Night"},
      {"an unknown id falls back to the name", [](App& a) { a.primary_slot_id = 42; }, "Day"},
      {"nothing known", [](App& a) { a.primary_slot_id.reset(), a.primary_name.reset(); }, std::nullopt},
      {"an unknown name", [](App& a) { a.primary_slot_id.reset(), a.primary_name = "Gone"; }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app = job();
    c.setup(app);
    const std::optional<GroupLists> lists = primary_color_groups(app);
    ASSERT_EQ(lists.has_value(), c.first_group.has_value());
    if (lists) {
      EXPECT_EQ(lists->groups->front().name, *c.first_group);
    }
  }
}

TEST(GroupLookup, WhereAGroupCanBeShown) {
  App app = job();
  // The Primary's "Day" has no pictures: the other slot's shows.
  std::optional<GroupShotsLocation> day = locate_group_shots(app, "  Day ");
  ASSERT_TRUE(day);
  EXPECT_EQ(day->slot_index, 0u);
  EXPECT_EQ(day->timeline_name, "Other");
  EXPECT_EQ(day->members, std::vector<std::uint64_t>{1});
  EXPECT_FALSE(locate_group_shots(app, "Dusk"));  // its member has no picture
  EXPECT_FALSE(locate_group_shots(app, "   "));

  app.primary_thumb_pixels = {SharedBytes{}, SharedBytes{}, kPicture};
  day = locate_group_shots(app, "Day");
  ASSERT_TRUE(day);
  EXPECT_FALSE(day->slot_index);
  EXPECT_EQ(day->timeline_name, "Cut");
  EXPECT_EQ(day->members, (std::vector<std::uint64_t>{0, 2}));

  app.primary_thumb_pixels.clear();
  app.timeline_slots[1].thumb_pngs = {kPicture, SharedBytes{}, SharedBytes{}};
  day = locate_group_shots(app, "Day");
  ASSERT_TRUE(day);
  EXPECT_EQ(day->slot_index, 1u);  // the Primary's slot before the others

  // A Primary that is the working timeline has no slot: a slot that bears its name is one of
  // the others, in their order.
  app.primary_slot_id = app.current_slot_id;
  app.primary_name = "Cut v2";
  app.timeline_slots[1].name = "Cut v2";
  app.timeline_slots[0].thumb_pngs = {SharedBytes{}, kPicture};
  day = locate_group_shots(app, "Day");
  ASSERT_TRUE(day);
  EXPECT_EQ(day->slot_index, 0u);
}

TEST(GroupLookup, SecondariesPerPrimaryAndTheNearest) {
  HeldWorkers workers;
  App app = job();
  app.compare_dirty = false;
  app.manual_links = {std::nullopt, 0, 0, std::nullopt};
  app.no_link_marks = {false, false, true, false};
  app.auto_matches = {0, 2, 0, 2};
  const SecondariesByPrimary map = secondaries_by_primary(app);
  EXPECT_EQ(map, (SecondariesByPrimary{{0, {0, 1}}, {2, {3}}}));
  EXPECT_TRUE(workers.tasks.empty());

  EXPECT_EQ(nearest_linked_secondary(app, 0, map), 0u);  // Primary #1 is zero: Secondary #1
  EXPECT_EQ(nearest_linked_secondary(app, 2, map), 3u);
  EXPECT_FALSE(nearest_linked_secondary(app, 1, map));

  // Ties go to the lower index, in any list order; no hashes: the smallest index.
  app.hash_pairs = {bits(0, 0), bits(1, 0), bits(0, 0), std::nullopt};
  EXPECT_EQ(nearest_shot(app, {2, 0, 1}, bits(0, 0)), 0u);
  EXPECT_EQ(nearest_shot(app, {3, 2}, std::nullopt), 2u);
  EXPECT_EQ(nearest_shot(app, {3}, bits(0, 0)), 3u);
  EXPECT_FALSE(nearest_shot(app, {}, bits(0, 0)));
  app.prepared_hash_pairs = {bits(9, 9), std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(nearest_shot(app, {2, 0}, bits(0, 0)), 2u);  // the prepared hash of #1 is further
}

TEST(GroupLookup, TheWorkingShotOfAStoredShot) {
  App app = job();
  const SecondariesByPrimary map = {{0, {0}}, {1, {1, 2}}, {2, {3}}};
  // The Primary's own slot maps by index.
  EXPECT_EQ(corresponding_working_shot(app, 1, 1, map), 2u);
  EXPECT_EQ(corresponding_working_shot(app, 1, 0, map), 0u);
  EXPECT_FALSE(corresponding_working_shot(app, 1, 3, map));  // past its shots
  EXPECT_FALSE(corresponding_working_shot(app, 5, 0, map));  // past the slots

  // Another slot: its link table, then its saved links, then its nearest Primary shot.
  app.link_tables[{3, 2}] = {{2, {2}, false}, {}};
  EXPECT_EQ(corresponding_working_shot(app, 0, 0, map), 3u);
  app.link_tables.clear();
  EXPECT_EQ(corresponding_working_shot(app, 0, 0, map), 2u);  // bits(40, 40): Primary #2
  app.timeline_slots[0].saved_links_by_name["Cut"] = {0, std::nullopt};
  EXPECT_EQ(corresponding_working_shot(app, 0, 0, map), 0u);
  EXPECT_FALSE(corresponding_working_shot(app, 0, 1, map));  // no link and no hash

  app.timeline_slots[0].saved_links_by_name.clear();
  app.timeline_slots[0].hash_pairs[0] = bits(41, 40);
  app.match_cutoff = 0;
  EXPECT_FALSE(corresponding_working_shot(app, 0, 0, map));  // the nearest is not at 0
  app.timeline_slots[0].hash_pairs[0] = bits(40, 40);
  EXPECT_EQ(corresponding_working_shot(app, 0, 0, map), 2u);
  EXPECT_FALSE(corresponding_working_shot(app, 0, 0, {}));

  // A Primary known by its name only: its slot maps by index.
  app.primary_slot_id.reset();
  app.primary_name = "Other";
  EXPECT_EQ(corresponding_working_shot(app, 0, 1, map), 1u);
}

TEST(GroupLookup, TheNearestPrimaryOfAStoredShotAfterAMatchingPass) {
  HeldWorkers workers;  // the matching pass starts a preparation
  App app = job();
  const SecondariesByPrimary map = {{0, {0}}, {1, {1, 2}}, {2, {3}}};
  start_compare(app);
  // The packed table answers now, with the same cutoff test as the list.
  ASSERT_NE(packed_primary_table(app, app.primary_hash_pairs), nullptr);
  EXPECT_EQ(corresponding_working_shot(app, 0, 0, map), 2u);  // bits(40, 40): Primary #2
  EXPECT_FALSE(corresponding_working_shot(app, 0, 1, map));  // no link and no hash

  app.timeline_slots[0].hash_pairs[0] = bits(41, 40);
  app.match_cutoff = 0;
  ASSERT_NE(packed_primary_table(app, app.primary_hash_pairs), nullptr);
  EXPECT_FALSE(corresponding_working_shot(app, 0, 0, map));  // the nearest is not at 0
  app.timeline_slots[0].hash_pairs[0] = bits(40, 40);
  EXPECT_EQ(corresponding_working_shot(app, 0, 0, map), 2u);
}

}  // namespace
}  // namespace corvane
