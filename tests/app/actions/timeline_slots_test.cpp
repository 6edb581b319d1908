// Marking the Primary, activating a stored slot, offering a stills grab, and the grade
// transfer's refusals: the parts that need no Resolve.
#include <gtest/gtest.h>

#include "app/actions/grade_transfer.h"
#include "app/actions/timelines.h"
#include "compare_fixtures.h"

namespace corvane {
namespace {

using test::bits;
using test::HeldWorkers;

// Each pair gives the record in and out of one event; the source times are zero and there are no
// clip names.
EdlData edl_of_durations(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& records) {
  EdlData edl;
  for (const auto& [in, out] : records) edl.events.push_back(EdlEvent{in, out, 0, 0, std::nullopt});
  return edl;
}

TEST(MarkAsPrimary, LaysTheSetsOutInClusterOrder) {
  HeldWorkers workers;
  App app;
  app.current_name = "Cut";
  // Set 1 (two shots, the larger) comes first in the cluster order, then set 0.
  app.current_edl = edl_of_durations({{0, 10}, {10, 15}, {15, 35}});
  app.set_ids = {1, 0, 1};
  app.hash_pairs = {bits(0, 0), bits(50, 50), bits(1, 0)};
  app.thumb_pngs = {SharedBytes(Bytes{1}), SharedBytes{}, SharedBytes{}};
  // An entry is planted only to show that marking empties this table.
  app.primary_hashes_by_aspect[563] = {};
  mark_current_as_primary(app);
  EXPECT_EQ(app.status, "Marked current timeline as Primary");
  EXPECT_EQ(app.synthetic_record_in, (OptionalIndexList{0, 30, 10}));
  ASSERT_TRUE(app.current_slot_id);
  EXPECT_EQ(app.primary_slot_id, app.current_slot_id);
  EXPECT_EQ(app.primary_name, "Cut");
  EXPECT_EQ(app.primary_edl, app.current_edl);
  EXPECT_EQ(app.primary_hash_pairs, app.hash_pairs);
  EXPECT_EQ(app.primary_set_ids, app.set_ids);
  EXPECT_EQ(app.primary_thumb_textures.size(), 3u);
  EXPECT_TRUE(app.primary_hashes_by_aspect.empty());
  EXPECT_EQ(app.auto_matches, (OptionalIndexList{0, 1, 2}));  // the timeline against itself

  // A shot that ends before it starts adds nothing to its set.
  app.current_edl = edl_of_durations({{0, 10}, {20, 5}, {15, 35}});
  mark_current_as_primary(app);
  EXPECT_EQ(app.synthetic_record_in, (OptionalIndexList{0, 30, 10}));
  app.current_edl = edl_of_durations({{0, 10}, {20, 5}, {15, 35}});
  // With the sets swapped, set 0 now holds shots 0 and 2 and comes first: the layout is still 0,
  // 30, 10.
  app.set_ids = {0, 1, 0};
  mark_current_as_primary(app);
  EXPECT_EQ(app.synthetic_record_in, (OptionalIndexList{0, 30, 10}));
}

TEST(MarkAsPrimary, Refusals) {
  App app;
  // An empty app fails the first check; three events with only two set ids fail the second, and no
  // Primary is stored.
  mark_current_as_primary(app);
  EXPECT_EQ(app.status, "Import and cluster a timeline first");
  app.current_edl = test::edl_with_events(3);
  app.set_ids = {0, 0};
  mark_current_as_primary(app);
  EXPECT_EQ(app.status, "Cluster shots first");
  EXPECT_FALSE(app.primary_edl);
}

TEST(ActivateSlot, TheWorkingTimelineTakesTheChosenSlotsPlace) {
  HeldWorkers workers;
  App app;
  // Two stored slots, with ids 5 and 6; the working timeline "W" (id 9, four shots) must take A's
  // place in the list.
  app.timeline_slots = {test::slot_named(5, "A", 2), test::slot_named(6, "B", 3)};
  app.timeline_slots[0].set_ids = {0, 1};
  app.timeline_slots[0].undo_stack.push_back(SetAssignment{{0}, {1}, {0}});
  app.timeline_slots[0].color_groups = {{"Night", {1}, 1}, {"Day", {0}, 1}};
  // A single link for two shots does not pair with them, so activation clears it instead of using
  // it.
  app.timeline_slots[0].manual_links = {4};  // shorter than the shots
  app.next_slot_id = 7;
  app.current_name = "W";
  app.current_slot_id = 9;
  app.current_edl = test::edl_with_events(4);
  app.hash_pairs = {bits(1, 1), std::nullopt, std::nullopt, std::nullopt};
  app.prepared_hash_pairs = {bits(2, 2)};
  app.auto_matches = {1, 1, 1, 1};
  // One flag for four shots; after activation it is resized to A's two shots.
  app.rec709_flags = {true};

  activate_timeline_slot(app, 0);
  ASSERT_EQ(app.timeline_slots.size(), 2u);
  EXPECT_EQ(app.timeline_slots[0].name, "W");
  EXPECT_EQ(app.timeline_slots[0].id, 9u);
  EXPECT_EQ(app.timeline_slots[0].hash_pairs[0], bits(1, 1));
  EXPECT_EQ(app.timeline_slots[1].name, "B");
  EXPECT_EQ(app.current_name, "A");
  EXPECT_EQ(app.current_slot_id, 5u);
  EXPECT_EQ(app.shot_count, 2u);
  EXPECT_EQ(app.set_ids, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(app.undo_stack.size(), 1u);
  EXPECT_EQ(app.manual_links, (OptionalIndexList{std::nullopt, std::nullopt}));  // no pair: cleared
  EXPECT_EQ(app.no_link_marks, std::vector<bool>(2, false));
  // The two color groups come out as Day, then Night, even though they are stored as Night, then
  // Day.
  EXPECT_EQ(app.resolve_group_names, (std::vector<std::string>{"Day", "Night"}));
  EXPECT_EQ(app.rec709_flags.size(), 2u);
  EXPECT_EQ(app.thumb_textures.size(), 2u);
  EXPECT_TRUE(app.prepared_hash_pairs.empty());
  // Matches and prepared hashes belong to the old timeline, so they are dropped and the comparison
  // is marked for recompute.
  EXPECT_TRUE(app.auto_matches.empty());
  EXPECT_TRUE(app.compare_dirty);
  EXPECT_TRUE(app.slot_views.contains(5));

  // Index 2 is past the two slots, so the call returns with nothing changed.
  activate_timeline_slot(app, 2);  // past the slots: nothing
  EXPECT_EQ(app.current_name, "A");
}

TEST(ActivateSlot, AWorkingTimelineWithoutEdlIsNotStored) {
  HeldWorkers workers;
  App app;
  app.timeline_slots = {test::slot_named(0, "A", 2)};
  // With no EDL in the working timeline there is nothing to store, so the slot list ends up empty.
  activate_timeline_slot(app, 0);
  EXPECT_TRUE(app.timeline_slots.empty());
  EXPECT_EQ(app.current_name, "A");
  ASSERT_TRUE(app.current_slot_id);
  EXPECT_NE(*app.current_slot_id, 0u);  // the slot got its id first
}

TEST(OfferStills, OnlyForATimelineWithoutPicturesAndOncePerName) {
  App app;
  app.hash_pairs = {std::nullopt};
  app.thumb_pngs = {SharedBytes{}};
  // A timeline whose one shot has neither hash nor thumbnail counts as without pictures.
  offer_stills_grab(app, "Cut");
  EXPECT_TRUE(app.no_stills_dialog_open);
  EXPECT_EQ(app.no_stills_timeline, "Cut");

  App answered;
  // Once the offer has been answered for "Cut", it is not shown again for that name, but any other
  // name still gets it.
  answered.no_stills_prompted_for = "Cut";
  offer_stills_grab(answered, "Cut");
  EXPECT_FALSE(answered.no_stills_dialog_open);
  offer_stills_grab(answered, "Other");
  EXPECT_TRUE(answered.no_stills_dialog_open);

  App pictured;
  // One shot with pixels is enough to suppress the offer.
  pictured.thumb_pixels = {SharedBytes{}, SharedBytes(Bytes{1})};
  offer_stills_grab(pictured, "Cut");
  EXPECT_FALSE(pictured.no_stills_dialog_open);
}

TEST(GradeTransfer, RefusalsBeforeResolve) {
  struct Case {
    const char* name;
    std::function<void(App&)> setup;
    std::string status;
  };
  // Each case removes one precondition from a paired app of three and three shots, and expects the
  // message for that check.
  const Case cases[] = {
      {"no Primary", [](App& a) { a.primary_name.reset(); }, "Primary timeline not set"},
      {"no working name", [](App& a) { a.current_name.reset(); }, "Current timeline not set"},
      {"no working EDL", [](App& a) { a.current_edl.reset(); }, "Current EDL not loaded"},
      {"no Primary EDL", [](App& a) { a.primary_edl.reset(); }, "Primary EDL not loaded"},
      {"not clustered: no matches", [](App& a) { a.primary_set_ids.clear(); }, "No perceptual matches computed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app = test::paired_app(3, 3);
    c.setup(app);
    transfer_grades(app);
    EXPECT_EQ(app.status, c.status);
  }
  App app = test::paired_app(3, 3);
  app.primary_name.reset();
  // The preparation step makes the same first two checks, in the same order.
  prepare_grade_transfer(app);
  EXPECT_EQ(app.status, "Primary timeline not set");
  app = test::paired_app(3, 3);
  app.current_name.reset();
  prepare_grade_transfer(app);
  EXPECT_EQ(app.status, "Current timeline not set");
}

}  // namespace
}  // namespace corvane
