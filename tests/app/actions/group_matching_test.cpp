// The colour-group re-sync with scripted workers, the overview merge, and the link restore.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "action_fixtures.h"
#include "app/actions/compare.h"
#include "app/actions/resolve/group_matching.h"

namespace corvane {
namespace {

using test::edl_with_events;
using test::poll_until;
using test::RecordingWindow;
using test::ScopedWorkerBodies;

// A re-sync worker that answers what the test queues; run `hold_first` waits for a release.
class ScriptedSync {
 public:
  // Installs the group_sync worker body. Each run records the EDL and rate it was given, may wait
  // on the gate, then sends the scripted answer from the worker thread.
  explicit ScriptedSync(ScopedWorkerBodies& workers) {
    workers.bodies().group_sync = [this](Sender<GroupSyncMessage> tx, std::optional<GroupSyncEdl> edl,
                                         std::uint32_t num, std::uint32_t den) {
      // Runs are numbered from 1 in start order. The counter is atomic because worker threads
      // increment it while the test reads it.
      const int run = ++runs;
      {
        // The records are guarded because worker threads write them while the test thread reads
        // them after settling.
        std::lock_guard lock(mutex);
        edls.push_back(std::move(edl));
        rates.emplace_back(num, den);
      }
      // Only the first run blocks, and only when hold_first was set before the first request.
      // Because the gate is a shared future, later waits after the release return at once.
      if (run == 1 && hold_first) gate.wait();
      tx.send(answer(run));
    };
  }

  // By default, run N answers with a single group named "Run N", so a test can tell whose result
  // was installed.
  std::function<GroupSyncMessage(int run)> answer = [](int run) {
    ResolveGroupSnapshot snapshot;
    snapshot.group_names = {"Run " + std::to_string(run)};
    return GroupSyncMessage(snapshot);
  };
  bool hold_first = false;
  // Setting release once opens the gate for every waiting run. A promise's value can be set only
  // once.
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> runs{0};
  std::mutex mutex;
  std::vector<std::optional<GroupSyncEdl>> edls;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rates;
};

class GroupResync : public ::testing::Test {
 protected:
  // Polls through the window until no receiver is open and no request is pending, meaning the last
  // run's result has been handled and no follow-up remains.
  testing::AssertionResult settle() {
    return poll_until(
        app_, window_, [&] { return !app_.group_sync_rx && !app_.group_sync_pending; },
        "the colour-group re-syncs to end");
  }

