// Shot links and the comparison, without Resolve: the link table and its statuses, undo,
// the unlink filter, the link restore, the matching pass, the candidate lists, the compare
// preparation's worker and its life cycle.
#include "app/actions/compare.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "app/actions/hooks.h"
#include "app/actions/image/image.h"
#include "app/actions/link_filter.h"
#include "app/sets.h"
#include "compare_fixtures.h"
#include "similarity/hash.h"

namespace corvane {
namespace {

using test::bits;
using test::HeldWorkers;
using test::paired_app;
using Links = std::vector<ShotLink>;
using Matches = OptionalIndexList;

constexpr float kInf = std::numeric_limits<float>::infinity();

// Copies the stored link table of the slot pair {1, 2}, the pair whose table these tests read.
// at() throws if that pair has no table yet, so call it only after an action has written one.
Links table_of(const App& app) { return app.link_tables.at({1, 2}); }

// ---- Shot links ----

TEST(ShotLinks, ActionsOnAPairKeepOneTableWithAlternatesAndUndo) {
  // Tasks started during the test wait in workers.tasks, and only run_all, drop_all or refuse
  // decide their fate. That is how these tests watch whether an action starts a worker.
  HeldWorkers workers;
  // Four working (Secondary) shots against six Primary shots. Indices are 0-based, but status
  // texts count from 1, so index 0 with Primary index 4 reads "Secondary #1 ➡ Primary #5".
  App app = paired_app(4, 6);
  // Each step applies one action to the same App, so expectations are cumulative. The expected
  // status, whole table and undo depth are those after every earlier step.
  struct Step {
    const char* name;
    std::function<void(App&)> action;
    std::string status;
    Links table;
    std::size_t undo_entries;
  };
  // Rows are {chosen Primary, options in order, no-link mark}. A second link on a row keeps the
  // old Primary as an option: {4} then 1 gives {1, {4, 1}}. Taking a Primary held by another row
  // leaves that row its remaining option (row 0 falls back to 4). Repeating an identical link sets
  // the status but adds no undo entry (5 stays 5). Clearing a row that only has a mark adds no
  // entry (7 stays 7). A step that runs two actions adds two entries (8 to 10).
  const Step steps[] = {
      {"link", [](App& a) { link_secondary_to_primary(a, 0, 4); }, "Linked Secondary #1 \u27A1 Primary #5",
       {{4, {4}, false}, {}, {}, {}}, 1},
      {"second Primary is an alternate", [](App& a) { link_secondary_to_primary(a, 0, 1); },
       "Linked Secondary #1 \u27A1 Primary #2 (+1 alternate)", {{1, {4, 1}, false}, {}, {}, {}}, 2},
      {"moved from the holder, which falls back to its other option",
       [](App& a) { link_secondary_to_primary(a, 2, 1); },
       "Linked Secondary #3 \u27A1 Primary #2 (moved from Secondary #1)", {{4, {4}, false}, {}, {1, {1}, false}, {}},
       3},
      {"two alternates", [](App& a) { link_secondary_to_primary(a, 0, 3), link_secondary_to_primary(a, 0, 5); },
       "Linked Secondary #1 \u27A1 Primary #6 (+2 alternate)", {{5, {4, 3, 5}, false}, {}, {1, {1}, false}, {}}, 5},
      {"the same link again: status, no entry", [](App& a) { link_secondary_to_primary(a, 2, 1); },
       "Linked Secondary #3 \u27A1 Primary #2", {{5, {4, 3, 5}, false}, {}, {1, {1}, false}, {}}, 5},
      {"clear keeps the options and does not promote one", [](App& a) { clear_link(a, 2); },
       "Cleared link for Secondary #3", {{5, {4, 3, 5}, false}, {}, {std::nullopt, {1}, false}, {}}, 6},
      {"mark", [](App& a) { mark_no_link(a, 3); }, "Marked Secondary #4 as no link",
       {{5, {4, 3, 5}, false}, {}, {std::nullopt, {1}, false}, {std::nullopt, {}, true}}, 7},
      {"clear of a link keeps the mark", [](App& a) { clear_link(a, 3); }, "Cleared link for Secondary #4",
       {{5, {4, 3, 5}, false}, {}, {std::nullopt, {1}, false}, {std::nullopt, {}, true}}, 7},
      {"clear the mark", [](App& a) { clear_no_link(a, 3); }, "Cleared no link for Secondary #4",
       {{5, {4, 3, 5}, false}, {}, {std::nullopt, {1}, false}, {}}, 8},
      {"linking clears a mark", [](App& a) { mark_no_link(a, 1), link_secondary_to_primary(a, 1, 0); },
       "Linked Secondary #2 \u27A1 Primary #1", {{5, {4, 3, 5}, false}, {0, {0}, false}, {std::nullopt, {1}, false}, {}},
       10},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.action(app);
    EXPECT_EQ(app.status, step.status);
    EXPECT_EQ(table_of(app), step.table);
    EXPECT_EQ(app.undo_stack.size(), step.undo_entries);
    EXPECT_TRUE(app.redo_stack.empty());
    // The working list holds each row's chosen Primary. It must equal both the manual links and
    // the copy saved under the Primary's name "P" after every step.
    Matches manual;
    for (const ShotLink& link : step.table) manual.push_back(link.primary);
    EXPECT_EQ(app.manual_links, manual);
    EXPECT_EQ(app.saved_links_by_name.at("P"), manual);
    // Only row 0 is checked, because its manual link fixes its automatic match whatever the hashes
    // say.
    EXPECT_EQ(app.auto_matches[0], manual[0]);  // the matches follow every change
  }

  // Undo and redo of the last change through the model, with the actions' hooks.
  const Links after = table_of(app);
  // The last change linked Secondary #2 after marking it. Undo restores the marked row, clears its
  // manual link and sets its mark again, and a group sync is either running or queued.
  undo(app, action_hooks());
  EXPECT_EQ(app.status, "Undo link change");
  EXPECT_EQ(table_of(app)[1], (ShotLink{std::nullopt, {}, true}));
  EXPECT_FALSE(app.manual_links[1]);
  EXPECT_TRUE(app.no_link_marks[1]);
  EXPECT_TRUE(app.group_sync_rx || app.group_sync_pending);
  // Redo reapplies the same change, so the whole table equals the snapshot taken before undo.
  redo(app, action_hooks());
  EXPECT_EQ(table_of(app), after);
  EXPECT_EQ(app.manual_links[1], 0u);
}

// With no Primary slot there is no pair to key a table. Links go straight into the working lists
// and the named copy, with no undo entries. Statuses carry no alternate count. A second Secondary
// linked to the same Primary does not take it from the first, so both rows hold 1.
TEST(ShotLinks, WithoutAPairTheWorkingListsAreTheStore) {
  HeldWorkers workers;
  App app = paired_app(4, 6);
  app.primary_slot_id.reset();
  link_secondary_to_primary(app, 0, 4);
  link_secondary_to_primary(app, 0, 1);
  EXPECT_EQ(app.status, "Linked Secondary #1 \u27A1 Primary #2");
  link_secondary_to_primary(app, 2, 1);
  EXPECT_EQ(app.status, "Linked Secondary #3 \u27A1 Primary #2");
  mark_no_link(app, 3);
  EXPECT_EQ(app.manual_links, (Matches{1, std::nullopt, 1, std::nullopt}));
  EXPECT_EQ(app.no_link_marks, (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(app.saved_links_by_name.at("P"), (Matches{1, std::nullopt, 1, std::nullopt}));
  EXPECT_TRUE(app.link_tables.empty());
  EXPECT_TRUE(app.undo_stack.empty());
}

// Index 4 or 9 is past the four shots: no action changes the status or writes a table. An App with
// no working shots, and a default App, ignore linking and unlinking alike and start no worker.
TEST(ShotLinks, NothingHappensWithoutShotsOrOutOfRange) {
  HeldWorkers workers;
  App app = paired_app(4, 6);
  app.status = "before";
  link_secondary_to_primary(app, 4, 0);
  clear_link(app, 9);
  mark_no_link(app, 4);
  clear_no_link(app, 4);
  EXPECT_EQ(app.status, "before");
  EXPECT_TRUE(app.link_tables.empty());
  App empty = paired_app(0, 6);
  empty.status = "before";
  link_secondary_to_primary(empty, 0, 0);
  unlink_shots_in_view(empty);
  App none;
  none.status = "before";
  link_secondary_to_primary(none, 0, 0);
  EXPECT_EQ(empty.status, "before");
  EXPECT_EQ(none.status, "before");
  EXPECT_TRUE(workers.tasks.empty());
}

// Lists whose length differs from the shot count (2 links, 5 marks for 4 shots) are thrown away
// and rebuilt empty at length 4 before the link lands.
TEST(ShotLinks, ListsOfAnotherLengthAreDiscardedByTheFirstAction) {
  HeldWorkers workers;
  App app = paired_app(4, 6);
  app.primary_slot_id.reset();
  app.manual_links = {3, 3};
  app.no_link_marks = {true, true, true, true, true};
  link_secondary_to_primary(app, 1, 0);
  EXPECT_EQ(app.manual_links, (Matches{std::nullopt, 0, std::nullopt, std::nullopt}));
  EXPECT_EQ(app.no_link_marks, std::vector<bool>(4, false));
}

// The view filter decides which shots bulk unlinking may touch, from manual links, marks,
// automatic matches and group membership.
TEST(ShotLinks, TheUnlinkFilter) {
  App app = paired_app(5, 6);
  // 0 linked, 1 unlinked, 2 marked, 3 only matched, 4 in a group.
  app.manual_links = {0, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  app.no_link_marks = {false, false, true, false, false};
  app.auto_matches = {0, std::nullopt, std::nullopt, 2, std::nullopt};
  // Members out of order, as a job file may hold them.
  const std::vector<bool> overview = grouped_shots({{"Day", {4, 1}, 2}}, 5);
  app.protect_grouped_shots = false;
  const std::vector<bool> no_groups;
  struct Case {
    const char* filter;
    std::array<bool, 3> flags;
    std::vector<bool> in_view;
  };
  // Expected results, shot by shot. Unfiltered hides only the marked shot 2. The first flag drops
  // the linked shot 0. The second keeps only shot 0. Both together keep shot 0 and the
  // auto-matched shot 3. The third flag alone shows nothing.
  const Case cases[] = {
      {"All", {false, false, false}, {true, true, false, true, true}},
      {"Unlocked only", {true, false, false}, {false, true, false, true, true}},
      {"Locked only", {false, true, false}, {true, false, false, false, false}},
      {"Manual link Only", {true, true, false}, {true, false, false, true, false}},
      {"No link only", {false, false, true}, {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    app.compare_filter_flags = c.flags;
    for (std::uint64_t i = 0; i < 5; ++i) EXPECT_EQ(shot_in_view_filter(app, overview, i), c.in_view[i]) << i;
  }
  app.compare_filter_flags = {false, false, false};
  // With protection on, shots 4 and 1 leave the view through the group flags. With an empty flag
  // list, shot 4 stays in view because it counts as ungrouped.
  app.protect_grouped_shots = true;
  EXPECT_FALSE(shot_in_view_filter(app, overview, 4));
  EXPECT_FALSE(shot_in_view_filter(app, overview, 1));
  EXPECT_TRUE(shot_in_view_filter(app, no_groups, 4));
  EXPECT_TRUE(shot_in_view_filter(app, overview, 9));  // past every list: unlinked and unmarked
}

TEST(ShotLinks, UnlinkInViewIsOneChangeAndSaysHowMany) {
  HeldWorkers workers;
  App app = paired_app(4, 6);
  link_secondary_to_primary(app, 0, 2);
  mark_no_link(app, 3);
  app.color_groups = {{"Day", {1}, 1}};
  const std::size_t entries = app.undo_stack.size();
  // Before: row 0 is linked to 2, row 3 is marked, and row 1 is in group Day. Rows 0 and 2 are in
  // view, so both get marked. Row 0 keeps 2 as an option, and both rows together make one undo
  // entry.
  unlink_shots_in_view(app);  // Secondary #2 is protected, #4 already marked
  EXPECT_EQ(app.status, "Unlinked 2 shots in view");
  EXPECT_EQ(table_of(app), (Links{{std::nullopt, {2}, true}, {}, {std::nullopt, {}, true}, {std::nullopt, {}, true}}));
  EXPECT_EQ(app.undo_stack.size(), entries + 1);
  EXPECT_EQ(app.auto_matches, (Matches(4, std::nullopt)));

  app.status = "before";
  // Every row is now marked or protected, so nothing is unlinked. The status and undo depth stay
  // unchanged.
  unlink_shots_in_view(app);  // nothing left in view
  EXPECT_EQ(app.status, "before");
  EXPECT_EQ(app.undo_stack.size(), entries + 1);
  app.protect_grouped_shots = false;
  // With protection off, row 1 is the only unmarked row in view, and the status uses the singular
  // "shot".
  unlink_shots_in_view(app);
  EXPECT_EQ(app.status, "Unlinked 1 shot in view");
  // Under the third flag alone no shot is in view, as the filter cases show. So even the unmarked
  // row 1 is left alone.
  app.compare_filter_flags = {false, false, true};
  app.no_link_marks[1] = false;
  app.status = "before";
  unlink_shots_in_view(app);
  EXPECT_EQ(app.status, "before");
}

TEST(ShotLinks, RestoreFindsTheTableElseTheNamedListElseNothing) {
  HeldWorkers workers;
  App app = paired_app(3, 6);
  app.saved_links_by_name["P"] = {5, std::nullopt};
  app.no_link_marks = {true, true, true};
  // The saved list of length 2 is padded with empty links to the 3 shots, then written back at
  // length 3. Marks are cleared, and matches are recomputed so shot 0 follows its link to 5.
  restore_saved_links(app);  // no table: the list under the Primary's name, marks cleared
  EXPECT_EQ(app.manual_links, (Matches{5, std::nullopt, std::nullopt}));
  EXPECT_EQ(app.no_link_marks, std::vector<bool>(3, false));
  EXPECT_EQ(app.saved_links_by_name.at("P"), (Matches{5, std::nullopt, std::nullopt}));
  EXPECT_EQ(app.auto_matches, (Matches{5, std::nullopt, std::nullopt}));  // recomputed

  // A stored table takes priority over the named list. Its two rows are padded to three, and its
  // mark on row 1 becomes the working mark.
  app.link_tables[{1, 2}] = {{4, {4}, false}, {std::nullopt, {}, true}};
  restore_saved_links(app);  // the table wins; shorter than the shots
  EXPECT_EQ(app.manual_links, (Matches{4, std::nullopt, std::nullopt}));
  EXPECT_EQ(app.no_link_marks, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(app.saved_links_by_name.at("P"), (Matches{4, std::nullopt, std::nullopt}));

  // Without a pair the working links are cleared, and the Primary's saved copy is kept.
  app.primary_slot_id.reset();
  restore_saved_links(app);
  EXPECT_EQ(app.manual_links, (Matches(3, std::nullopt)));
  EXPECT_EQ(app.no_link_marks, std::vector<bool>(3, false));
  EXPECT_EQ(app.saved_links_by_name.at("P"), (Matches{4, std::nullopt, std::nullopt}));

  // A pair with neither a table nor a saved list restores to all-empty links, discarding the
  // working {1, 1, 1}.
  app.primary_slot_id = 2;
  app.link_tables.clear();
  app.saved_links_by_name.clear();
  app.manual_links = {1, 1, 1};
  restore_saved_links(app);
  EXPECT_EQ(app.manual_links, (Matches(3, std::nullopt)));
}

TEST(ShotLinks, NormalizeAndRecord) {
  struct Case {
    ShotLink in;
    ShotLink out;
  };
  // Normalizing drops repeated options and keeps the first occurrence: {4, 2, 4} becomes {4, 2}. A
  // chosen Primary that is not among the options is replaced by the first option (7 with {2, 3}
  // becomes 2). With no options left it is cleared. A row with no choice keeps none.
  const Case cases[] = {
      {{4, {4, 2, 4}, false}, {4, {4, 2}, false}},
      {{7, {2, 3}, true}, {2, {2, 3}, true}},
      {{7, {}, false}, {std::nullopt, {}, false}},
      {{std::nullopt, {1, 1}, false}, {std::nullopt, {1}, false}},
  };
  for (const Case& c : cases) {
    ShotLink link = c.in;
    normalize_shot_link(link);
    EXPECT_EQ(link, c.out);
  }
  App app;
  // A pending redo entry shows whether recording cleared the redo stack.
  app.redo_stack.push_back(SetAssignment{});
  // Before equal to after records nothing and leaves the redo stack as it was.
  record_link_change(app, 1, 2, {{1, {1}, false}}, {{1, {1}, false}});
  EXPECT_TRUE(app.undo_stack.empty());
  EXPECT_EQ(app.redo_stack.size(), 1u);
  // The same options in another order count as a change. The change is pushed as a LinkChange
  // carrying the Primary slot 2, and redo is cleared.
  record_link_change(app, 1, 2, {{1, {1, 2}, false}}, {{1, {2, 1}, false}});  // option order counts
  ASSERT_EQ(app.undo_stack.size(), 1u);
  EXPECT_TRUE(app.redo_stack.empty());
  EXPECT_EQ(std::get<LinkChange>(app.undo_stack[0]).primary_slot_id, 2u);
  // With no table for the pair, the requested length gives that many empty rows. A longer stored
  // table is cut to the requested length (3 rows to 1).
  EXPECT_EQ(stored_links_for_pair(app, 1, 2, 2), (Links{{}, {}}));
  app.link_tables[{1, 2}] = {{3, {3}, false}, {}, {}};
  EXPECT_EQ(stored_links_for_pair(app, 1, 2, 1), (Links{{3, {3}, false}}));
}

// ---- The matching pass ----

TEST(Compare, AspectKeys) {
  struct Case {
    std::uint32_t w, h;
    std::optional<std::uint32_t> key;
  };
  // The key is height per thousand of width: 1080/1920 is 562.5, giving 563, and 4:3 gives 750. A
  // zero side gives no key. 100000x1 still gives 1, and 1x4294967295 is capped at the largest
  // 32-bit value.
  const Case cases[] = {{1920, 1080, 563}, {1080, 1920, 1778}, {3840, 2160, 563}, {0, 1080, std::nullopt},
                        {1080, 0, std::nullopt}, {100000, 1, 1}, {1, 4294967295u, 4294967295u}, {4, 3, 750}};
  for (const Case& c : cases) EXPECT_EQ(aspect_key(c.w, c.h), c.key) << c.w << "x" << c.h;
}

TEST(Compare, TheMatchingPass) {
  HeldWorkers workers;
  App app = paired_app(6, 3);
  // Primary 0 and 1 share one hash, and Primary 2 is far from both.
  app.primary_hash_pairs = {bits(0, 0), bits(0, 0), bits(256, 144)};
  app.hash_pairs = {bits(0, 0),      // two equal nearest: the lower index
                    bits(256, 144),  // every bit differs from 0 and 1, equal to 2
                    bits(8, 0),      // manual link past the Primary list
                    bits(0, 0),      // marked
                    std::nullopt,    // no hash
                    bits(16, 16)};
  app.manual_links = {std::nullopt, std::nullopt, 7, 1, std::nullopt, std::nullopt};
  app.no_link_marks = {false, false, false, true, false, false};
  start_compare(app);
  // Shot 0 ties Primary 0 and 1 and takes the lower index, 0. Shot 1 equals Primary 2. Shot 2's
  // manual link 7 stands although the list has only three entries. The marked shot 3 gets nothing
  // despite its link, and the hashless shot 4 gets nothing. Shot 5 falls to Primary 0.
  EXPECT_EQ(app.auto_matches, (Matches{0, 2, 7, std::nullopt, std::nullopt, 0}));
  EXPECT_EQ(app.match_distances[0], 0.0f);
  // Matches that come from a manual link, a mark or a missing hash have no hash distance, so they
  // read infinity.
  EXPECT_EQ(app.match_distances[2], kInf);
  EXPECT_EQ(app.match_distances[3], kInf);
  EXPECT_EQ(app.match_distances[4], kInf);
  EXPECT_EQ(app.match_distances[5], hash_pair_distance(*app.hash_pairs[5], bits(0, 0)));
  EXPECT_FALSE(app.compare_dirty);
  EXPECT_EQ(app.candidate_choice.size(), 6u);

  // Every bit different is distance 128, still within the cutoff of 128.
  app.primary_hash_pairs = {bits(0, 0)};
  // A one-event Primary timeline with its cluster ids keeps the Primary side complete for the
  // one-hash list, since the pass needs both timelines clustered.
  app.primary_edl = test::edl_with_events(1);
  app.primary_set_ids = {0};
  app.manual_links.assign(6, std::nullopt);
  app.no_link_marks.assign(6, false);
  start_compare(app);
  EXPECT_EQ(app.auto_matches[1], 0u);
  EXPECT_EQ(app.match_distances[1], 128.0f);
  // With the cutoff at 10, shots 1 and 5 are beyond every Primary hash and lose their matches.
  // Shots 2 and 3, no longer linked or marked, match Primary 0.
  app.match_cutoff = 10;
  start_compare(app);
  EXPECT_EQ(app.auto_matches, (Matches{0, std::nullopt, 0, 0, std::nullopt, std::nullopt}));
}

// Without cluster ids on the working side, or without a Primary EDL, the pass writes no matches
// and starts no worker.
TEST(Compare, NothingBeforeBothTimelinesAreClustered) {
  HeldWorkers workers;
  App app = paired_app(3, 3);
  app.set_ids.clear();
  start_compare(app);
  EXPECT_TRUE(app.auto_matches.empty());
  EXPECT_TRUE(workers.tasks.empty());
  app = paired_app(3, 3);
  app.primary_edl.reset();
  start_compare(app);
  EXPECT_TRUE(app.auto_matches.empty());
}

// ---- Candidates ----

// The first n candidates of a plain scan of the list, sorted stably by distance.
std::vector<Candidate> scanned_candidates(const HashPair& query, const HashPairList& primaries, std::size_t n,
                                          std::optional<float> cutoff) {
  // The reference the fast paths are checked against: every present entry within the inclusive
  // cutoff, in index order.
  std::vector<Candidate> all;
  for (std::size_t j = 0; j < primaries.size(); ++j) {
    if (!primaries[j]) continue;
    const float d = hash_pair_distance(query, *primaries[j]);
    if (!cutoff || d <= *cutoff) all.emplace_back(j, d);
  }
  // A stable sort keeps equal distances in index order. That is the tie rule expected of
  // nearest_primary_candidates.
  std::stable_sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) { return a.second < b.second; });
  if (all.size() > n) all.resize(n);
  return all;
}

// Many ties: every hash is one of a few patterns a few bits apart, some entries absent.
HashPairList tied_list(std::mt19937& rng, std::size_t n) {
  // About one entry in seven is absent. The rest take one of 4 × 3 patterns, so equal distances
  // are common.
  HashPairList list;
  for (std::size_t j = 0; j < n; ++j) {
    if (rng() % 7 == 0) {
      list.emplace_back();
      continue;
    }
    list.push_back(bits(int(rng() % 4), int(rng() % 3)));
  }
  return list;
}

TEST(Compare, BothCandidatePathsAgreeOnTies) {
  HeldWorkers workers;  // the matching pass would start a preparation
  // A fixed seed makes every round reproducible from the round number in a failure message.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const std::size_t length = rng() % 160;  // the kernels sort whole rows by distance rank
    App app = paired_app(1, length);
    app.primary_hash_pairs = tied_list(rng, length);
    app.hash_pairs = {bits(int(rng() % 3), int(rng() % 3))};
    // Before a matching pass the memo keeps its own packed table of the list; after it the
    // App's packed table answers.
    std::map<std::pair<bool, std::size_t>, std::vector<Candidate>> scanned;
    // The first pass asks before any matching pass, when no packed table exists. The second asks
    // after start_compare, when the App's packed table answers. That table exists only for a
    // non-empty list.
    for (const bool packed : {false, true}) {
      if (packed) start_compare(app);
      ASSERT_EQ(packed_primary_table(app, app.primary_hash_pairs) != nullptr, packed && length > 0);
      for (const std::optional<float> cutoff : {std::optional<float>{}, std::optional<float>{1.0f}}) {
        // Asking for length + 3 gives every candidate within the cutoff. It must be ordered by
        // distance, then by index.
        const std::vector<Candidate> all = nearest_primary_candidates(app, 0, length + 3, cutoff);
        EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
          return a.second < b.second || (a.second == b.second && a.first < b.first);
        }));
        for (const std::size_t n : {std::size_t{1}, std::size_t{8}, length, length + 3}) {
          const std::vector<Candidate> some = nearest_primary_candidates(app, 0, n, cutoff);
          // For each n, the result must match the reference scan and a repeated call. It must also
          // equal the first n of the full list, and be the same with and without the packed table.
          ASSERT_EQ(some, scanned_candidates(*app.hash_pairs[0], app.primary_hash_pairs, n, cutoff)) << "round " << round;
          ASSERT_EQ(nearest_primary_candidates(app, 0, n, cutoff), some);  // remembered alike
          const std::vector<Candidate> head(all.begin(), all.begin() + std::min(n, all.size()));
          ASSERT_EQ(some, head) << "round " << round << " n " << n;
          const auto key = std::pair{cutoff.has_value(), n};
          if (!packed) scanned[key] = some;
          ASSERT_EQ(some, scanned[key]) << "round " << round << " n " << n << " packed";
        }
      }
    }
  }
}

TEST(Compare, CandidateListsFromBothSides) {
  App app = paired_app(4, 5);
  app.primary_hash_pairs = {bits(8, 0), bits(0, 0), std::nullopt, bits(0, 0), bits(64, 64)};
  app.hash_pairs = {bits(0, 0), std::nullopt, bits(64, 64), bits(1, 0)};
  // Primary 2 has no hash, so only four candidates exist. Primaries 1 and 3 tie at 0 in index
  // order, and Primary 0 comes next.
  const std::vector<Candidate> eight = nearest_primary_candidates(app, 0, 8, 128.0f);
  ASSERT_EQ(eight.size(), 4u);
  EXPECT_EQ(eight[0], (Candidate{1, 0.0f}));
  EXPECT_EQ(eight[1], (Candidate{3, 0.0f}));
  EXPECT_EQ(eight[2].first, 0u);
  EXPECT_TRUE(nearest_primary_candidates(app, 1, 8, std::nullopt).empty());  // no hash
  EXPECT_TRUE(nearest_primary_candidates(app, 0, 0, std::nullopt).empty());
  // A cutoff of 1 keeps only the two zero-distance Primaries.
  EXPECT_EQ(nearest_primary_candidates(app, 0, 2, 1.0f), (std::vector<Candidate>{{1, 0.0f}, {3, 0.0f}}));

  // From Primary shot #2 (index 1): the Secondary shots by distance; the prepared hash first.
  app.prepared_hash_pairs = {std::nullopt, std::nullopt, std::nullopt, bits(0, 0)};
  candidates_within_threshold(app, 1);
  ASSERT_TRUE(app.link_shots_state);
  EXPECT_TRUE(app.link_shots_state->from_primary);
  EXPECT_EQ(app.link_shots_state->primary_index, 1u);
  EXPECT_FALSE(app.link_shots_state->secondary_index);
  ASSERT_EQ(app.link_shots_state->candidates.size(), 3u);
  EXPECT_EQ(app.link_shots_state->candidates[0], (Candidate{0, 0.0f}));
  EXPECT_EQ(app.link_shots_state->candidates[1], (Candidate{3, 0.0f}));
  EXPECT_EQ(app.link_shots_state->candidates[2].first, 2u);
  // At cutoff 1 the far shot 2 drops, leaving the two at 0.
  app.match_cutoff = 1;
  candidates_within_threshold(app, 1);
  EXPECT_EQ(app.link_shots_state->candidates.size(), 2u);
  // Primary 2 has no hash: the state is still set for it, with an empty list.
  candidates_within_threshold(app, 2);  // no hash: the dialog opens with no candidates
  ASSERT_TRUE(app.link_shots_state);
  EXPECT_TRUE(app.link_shots_state->candidates.empty());
  EXPECT_EQ(app.link_shots_state->primary_index, 2u);
}

TEST(Compare, HashesOfDifferentLengthsCompareOverTheCommonPart) {
  // The shorter hash equals the longer one's leading bytes. Only the common prefix is compared, so
  // the distance is 0, and an empty hash is at 0 from anything.
  const HashPair shorter{{0xFF}, {0x0F}};
  const HashPair longer{{0xFF, 0x00, 0xFF}, {0x0F, 0xFF}};
  EXPECT_EQ(hash_pair_distance(shorter, longer), 0.0f);
  const HashPair empty{{}, {}};
  EXPECT_EQ(hash_pair_distance(empty, longer), 0.0f);
  // shot_distance reads the list entry at the given index. Index 1 gives candidate {1, 0}, and
  // index 0 of an empty list gives nothing.
  EXPECT_EQ(shot_distance(longer, {std::nullopt, shorter}, 1, std::nullopt), (Candidate{1, 0.0f}));
  EXPECT_FALSE(shot_distance(longer, {}, 0, std::nullopt));
}

// ---- The compare preparation ----

RgbImage picture(unsigned seed, std::uint32_t w, std::uint32_t h) { return test::still_picture(seed, w, h); }

SharedBytes png_of(const RgbImage& image) { return SharedBytes(encode_png_rgb(image)); }

// Raw thumbnails are bottom row first.
SharedBytes raw_of(const RgbImage& image) {
  // The worker turns raw rows top-down again, so flipping here makes its result equal to the
  // original picture.
  return SharedBytes(flip_rgb_rows(image.pixels, image.width, image.height));
}

TEST(ComparePreparation, TheWorkerHashesBothTimelines) {
  ComparePrepJob job;
  auto [tx, rx] = make_channel<ComparePrepResult>();
  job.sender = std::move(tx);
  const RgbImage a = picture(1, 64, 36);
  const RgbImage b = picture(2, 64, 36);
  job.inputs.thumb_size = {64, 36};
  job.inputs.shot_count = 3;
  // Shot 0 has a raw buffer of the full 64 × 36 × 3 bytes. Shot 1's raw buffer has only 10 bytes,
  // so its PNG is used instead. Shot 2 has neither.
  job.inputs.thumb_pixels = {raw_of(a), SharedBytes(Bytes(10, 0)), SharedBytes{}};
  job.inputs.thumb_pngs = {SharedBytes{}, png_of(b), SharedBytes{}};
  const RgbImage wide = picture(3, 64, 48);  // 4:3 against a 16:9 working timeline
  job.inputs.primary_count = 2;
  job.inputs.primary_thumb_pngs = {png_of(wide), SharedBytes(Bytes{1, 2, 3})};
  job.inputs.primary_thumb_size = {64, 48};
  // 0.5625 is 36/64, the working timeline's ratio. The 64x48 Primary picture is cropped to it
  // before hashing.
  job.aspect_ratio = 0.5625f;
  job.aspect_key = 563;
  compare_prepare_worker(std::move(job));
  TryRecv<ComparePrepResult> got = rx.try_recv();
  ASSERT_EQ(got.status, RecvStatus::Value);
  const ComparePrepResult& result = *got.value;
  ASSERT_EQ(result.working_hashes.size(), 3u);
  EXPECT_EQ(result.working_hashes[0], perceptual_hash_pair(a));  // raw, turned top-down
  EXPECT_EQ(result.working_hashes[1], perceptual_hash_pair(b));  // the raw is too short: the PNG
  EXPECT_FALSE(result.working_hashes[2]);
  ASSERT_TRUE(result.primary_hashes);
  ASSERT_EQ(result.primary_hashes->size(), 2u);
  EXPECT_EQ((*result.primary_hashes)[0], perceptual_hash_pair(crop_rgb(wide, aspect_crop_rect(64, 48, 0.5625f))));
  // Three bytes do not decode as a picture, so that Primary entry stays empty rather than failing
  // the job.
  EXPECT_FALSE((*result.primary_hashes)[1]);  // a corrupt picture has no hash
  EXPECT_EQ(result.aspect_key, 563u);
}

// A letterboxed 16:9 picture loses its bands to the trim, which leaves it wider than 16:9: on
// either side it is then cropped alike, so the same picture in both timelines is at d = 0.
TEST(ComparePreparation, OnePictureGivesOneHashInBothTimelines) {
  RgbImage boxed = picture(4, 64, 36);
  // Rows 0 to 5 and 30 to 35 (12 of 36) become uniform bands. The trim leaves 64 × 24, wider than
  // 16:9.
  for (std::uint32_t y : {0u, 1u, 2u, 3u, 4u, 5u, 30u, 31u, 32u, 33u, 34u, 35u})
    std::fill_n(boxed.pixels.begin() + y * 64 * 3, 64 * 3, std::uint8_t{4});
  ASSERT_NE(border_trim_rect(boxed), (PixelRect{0, 0, 64, 36}));
  ComparePrepJob job;
  auto [tx, rx] = make_channel<ComparePrepResult>();
  job.sender = std::move(tx);
  job.inputs.shot_count = 1;
  job.inputs.thumb_pngs = {png_of(boxed)};
  job.inputs.primary_count = 1;
  job.inputs.primary_thumb_pngs = {png_of(boxed)};
  job.aspect_ratio = 0.5625f;
  job.aspect_key = 563;
  compare_prepare_worker(std::move(job));
  TryRecv<ComparePrepResult> got = rx.try_recv();
  ASSERT_EQ(got.status, RecvStatus::Value);
  ASSERT_TRUE(got.value->primary_hashes);
  ASSERT_TRUE(got.value->working_hashes[0]);
  EXPECT_EQ(got.value->working_hashes[0], (*got.value->primary_hashes)[0]);
}

// A working timeline of 16:9 pictures against a Primary one, both clustered.
App pictured_pair() {
  // The pictures are crossed: shot 0 shows what Primary 1 shows, and shot 1 what Primary 0 shows.
  // Prepared hashes therefore match {1, 0}, while the equal base hashes match {0, 0}.
  App app = paired_app(2, 2);
  app.thumb_width = 64;
  app.thumb_height = 36;
  app.primary_thumb_width = 64;
  app.primary_thumb_height = 36;
  app.thumb_pngs = {png_of(picture(1, 64, 36)), png_of(picture(2, 64, 36))};
  app.thumb_pixels = {SharedBytes{}, SharedBytes{}};
  app.primary_thumb_pngs = {png_of(picture(2, 64, 36)), png_of(picture(1, 64, 36))};
  app.hash_pairs = {bits(0, 0), bits(0, 0)};  // stale base hashes: the prepared ones decide
  app.primary_hash_pairs = {bits(0, 0), bits(0, 0)};
  return app;
}

TEST(ComparePreparation, OneWorkerAtATimeAndItsResultInstalled) {
  HeldWorkers workers;
  test::RecordingWindow window;
  App app = pictured_pair();
  start_compare(app);
  EXPECT_TRUE(app.compare_prep_running);
  // Matching does not wait for the worker: the base hashes give {0, 0} at once.
  EXPECT_EQ(app.auto_matches, (Matches{0, 0}));  // at once, from the base hashes
  // A second call while the worker runs starts no second task.
  start_compare(app);
  ASSERT_EQ(workers.tasks.size(), 1u);
  workers.run_all();
  take_compare_prep_result(app, window);
  EXPECT_FALSE(app.compare_prep_running);
  EXPECT_FALSE(app.compare_prep_rx);
  EXPECT_EQ(app.prepared_hash_pairs.size(), 2u);
  // The Primary hashes are kept under the working aspect key, 563 for 64x36.
  EXPECT_EQ(app.primary_hashes_by_aspect.at(563).size(), 2u);
  EXPECT_EQ(app.auto_matches, (Matches{1, 0}));
  EXPECT_EQ(window.repaints, 1);
  start_compare(app);  // ready now: no further worker
  EXPECT_TRUE(workers.tasks.empty());
  EXPECT_FALSE(app.compare_prep_running);
}

TEST(ComparePreparation, AResultForChangedPicturesIsDroppedAndRunAgain) {
  // Either change, made while the worker runs, makes its result stale.
  const std::pair<const char*, std::function<void(App&)>> changes[] = {
      {"same bytes, a new picture: another grab", [](App& app) { app.thumb_pngs[1] = png_of(picture(2, 64, 36)); }},
      // Buffers cannot tell this one: absent pictures are absent in every install.
      {"an install of the very same buffers", [](App& app) { begin_timeline_generation(app); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    HeldWorkers workers;
    test::RecordingWindow window;
    App app = pictured_pair();
    start_compare(app);
    change(app);
    workers.run_all();
    take_compare_prep_result(app, window);
    // The stale result is not installed. No repaint follows, and a fresh worker is queued for the
    // current pictures.
    EXPECT_TRUE(app.prepared_hash_pairs.empty());
    EXPECT_TRUE(app.primary_hashes_by_aspect.empty());
    EXPECT_TRUE(app.compare_prep_running);  // the fresh run
    ASSERT_EQ(workers.tasks.size(), 1u);
    EXPECT_EQ(window.repaints, 0);
    // Switching the Primary slot before the fresh result arrives makes that result stale too.
    app.primary_slot_id = 3;  // and now another Primary
    workers.run_all();
    take_compare_prep_result(app, window);
    EXPECT_TRUE(app.prepared_hash_pairs.empty());
  }
}

// Prepared hashes of an earlier generation are neither used nor ready, even for the same
// pictures installed again.
TEST(ComparePreparation, PreparedHashesHoldOnlyInTheirGeneration) {
  HeldWorkers workers;
  test::RecordingWindow window;
  App app = pictured_pair();
  start_compare(app);
  workers.run_all();
  take_compare_prep_result(app, window);
  EXPECT_EQ(app.auto_matches, (Matches{1, 0}));  // from the prepared hashes

  begin_timeline_generation(app);
  // After a new generation, nothing prepared counts as ready, and the Primary list for the aspect
  // falls back to the base hashes themselves.
  EXPECT_TRUE(prepared_hashes_now(app).empty());
  EXPECT_EQ(&primary_hashes_for_aspect(app), &app.primary_hash_pairs);
  start_compare(app);
  EXPECT_TRUE(app.compare_prep_running);  // not ready
  EXPECT_EQ(app.auto_matches, (Matches{0, 0}));  // the base hashes meanwhile
}

TEST(ComparePreparation, AWorkerGoneOrNeverStartedLeavesNothingWaiting) {
  HeldWorkers workers;
  test::RecordingWindow window;
  App app = pictured_pair();
  start_compare(app);
  // drop_all discards the task unrun. Taking the result then sees the worker gone and clears the
  // running flag and the receiver, so nothing waits forever.
  workers.drop_all();
  take_compare_prep_result(app, window);
  EXPECT_FALSE(app.compare_prep_running);
  EXPECT_FALSE(app.compare_prep_rx);

  // When no worker can start, the pass still matches both shots from the base hashes.
  workers.refuse = true;
  start_compare(app);
  EXPECT_FALSE(app.compare_prep_running);
  EXPECT_FALSE(app.compare_prep_rx);
  EXPECT_EQ(app.auto_matches.size(), 2u);  // matched from what is there
}

TEST(ComparePreparation, WithoutAnAspectOnlyTheWorkingShotsAreHashed) {
  HeldWorkers workers;
  test::RecordingWindow window;
  App app = pictured_pair();
  // With a zero thumbnail size there is no aspect, so the Primary side is not hashed. With no raw
  // pixels, shots are hashed from their PNGs.
  app.thumb_width = 0;
  app.thumb_height = 0;
  app.thumb_pixels.clear();
  start_compare(app);
  workers.run_all();
  take_compare_prep_result(app, window);
  EXPECT_EQ(app.prepared_hash_pairs.size(), 2u);
  EXPECT_TRUE(app.primary_hashes_by_aspect.empty());
  start_compare(app);
  EXPECT_TRUE(workers.tasks.empty());  // ready: no aspect needs no Primary list
}

// The rows' candidate lists are remembered between frames; each change below must give the
// lists a plain scan gives now, never the remembered ones.
TEST(ComparePreparation, RememberedCandidatesFollowEveryChange) {
  HeldWorkers workers;
  test::RecordingWindow window;
  App app = pictured_pair();
  // The expected list for a shot: its prepared hash if one exists, else its base hash, scanned
  // against the current Primary list for the aspect.
  const auto fresh = [&](std::uint64_t s) {
    const HashPair& query = app.prepared_hash_pairs.size() > s && app.prepared_hash_pairs[s]
                                ? *app.prepared_hash_pairs[s]
                                : *app.hash_pairs[s];
    return scanned_candidates(query, primary_hashes_for_aspect(app), 2, std::nullopt);
  };
  // Before any pass (the memo packs the list itself), then from the pass's table.
  EXPECT_EQ(nearest_primary_candidates(app, 0, 2, std::nullopt), (std::vector<Candidate>{{0, 0.0f}, {1, 0.0f}}));
  start_compare(app);
  EXPECT_EQ(nearest_primary_candidates(app, 0, 2, std::nullopt), fresh(0));

  // The preparation's table: shot 0 shows Primary shot 1's picture.
  workers.run_all();
  take_compare_prep_result(app, window);
  const std::vector<Candidate> prepared = nearest_primary_candidates(app, 0, 2, std::nullopt);
  EXPECT_EQ(prepared, fresh(0));
  // Shot 0 shows Primary 1's picture, so the prepared table puts Primary 1 first.
  EXPECT_EQ(prepared.front().first, 1u);
  EXPECT_EQ(nearest_primary_candidates(app, 0, 2, std::nullopt), prepared);

  // A Current hash changed in place.
  app.prepared_hash_pairs[0] = bits(40, 40);
  EXPECT_EQ(nearest_primary_candidates(app, 0, 2, std::nullopt), fresh(0));
  EXPECT_NE(nearest_primary_candidates(app, 0, 2, std::nullopt), prepared);

  // Other Primary hashes in the very same storage, without an aspect: after the pass the
  // candidates are theirs.
  app.thumb_width = 0;
  app.thumb_height = 0;
  app.prepared_hash_pairs = {bits(0, 0), bits(0, 0)};
  start_compare(app);
  (void)nearest_primary_candidates(app, 1, 2, std::nullopt);
  const void* storage = app.primary_hash_pairs.data();
  const HashPairList other{bits(64, 64), bits(0, 0)};
  // Assigning a list of the same length keeps the buffer, so its address alone cannot tell old
  // hashes from new ones.
  app.primary_hash_pairs = other;  // a copy of the same length reuses the storage
  ASSERT_EQ(app.primary_hash_pairs.data(), storage);
  app.compare_dirty = true;
  refresh_stale_matches(app);
  EXPECT_EQ(nearest_primary_candidates(app, 1, 2, std::nullopt), fresh(1));
  // Shot 1's prepared hash bits(0, 0) now equals Primary 1, not the far Primary 0.
  EXPECT_EQ(nearest_primary_candidates(app, 1, 2, std::nullopt).front().first, 1u);

  // A new job: nothing of the old tables is trusted, whatever lands in their storage.
  forget_primary_hash_copies(app);
  EXPECT_TRUE(app.candidate_memo.rows.empty());
  EXPECT_EQ(packed_primary_table(app, app.primary_hash_pairs), nullptr);
}

// However many rows are asked for, the memo stays small.
TEST(Compare, RememberedCandidatesStayBounded) {
  HeldWorkers workers;
  // Asking for every Primary (600) of each of 3000 shots would keep 1,800,000 entries if all were
  // remembered. The memo's total must stay at or under 16384, yet never fall to zero.
  App app = paired_app(3000, 600);
  for (std::size_t i = 0; i < 3000; ++i) app.hash_pairs[i] = bits(int(i % 200), int(i % 100));
  for (std::size_t j = 0; j < 600; ++j) app.primary_hash_pairs[j] = bits(int(j % 256), int(j % 144));
  start_compare(app);
  std::size_t most = 0;
  for (std::uint64_t s = 0; s < 3000; ++s) {
    EXPECT_EQ(nearest_primary_candidates(app, s, 40, std::nullopt).size(), 40u);
    EXPECT_EQ(nearest_primary_candidates(app, s, 600, std::nullopt).size(), 600u);
    std::size_t entries = 0;
    for (const CandidateRow& row : app.candidate_memo.rows) entries += row.candidates.size();
    most = std::max(most, entries);
  }
  EXPECT_LE(most, 16384u);
  EXPECT_GT(most, 0u);
}

}  // namespace
}  // namespace corvane
