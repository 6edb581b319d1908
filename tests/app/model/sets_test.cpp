/*
 * Covers how shots are grouped into sets: reclustering from hash pairs, assigning shots to a
 * given, typed or new set, and the assign dialog's suggestions. It also covers the undo and redo
 * stacks, which hold set assignments, IDT switch batches and link changes. app_with_sets builds an
 * App whose timeline has one event per set id, so the shot count bounds the valid set numbers.
 * FakeIdt provides ModelHooks::apply_idt_batch as a lambda that records each batch with its
 * direction and returns a scripted answer. undo and redo take the hooks as an argument, and tests
 * pass {} when no outside call is expected.
 */
#include <gtest/gtest.h>

#include "app/sets.h"
#include "model_fixtures.h"

namespace corvane {
namespace {

using test::edl_with_events;
using test::flat_pair;

// shot_count and the number of EDL events both equal the number of ids given.
App app_with_sets(std::vector<std::uint64_t> set_ids) {
  App app;
  app.current_edl = edl_with_events(set_ids.size());
  app.shot_count = set_ids.size();
  app.set_ids = std::move(set_ids);
  return app;
}

IdtSwitchEvent idt_event(std::int64_t batch, std::int64_t shot) {
  IdtSwitchEvent e;
  e.batch_id = batch;
  e.event_index = shot;
  // The value comes from the shot number, so events with the same batch still compare unequal.
  e.new_idt_value = "idt" + std::to_string(shot);
  return e;
}

// Records every call; answers with the scripted outcome.
struct FakeIdt {
  // By default three shots are reported switched, along with one note.
  Result<IdtBatchOutcome> answer = IdtBatchOutcome{3, {"note"}};
  std::vector<std::pair<std::vector<IdtSwitchEvent>, bool>> calls;
  ModelHooks hooks() {
    ModelHooks hooks;
    // The lambda captures this, so the FakeIdt must outlive any hooks it returns; forward is false
    // for an undo and true for a redo.
    hooks.apply_idt_batch = [this](std::vector<IdtSwitchEvent> events, bool forward) {
      calls.emplace_back(std::move(events), forward);
      return answer;
    };
    return hooks;
  }
};

TEST(Sets, ReclusterWithoutShots) {
  App app;
  app.set_ids = {3};
  // With no shots, old ids are cleared, zero sets are reported, sets_revision goes from 1 to 2 and
  // the cluster time is recorded.
  recluster_sets(app);
  EXPECT_TRUE(app.set_ids.empty());
  EXPECT_EQ(app.status, "Clustered into 0 sets");
  EXPECT_EQ(app.sets_revision, 2u);
  EXPECT_TRUE(app.last_clustered_at);
}

TEST(Sets, ReclusterGroupsEqualHashes) {
  App app = app_with_sets({});
  // The two all-zero pairs are identical and the 0xFF pair differs in every bit, so shots 0 and 1
  // share a set and shot 2 gets its own: 2 sets. Reclustering also clears candidate_choice.
  app.hash_pairs = {flat_pair(0), flat_pair(0), flat_pair(0xFF)};
  app.candidate_choice = {1};
  recluster_sets(app);
  EXPECT_EQ(app.set_ids.size(), 3u);
  EXPECT_EQ(app.set_ids[0], app.set_ids[1]);
  EXPECT_NE(app.set_ids[0], app.set_ids[2]);
  EXPECT_EQ(app.status, "Clustered into 2 sets");
  EXPECT_TRUE(app.candidate_choice.empty());
}

TEST(Sets, AssignRecordsUndoAndPadsOutOfRangeShots) {
  App app = app_with_sets({0, 0, 1, 1, 2});
  app.redo_stack.push_back(SetAssignment{});
  // Shot 7 lies past the five ids; the undo record still lists it with a before value of 0, while
  // set_ids keeps five entries.
  assign_shots_to_set(app, {0, 7}, 2, "Assigned 2 shot(s) to Set 3");
  EXPECT_EQ(app.set_ids, (std::vector<std::uint64_t>{2, 0, 1, 1, 2}));
  ASSERT_EQ(app.undo_stack.size(), 1u);
  const auto& change = std::get<SetAssignment>(app.undo_stack.back());
  EXPECT_EQ(change.before, (std::vector<std::uint64_t>{0, 0}));
  EXPECT_EQ(change.after, (std::vector<std::uint64_t>{2, 2}));
  // A new change clears the redo stack.
  EXPECT_TRUE(app.redo_stack.empty());
  EXPECT_EQ(app.status, "Assigned 2 shot(s) to Set 3");
  EXPECT_EQ(app.sets_revision, 2u);
}

TEST(Sets, AssignThatChangesNothingRecordsNothing) {
  App app = app_with_sets({1, 1});
  app.redo_stack.push_back(SetAssignment{});
  // Both shots are already in set 1: there is no undo record, the redo stack is kept and the
  // revision is unchanged, though the status is still shown.
  assign_shots_to_set(app, {0, 1}, 1, "status");
  EXPECT_TRUE(app.undo_stack.empty());
  EXPECT_EQ(app.redo_stack.size(), 1u);
  EXPECT_EQ(app.status, "status");
  EXPECT_EQ(app.sets_revision, 1u);

  App empty;
  empty.status = "before";
  // With no shots at all, the call returns before touching even the status.
  assign_shots_to_set(empty, {0}, 0, "after");
  EXPECT_EQ(empty.status, "before");
  EXPECT_TRUE(empty.undo_stack.empty());
}

TEST(Sets, SetNumbersAreBoundedByTheShotCount) {
  App app = app_with_sets({0, 1, 2});
  // An id at or above the shot count is refused with a status of its own, and nothing is recorded.
  assign_shots_to_set(app, {0}, 1000000000000ull, "no");
  EXPECT_EQ(app.set_ids, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_TRUE(app.undo_stack.empty());
  EXPECT_NE(app.status, "no");

  // Typed numbers count from 1 up to the shot count: zero, too large, non-numeric, empty and
  // overflowing text are all refused.
  for (const char* typed : {"0", "4", "x", "", "99999999999999999999"}) {
    app.status.clear();
    assign_shots_to_typed_set(app, {0}, typed);
    EXPECT_EQ(app.status, "Enter a set number from 1 to 3") << typed;
  }
  EXPECT_TRUE(app.undo_stack.empty());
  // Spaces are trimmed and the typed 3 becomes id 2.
  assign_shots_to_typed_set(app, {0}, " 3 ");
  EXPECT_EQ(app.set_ids[0], 2u);
  EXPECT_EQ(app.status, "Assigned 1 shot(s) to Set 3");

  // The other shots use only id 2, so the smallest free id is 0, shown as "new Set 1".
  assign_shots_to_new_set(app, {1});
  EXPECT_EQ(app.set_ids, (std::vector<std::uint64_t>{2, 0, 2}));
  EXPECT_EQ(app.status, "Assigned 1 shot(s) to new Set 1");
}

// A new set takes the smallest id no other shot uses, so it stays below the shot count and
// the sets view lists it.
TEST(Sets, ANewSetTakesTheSmallestFreeId) {
  struct Case {
    std::vector<std::uint64_t> before;
    std::vector<std::uint64_t> shots;
    std::vector<std::uint64_t> after;
    const char* status;
  };
  // Ids used by the chosen shots themselves do not count as taken: in {1, 0, 3, 2} with shots 2
  // and 3, the others use 1 and 0, so both get 2 ("Set 3").
  const Case cases[] = {
      {{0, 1, 2}, {1}, {0, 1, 2}, "Assigned 1 shot(s) to new Set 2"},  // alone already
      {{0, 0, 0}, {1}, {0, 1, 0}, "Assigned 1 shot(s) to new Set 2"},
      {{0, 1, 2}, {0, 2}, {0, 1, 0}, "Assigned 2 shot(s) to new Set 1"},
      {{2, 2, 1, 1}, {3}, {2, 2, 1, 0}, "Assigned 1 shot(s) to new Set 1"},
      {{1, 0, 3, 2}, {2, 3}, {1, 0, 2, 2}, "Assigned 2 shot(s) to new Set 3"},
      {{3, 3, 3, 3}, {0}, {0, 3, 3, 3}, "Assigned 1 shot(s) to new Set 1"},
  };
  for (const Case& c : cases) {
    App app = app_with_sets(c.before);
    assign_shots_to_new_set(app, c.shots);
    EXPECT_EQ(app.set_ids, c.after) << c.status;
    EXPECT_EQ(app.status, c.status);
    for (const std::uint64_t id : app.set_ids) EXPECT_LT(id, app.shot_count);
  }
}

TEST(Sets, UndoRedoOfAnAssignmentRestoresTheIds) {
  App app = app_with_sets({0, 1});
  app.set_ids = {0};  // shorter than the timeline: padded on assignment
  // The timeline has two events, so set_ids is padded with 0 up to two before the change is made.
  assign_shots_to_set(app, {1, 0}, 1, std::nullopt);
  EXPECT_EQ(app.set_ids, (std::vector<std::uint64_t>{1, 1}));
  // Undo puts back the before values, including the 0 that the padding added.
  undo(app, {});
  EXPECT_EQ(app.set_ids, (std::vector<std::uint64_t>{0, 0}));
  EXPECT_EQ(app.status, "Undo set assignment");
  redo(app, {});
  EXPECT_EQ(app.set_ids, (std::vector<std::uint64_t>{1, 1}));
  EXPECT_EQ(app.status, "Redo set assignment");
  EXPECT_EQ(app.undo_stack.size(), 1u);
  EXPECT_TRUE(app.redo_stack.empty());
}

TEST(Sets, MismatchedAssignmentChangesNothingButSetsItsStatus) {
  App app = app_with_sets({0, 0});
  // The record's lists differ in length, so undo changes no ids but still reports the undo and its
  // status.
  app.undo_stack.push_back(SetAssignment{{0, 1}, {5}, {6, 6}});
  undo(app, {});
  EXPECT_EQ(app.set_ids, (std::vector<std::uint64_t>{0, 0}));
  EXPECT_EQ(app.status, "Undo set assignment");
}

TEST(Sets, AssignDialogSuggestions) {
  App app = app_with_sets({0, 1, 2, 3, 4, 5, 0});
  // Set 0 holds shots 0 and 6; bits differing from shot 0 grow with the set id, sets 4 and 5
  // tie.
  app.hash_pairs = {flat_pair(0x00), flat_pair(0x01), flat_pair(0x03), flat_pair(0x07),
                    flat_pair(0x0F), flat_pair(0x0F), std::nullopt};
  open_assign_set_dialog(app, {0, 6});
  ASSERT_TRUE(app.assign_set_dialog);
  EXPECT_EQ(app.assign_set_dialog->shots, (std::vector<std::uint64_t>{0, 6}));
  EXPECT_TRUE(app.assign_set_dialog->target_text.empty());
  // The dialog leaves out the shots' own set 0 and lists sets 1 to 4 by distance; set 5 is left
  // out even though it ties with set 4.
  EXPECT_EQ(app.assign_set_dialog->suggestions, (std::vector<std::uint64_t>{1, 2, 3, 4}));

  // With neither chosen shot having a hash there is nothing to measure from, so there are no
  // suggestions.
  app.hash_pairs[0].reset();
  open_assign_set_dialog(app, {0});
  EXPECT_TRUE(app.assign_set_dialog->suggestions.empty());
}

TEST(Sets, UndoFromTheLoadedHistoryTakesTheLastBatch) {
  App app;
  app.idt_history = {idt_event(3, 0), idt_event(4, 1), idt_event(4, 2), idt_event(4, 3)};
  FakeIdt fake;
  // The undo stack is empty, so undo takes the loaded history's last batch: the three events of
  // batch 4, sent backward.
  undo(app, fake.hooks());
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0].first.size(), 3u);
  EXPECT_FALSE(fake.calls[0].second);
  EXPECT_EQ(app.idt_history.size(), 1u);
  // The applier's note says what was not switched.
  EXPECT_EQ(app.status, "Undo IDT switch batch (3 shot(s)) (warnings): note");
  ASSERT_EQ(app.redo_stack.size(), 1u);

