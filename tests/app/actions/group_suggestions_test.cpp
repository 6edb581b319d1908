// Colour-group suggestions for perceptual sets: the Primary's group lists, the medoids, the
// limit, the ordering and the cache.
#include "app/actions/resolve/group_suggestions.h"

#include <gtest/gtest.h>

#include "../model/model_fixtures.h"

namespace corvane {
namespace {

// Hashes of `bytes` zero bytes each with the first `b` double-gradient and `a` gradient bits set.
HashPair pair_with(int b, int a, std::size_t bytes_b = 18, std::size_t bytes_a = 32) {
  HashPair pair{std::vector<std::uint8_t>(bytes_a, 0), std::vector<std::uint8_t>(bytes_b, 0)};
  for (int i = 0; i < b; ++i) pair.double_gradient_hash[static_cast<std::size_t>(i / 8)] |= 1 << (i % 8);
  for (int i = 0; i < a; ++i) pair.gradient_hash[static_cast<std::size_t>(i / 8)] |= 1 << (i % 8);
  return pair;
}

ColorGroupMembers group(const std::string& name, std::vector<std::uint64_t> members) {
  return ColorGroupMembers{name, std::move(members), 0};
}

TEST(Medoid, SmallestSumFirstOfEquals) {
  EXPECT_FALSE(medoid_hash_pair({}));
  const HashPair a = pair_with(0, 0);
  const HashPair b = pair_with(4, 0);
  const HashPair c = pair_with(8, 0);
  const HashPair* one[] = {&b};
  EXPECT_EQ(medoid_hash_pair(one), b);
  // Sums: a 0.7 x (4 + 8), b 0.7 x (4 + 4), c 0.7 x (8 + 4): the middle one.
  const HashPair* three[] = {&a, &b, &c};
  EXPECT_EQ(medoid_hash_pair(three), b);
  // Two pairs: equal sums, the first wins.
  const HashPair* two[] = {&c, &a};
  EXPECT_EQ(medoid_hash_pair(two), c);
  // A repeated contribution counts each time.
  const HashPair* weighted[] = {&a, &c, &c};
  EXPECT_EQ(medoid_hash_pair(weighted), c);
}

class Suggestions : public ::testing::Test {
 protected:
  // Working timeline of `n` shots hashed like `set_pair`, no groups yet.
  void working(std::size_t n, const HashPair& set_pair) {
    app_.current_edl = test::edl_with_events(n);
    app_.shot_count = n;
    app_.current_slot_id = 1;
    app_.current_name = "Work";
    app_.hash_pairs.assign(n, set_pair);
  }
  // A slot holding one group per given distance-defining pair, named g0, g1, ...
  void slot_groups(const std::vector<HashPair>& pairs) {
    TimelineSlot slot = test::slot_named(9, "Other", pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      slot.hash_pairs.push_back(pairs[i]);
      slot.color_groups.push_back(group("g" + std::to_string(i), {i}));
      app_.color_groups_all.push_back(group("g" + std::to_string(i), {}));
    }
    app_.timeline_slots.push_back(std::move(slot));
  }
  std::vector<std::vector<std::uint64_t>> match(const std::vector<std::vector<std::uint64_t>>& sets) {
    app_.sets_revision += 1;
    return match_groups_to_sets(app_, sets);
  }
  App app_;
};

TEST_F(Suggestions, NearestThreeInOverviewOrderOnTies) {
  working(2, pair_with(0, 0));
  // Weighted distances 128 x 0.7 x bits / 144: 10, 5, 5, 20, 1 in the overview's order.
  // (With equal gradient hashes only the double-gradient bits count.)
  slot_groups({pair_with(16, 0), pair_with(8, 0), pair_with(8, 0), pair_with(32, 0), pair_with(2, 0)});
  EXPECT_EQ(match({{0, 1}, {}}), (std::vector<std::vector<std::uint64_t>>{{4, 1, 2}, {}}));
}

TEST_F(Suggestions, TheLimitOnTheWeightedAndTheLargerDistance) {
  // Five-byte hashes: 16 of 40 bits give 0.4 in both, 51.2 at both tests, the default limit.
  working(1, pair_with(0, 0, 5, 5));
  slot_groups({pair_with(16, 16, 5, 5), pair_with(17, 16, 5, 5), pair_with(0, 17, 5, 5), pair_with(0, 0, 5, 5)});
  const float limit = 50.0f / 100.0f * 128.0f * 0.8f;
  ASSERT_EQ(128.0f * (0.7f * 0.4f + 0.3f * 0.4f), limit);
  // Group 2: weighted 128 x 0.3 x 17/40 = 16.3, but the gradient alone gives 54.4.
  EXPECT_EQ(match({{0}}), (std::vector<std::vector<std::uint64_t>>{{3, 0}}));
  // Threshold 0: only an identical medoid.
  app_.cluster_threshold = 0;
  EXPECT_EQ(match({{0}}), (std::vector<std::vector<std::uint64_t>>{{3}}));
}

TEST_F(Suggestions, AGroupHoldingTheWholeSetIsNotSuggested) {
  working(3, pair_with(0, 0));
  app_.color_groups = {group("all", {2, 0, 1}), group("some", {0})};
  EXPECT_EQ(match({{0, 1}}), (std::vector<std::vector<std::uint64_t>>{{1}}));
  // A later group of one name replaces the earlier one in the containment test (the overview
  // of the working list alone keeps both).
  app_.color_groups.push_back(group("all", {0}));
  EXPECT_EQ(match({{0, 1}}), (std::vector<std::vector<std::uint64_t>>{{0, 1, 2}}));
}

TEST_F(Suggestions, NothingToSuggest) {
  working(2, pair_with(0, 0));
  EXPECT_EQ(match({{0}, {1}}), (std::vector<std::vector<std::uint64_t>>{{}, {}}));  // no groups
  app_.color_groups = {group("g", {1})};
  app_.hash_pairs[0].reset();
  EXPECT_EQ(match({{0}}), (std::vector<std::vector<std::uint64_t>>{{}}));  // the set has no hash
  app_.allow_group_suggestions = false;
  EXPECT_EQ(match({{1}, {0}}), (std::vector<std::vector<std::uint64_t>>{{}, {}}));
  EXPECT_FALSE(app_.group_match_suggestions);
}

TEST_F(Suggestions, CachedUntilTheRevisionTheSetCountOrTheOptionChanges) {
  working(2, pair_with(0, 0));
  app_.color_groups = {group("g", {1})};
  const auto first = match({{0}});
  ASSERT_EQ(first, (std::vector<std::vector<std::uint64_t>>{{0}}));
  // Groups changed without a new revision: the cached lists come back.
  app_.color_groups.clear();
  EXPECT_EQ(match_groups_to_sets(app_, {{0}}), first);
  EXPECT_EQ(app_.group_match_key, 1u);
  EXPECT_EQ(match_groups_to_sets(app_, {{0}, {1}}), (std::vector<std::vector<std::uint64_t>>{{}, {}}));
  app_.color_groups = {group("g", {1})};
  app_.allow_group_suggestions = false;
  EXPECT_EQ(match_groups_to_sets(app_, {{0}, {1}}), (std::vector<std::vector<std::uint64_t>>{{}, {}}));
  app_.allow_group_suggestions = true;
  EXPECT_EQ(match_groups_to_sets(app_, {{0}, {1}}), (std::vector<std::vector<std::uint64_t>>{{0}, {}}));
}

TEST(PrimaryGroups, WhichTimelineHoldsThePrimarysGroups) {
  App app;
  app.current_slot_id = 1;
  app.current_name = "Work";
  app.color_groups = {group("work", {})};
  TimelineSlot a = test::slot_named(2, "A", 1);
  a.color_groups = {group("a", {})};
  TimelineSlot b = test::slot_named(3, "A", 1);  // a second slot of the same name
  b.color_groups = {group("b", {})};
  app.timeline_slots = {a, b};
  const auto first_name = [&]() -> std::string {
    const std::optional<GroupLists> lists = primary_color_groups(app);
    return lists ? lists->groups->front().name : "none";
  };
  EXPECT_EQ(first_name(), "none");
  app.primary_slot_id = 3;
  EXPECT_EQ(first_name(), "b");
  app.primary_slot_id = 1;
  EXPECT_EQ(first_name(), "work");
  app.primary_slot_id = 8;  // no such slot, no name: none
  EXPECT_EQ(first_name(), "none");
  app.primary_name = "A";  // the id finds nothing, the name the first slot
  EXPECT_EQ(first_name(), "a");
  app.primary_slot_id.reset();
  EXPECT_EQ(first_name(), "a");
  app.primary_name = "Work";
  EXPECT_EQ(first_name(), "work");
  app.current_slot_id.reset();  // by name, without a working slot id
  EXPECT_EQ(first_name(), "work");
  app.primary_name = "Gone";
  EXPECT_EQ(first_name(), "none");
}

TEST(GroupShots, EveryTimelineAndEveryContribution) {
  App app;
  app.hash_pairs = {pair_with(1, 0), std::nullopt, pair_with(2, 0)};
  app.color_groups = {group("G", {}), group("G", {0, 1, 2, 9})};  // the first one has no members
  app.color_groups_all = {group("G", {2})};
  app.primary_name = "P";
  TimelineSlot primary = test::slot_named(5, "P", 1);
  primary.hash_pairs = {pair_with(3, 0)};
  primary.color_groups = {group("G", {0}), group("g", {0})};
  primary.color_groups_all = {group("G", {0})};
  app.primary_hash_pairs = {pair_with(4, 0)};
  app.timeline_slots = {primary};
  std::vector<int> bits;
  for (const HashPair* pair : group_shots_by_name(app, "G")) {
    int n = 0;
    for (std::uint8_t byte : pair->double_gradient_hash) n += __builtin_popcount(byte);
    bits.push_back(n);
  }
  // Working (two lists), the Primary's first list with the Primary hashes, then the slot's two.
  EXPECT_EQ(bits, (std::vector<int>{1, 2, 2, 4, 3, 3}));
  EXPECT_TRUE(group_shots_by_name(app, " G").empty());
}

}  // namespace
}  // namespace corvane