  App app_;
  RecordingWindow window_;
  ScopedWorkerBodies workers_;
  ScriptedSync sync_{workers_};
};

// While the held first run is busy, three more requests fold into one pending flag, so exactly two
// runs happen. The installed names come from run 2, while the status carries the Refresh's load
// message.
TEST_F(GroupResync, RequestsDuringARunGiveOneMoreRun) {
  sync_.hold_first = true;
  refresh_resolve_groups(app_);
  for (int i = 0; i < 3; ++i) sync_resolve_groups(app_);
  EXPECT_TRUE(app_.group_sync_pending);
  sync_.release.set_value();
  ASSERT_TRUE(settle());
  EXPECT_EQ(sync_.runs, 2);
  EXPECT_EQ(app_.resolve_group_names, std::vector<std::string>{"Run 2"});
  EXPECT_EQ(app_.status, "Loaded 1 Resolve color group(s)");
}

// Before any EDL exists the job carries none. Once one is set, the job carries its record spans,
// its clip names and its rate.
TEST_F(GroupResync, TheJobCarriesTheWorkingEdl) {
  sync_resolve_groups(app_);
  ASSERT_TRUE(settle());
  app_.current_edl = edl_with_events(2);
  app_.current_edl->fps_num = 25;
  app_.shot_count = 2;
  sync_resolve_groups(app_);
  ASSERT_TRUE(settle());
  // The lock is held while reading what the worker threads recorded.
  std::lock_guard lock(sync_.mutex);
  ASSERT_EQ(sync_.edls.size(), 2u);
  EXPECT_FALSE(sync_.edls[0]);
  ASSERT_TRUE(sync_.edls[1]);
  EXPECT_EQ(sync_.edls[1]->record_spans, (std::vector<RecordSpan>{{0, 50}, {100, 150}}));
  EXPECT_EQ(sync_.edls[1]->clip_names, (std::vector<std::optional<std::string>>{"clip0", "clip1"}));
  // The fixture's denominator arrives as 1 next to the numerator of 25 set above.
  EXPECT_EQ(sync_.rates[1], (std::pair<std::uint32_t, std::uint32_t>{25, 1}));
}

// Each case checks four things: the names are sorted and deduplicated; empty names are filled from
// the overview of the two member lists; the first pass's error outranks the second's; and any
// snapshot raises sets_revision by exactly one.
TEST_F(GroupResync, InstallingASnapshot) {
  struct Case {
    const char* name;
    ResolveGroupSnapshot snapshot;
    std::vector<std::string> names;
    std::string status;
  };
  const ColorGroupMembers day{"Day", {0}, 1};
  const ColorGroupMembers night{"Night", {1}, 2};
  const Case cases[] = {
      {"names sorted, repeats dropped", {{"Night", "Day", "Night"}, {day}, std::nullopt, {}, {}},
       {"Day", "Night"}, "Loaded 2 Resolve color group(s)"},
      {"no names: taken from the overview", {{}, {night}, std::vector{day}, {}, {}}, {"Day", "Night"},
       "Loaded 2 Resolve color group(s)"},
      {"the first pass's message first", {{"Day"}, {}, std::nullopt, "Resolve group mapping failed: a", "b"}, {"Day"},
       "Resolve group mapping failed: a"},
      {"then the second's", {{"Day"}, {day}, std::nullopt, {}, "Resolve group mapping failed: b"}, {"Day"},
       "Resolve group mapping failed: b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResolveGroupSnapshot snapshot = c.snapshot;
    // The snapshot is captured by copy because the loop's case goes out of scope while a worker
    // may still call the answer.
    sync_.answer = [snapshot](int) { return GroupSyncMessage(snapshot); };
    const std::uint64_t revision = app_.sets_revision;
    refresh_resolve_groups(app_);
    ASSERT_TRUE(settle());
    EXPECT_EQ(app_.resolve_group_names, c.names);
    EXPECT_EQ(app_.status, c.status);
    EXPECT_EQ(app_.color_groups, c.snapshot.current_members);
    EXPECT_EQ(app_.sets_revision, revision + 1);
  }
}

// The program's own re-sync after an action keeps that action's outcome when it succeeds; the
// user's Refresh and every failure write theirs.
TEST_F(GroupResync, OnlyTheUsersRefreshAndFailuresWriteTheStatus) {
  // An automatic re-sync that succeeds keeps the status left by the action before it.
  app_.status = "Linked Secondary #1";
  sync_resolve_groups(app_);
  ASSERT_TRUE(settle());
  EXPECT_EQ(app_.resolve_group_names, std::vector<std::string>{"Run 1"});
  EXPECT_EQ(app_.status, "Linked Secondary #1");

  refresh_resolve_groups(app_);
  ASSERT_TRUE(settle());
  EXPECT_EQ(app_.status, "Loaded 1 Resolve color group(s)");

  // The request is answered once: the next automatic run is silent again.
  app_.status = "Marked Secondary #2 as no link";
  sync_resolve_groups(app_);
  ASSERT_TRUE(settle());
  EXPECT_EQ(app_.status, "Marked Secondary #2 as no link");

  // A snapshot carrying an error writes its message even after an automatic run.
  sync_.answer = [](int) {
    ResolveGroupSnapshot snapshot;
    snapshot.current_error = "Resolve group mapping failed: a";
    return GroupSyncMessage(snapshot);
  };
  sync_resolve_groups(app_);
  ASSERT_TRUE(settle());
  EXPECT_EQ(app_.status, "Resolve group mapping failed: a");
}

// A plain error string, unlike a snapshot, leaves the names and the revision as they were and
// changes only the status.
TEST_F(GroupResync, AnErrorOnlyChangesTheStatus) {
  app_.resolve_group_names = {"Kept"};
  sync_.answer = [](int) { return GroupSyncMessage(std::string("Resolve color group load failed: resolve init: x")); };
  const std::uint64_t revision = app_.sets_revision;
  sync_resolve_groups(app_);
  ASSERT_TRUE(settle());
  EXPECT_EQ(app_.status, "Resolve color group load failed: resolve init: x");
  EXPECT_EQ(app_.resolve_group_names, std::vector<std::string>{"Kept"});
  EXPECT_EQ(app_.sets_revision, revision);
}

// The held run was started for slot 1 but finishes after slot 2 became current. Its result is
// dropped without touching status or names, and a fresh run is started.
TEST_F(GroupResync, AResultForAnotherTimelineIsReplacedByAFreshRun) {
  sync_.hold_first = true;
  app_.current_edl = edl_with_events(2);
  app_.shot_count = 2;
  app_.current_slot_id = 1;
  sync_resolve_groups(app_);
  app_.current_slot_id = 2;  // another timeline is worked on meanwhile
  app_.status = "before";
  sync_.release.set_value();
  // Reaching a second run shows that the stale result started a new job instead of being
  // installed.
  ASSERT_TRUE(poll_until(app_, window_, [&] { return sync_.runs == 2; }));
  EXPECT_EQ(app_.status, "before");
  EXPECT_TRUE(app_.resolve_group_names.empty());
  ASSERT_TRUE(settle());
  EXPECT_EQ(app_.resolve_group_names, std::vector<std::string>{"Run 2"});
}

// Neither run ever sends. After the release, the first worker's closed channel is still enough to
// start the pending second run, and the second passes the opened gate at once.
TEST_F(GroupResync, AWorkerGoneWithoutResultStillRunsThePendingRequest) {
  workers_.bodies().group_sync = [this](Sender<GroupSyncMessage>, std::optional<GroupSyncEdl>, std::uint32_t,
                                        std::uint32_t) {
    ++sync_.runs;
    sync_.gate.wait();
  };
  sync_resolve_groups(app_);
  sync_resolve_groups(app_);
  sync_.release.set_value();
  ASSERT_TRUE(poll_until(app_, window_, [&] { return sync_.runs == 2; }));
  ASSERT_TRUE(settle());
  EXPECT_TRUE(app_.resolve_group_names.empty());
}

// An exception from the worker body becomes a load-failure status that names the worker stopping
// and the exception's text.
TEST_F(GroupResync, AWorkerBodyThatThrowsSaysWhy) {
  workers_.bodies().group_sync = [](Sender<GroupSyncMessage>, std::optional<GroupSyncEdl>, std::uint32_t,
                                    std::uint32_t) { throw std::runtime_error("out of handles"); };
  sync_resolve_groups(app_);
  ASSERT_TRUE(settle());
  EXPECT_EQ(app_.status, "Resolve color group load failed: the worker stopped: out of handles");
}

// When no thread can start, no receiver is kept and the failure is reported at once. A second
// request then leaves no pending flag behind.
TEST_F(GroupResync, AThreadThatCannotStart) {
  workers_.bodies().start_thread = [](std::function<void()>) -> Result<void> { return Error("no threads"); };
  sync_resolve_groups(app_);
  EXPECT_FALSE(app_.group_sync_rx);
  EXPECT_EQ(app_.status, "Resolve color group load failed: could not start a thread: no threads");
  sync_resolve_groups(app_);
  EXPECT_FALSE(app_.group_sync_pending);
}

TEST(GroupOverview, MergesTheTwoLists) {
  struct Case {
    const char* name;
    std::vector<ColorGroupMembers> current;
    std::vector<ColorGroupMembers> all;
    std::vector<ColorGroupMembers> overview;
  };
  // The expected merge is sorted by bytes, so capitals come before lowercase. Where a name is in
  // both lists, "Day" keeps the current entry, while "night" takes the all-timelines entry in
  // place of the current one with no members.
  const Case cases[] = {
      {"only the current timeline's, in its order", {{"b", {1}, 1}, {"a", {0}, 1}}, {},
       {{"b", {1}, 1}, {"a", {0}, 1}}},
      {"only all timelines'", {}, {{"b", {}, 3}, {"a", {2}, 1}}, {{"b", {}, 3}, {"a", {2}, 1}}},
      {"merged by name and sorted by bytes",
       {{"night", {}, 1}, {"Day", {0, 2}, 2}},
       {{"night", {4}, 5}, {"Day", {1}, 1}, {"Dawn", {3}, 1}, {"Day 2", {}, 1}},
       {{"Dawn", {3}, 1}, {"Day", {0, 2}, 2}, {"Day 2", {}, 1}, {"night", {4}, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    app.color_groups = c.current;
    app.color_groups_all = c.all;
    EXPECT_EQ(build_group_overview(app), c.overview);
  }
}

TEST(LinkRestore, WorkingLinksFromTheStoredOnes) {
  const std::vector<ShotLink> table = {ShotLink{4, {4, 5}, false}, ShotLink{std::nullopt, {2}, true}};
  struct Case {
    const char* name;
    std::optional<std::uint64_t> primary_slot;
    bool with_table;
    bool with_saved;
    OptionalIndexList links;
    std::vector<bool> marks;
    OptionalIndexList saved_after;
  };
  const OptionalIndexList saved = {7, 8, 9, 10};
  // The working timeline has three shots. A table of two entries is padded with empty links and
  // false marks, a saved list of four is cut to three and written back, and without a Primary id
  // the saved list keeps all four.
  const Case cases[] = {
      {"the pair's table, shorter than the shots", 2, true, true, {4, std::nullopt, std::nullopt},
       {false, true, false}, {4, std::nullopt, std::nullopt}},
      {"no table: the list saved under the Primary's name", 2, false, true, {7, 8, 9}, {false, false, false},
       {7, 8, 9}},
      {"neither", 2, false, false, {std::nullopt, std::nullopt, std::nullopt}, {false, false, false},
       {std::nullopt, std::nullopt, std::nullopt}},
      // Without a pair the working links go, and the Primary's saved copy stays as it was.
      {"no pair", std::nullopt, true, true, {std::nullopt, std::nullopt, std::nullopt}, {false, false, false}, saved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    // Three events set the length of every result. The links and marks start at five and one
    // entries, so the cases show both being resized.
    app.current_edl = edl_with_events(3);
    app.current_slot_id = 1;
    app.primary_slot_id = c.primary_slot;
    app.primary_name = "Prim";
    app.manual_links = {1, 1, 1, 1, 1};
    app.no_link_marks = {true};
    // The key pairs the working slot id 1 with the Primary slot id 2.
    if (c.with_table) app.link_tables[{1, 2}] = table;
    if (c.with_saved) app.saved_links_by_name["Prim"] = saved;
    restore_saved_links(app);
    EXPECT_EQ(app.manual_links, c.links);
    EXPECT_EQ(app.no_link_marks, c.marks);
    EXPECT_EQ(app.saved_links_by_name["Prim"], c.saved_after);
  }
  // An App without an EDL leaves the working links untouched.
  App empty;
  empty.manual_links = {1};
  restore_saved_links(empty);
  EXPECT_EQ(empty.manual_links, OptionalIndexList{1});
}

}  // namespace
}  // namespace corvane