  // Redo sends the same batch forward and appends its three events back onto the history in order.
  redo(app, fake.hooks());
  EXPECT_TRUE(fake.calls[1].second);
  EXPECT_EQ(app.idt_history.size(), 4u);
  EXPECT_EQ(app.idt_history.back(), idt_event(4, 3));
  EXPECT_EQ(app.status, "Redo IDT switch batch (3 shot(s)) (warnings): note");
  EXPECT_EQ(app.undo_stack.size(), 1u);

  undo(app, fake.hooks());  // now from the stack: drops the whole batch 4
  EXPECT_EQ(app.idt_history, (std::vector<IdtSwitchEvent>{idt_event(3, 0)}));
}

TEST(Sets, FailingIdtUndo) {
  FakeIdt fake;
  fake.answer = Error("Resolve not running");
  App from_history;
  from_history.idt_history = {idt_event(1, 0)};
  // A failed undo from history leaves both the history and the redo stack untouched.
  undo(from_history, fake.hooks());
  EXPECT_EQ(from_history.status, "Undo IDT switch batch failed: Resolve not running");
  EXPECT_EQ(from_history.idt_history.size(), 1u);
  EXPECT_TRUE(from_history.redo_stack.empty());

  // The batch is still applied in Resolve: it stays the next to undo, above the one below it,
  // and a redo that switches nothing stays the next to redo.
  App from_stack;
  from_stack.idt_history = {idt_event(1, 0), idt_event(2, 1)};
  from_stack.undo_stack = {IdtSwitchBatch{{idt_event(1, 0)}}, IdtSwitchBatch{{idt_event(2, 1)}}};
  from_stack.redo_stack = {IdtSwitchBatch{{idt_event(3, 2)}}};
  const std::vector<UndoEntry> undo_before = from_stack.undo_stack;
  const std::vector<UndoEntry> redo_before = from_stack.redo_stack;
  // On failure neither stack moves, so the batch stays next to undo and the redo entry stays next
  // to redo.
  undo(from_stack, fake.hooks());
  EXPECT_EQ(from_stack.status, "Undo IDT switch batch failed: Resolve not running");
  EXPECT_EQ(from_stack.undo_stack, undo_before);
  EXPECT_EQ(from_stack.redo_stack, redo_before);
  redo(from_stack, fake.hooks());
  EXPECT_EQ(from_stack.status, "Redo IDT switch batch failed: Resolve not running");
  EXPECT_EQ(from_stack.undo_stack, undo_before);
  EXPECT_EQ(from_stack.redo_stack, redo_before);
  EXPECT_EQ(from_stack.idt_history.size(), 2u);

  fake.answer = IdtBatchOutcome{1, {}};
  // Once the call succeeds, the top batch (2, 1) is sent, its event leaves the history, and the
  // batch moves onto the redo stack, making two entries there.
  undo(from_stack, fake.hooks());
  EXPECT_EQ(fake.calls.back().first, (std::vector<IdtSwitchEvent>{idt_event(2, 1)}));
  EXPECT_EQ(from_stack.idt_history, (std::vector<IdtSwitchEvent>{idt_event(1, 0)}));
  EXPECT_EQ(from_stack.undo_stack.size(), 1u);
  EXPECT_EQ(from_stack.redo_stack.size(), 2u);
}

TEST(Sets, LinkChangeUndoReplacesTheTable) {
  App app;
  const std::vector<ShotLink> before{ShotLink{1, {1}, false}};
  const std::vector<ShotLink> after{ShotLink{2, {1, 2}, false}};
  app.link_tables[{5, 6}] = after;
  app.undo_stack.push_back(LinkChange{before, after, 5, 6});
  // A link change swaps the table stored under key {5, 6} between its before and after lists.
  undo(app, {});
  EXPECT_EQ(app.link_tables.at({5, 6}), before);
  EXPECT_EQ(app.status, "Undo link change");
  redo(app, {});
  EXPECT_EQ(app.link_tables.at({5, 6}), after);
  EXPECT_EQ(app.status, "Redo link change");
}

TEST(Sets, LinkChangeOfTheWorkingPairRestoresTheLinksAndResyncsTheGroups) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> current, primary;
    bool hooks_called;
  };
  const Case cases[] = {
      {"the working pair", 5, 6, true},
      {"another pair", 5, 7, false},
      {"no Primary", 5, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    app.current_slot_id = c.current;
    app.primary_slot_id = c.primary;
    app.undo_stack.push_back(LinkChange{{}, {ShotLink{1, {1}, false}}, 5, 6});
    std::vector<std::string> calls;
    ModelHooks hooks;
    hooks.restore_saved_links = [&](App&) { calls.push_back("restore"); };
    hooks.sync_resolve_groups = [&](App&) { calls.push_back("sync"); };
    // Restore then sync run on both undo and redo only when the current and Primary slot ids equal
    // the change's pair 5 and 6; otherwise neither hook is called.
    undo(app, hooks);
    redo(app, hooks);
    EXPECT_EQ(calls, c.hooks_called ? (std::vector<std::string>{"restore", "sync", "restore", "sync"})
                                    : std::vector<std::string>{});
    EXPECT_EQ(app.status, "Redo link change");
  }
}

TEST(Sets, NothingToUndoOrRedo) {
  App app;
  // With empty stacks and no IDT history, both calls only report that there is nothing to do.
  undo(app, {});
  EXPECT_EQ(app.status, "Nothing to undo");
  redo(app, {});
  EXPECT_EQ(app.status, "Nothing to redo");
}

}  // namespace
}  // namespace corvane
