/*
 * Tests the two worker bodies that read Resolve on a thread of their own and report through a
 * channel. The timeline poll sends a TimelineListing or an error string, and the colour-group sync
 * sends a ResolveGroupSnapshot or an error string. run_once starts a body with the channel's
 * sender, joins the thread, then checks that exactly one message arrived and that the sender is
 * gone. The tests then pick the expected alternative out of that message with std::get.
 */
#include "resolve_control/workers.h"

#include <gtest/gtest.h>

#include <thread>

#include "fake_resolve.h"

namespace corvane {
namespace {

using test::FakeResolve;

// Runs a worker body on a thread of its own and takes its one message without blocking.
template <class Message, class Body, class... Args>
Message run_once(Body body, Args... args) {
  auto [tx, rx] = make_channel<Message>();
  std::thread worker(body, std::move(tx), std::move(args)...);
  // Joining first means the message must already be in the channel, so the non-blocking try_recv
  // is enough.
  worker.join();
  auto first = rx.try_recv();
  EXPECT_EQ(first.status, RecvStatus::Value);
  // A second receive seeing Disconnected shows the body sent one message and then released the
  // sender it was given.
  EXPECT_EQ(rx.try_recv().status, RecvStatus::Disconnected);
  // A missing message becomes the string alternative, which std::get on the other alternative in
  // the tests then rejects.
  if (!first.value) return std::string("no message");
  return std::move(*first.value);
}

TimelinePollMessage poll_once() { return run_once<TimelinePollMessage>(timeline_poll_worker); }

// The ids Resolve gives the basic scenario's two timelines.
std::vector<std::optional<std::string>> basic_ids(FakeResolve& fake) {
  // The ids are read from the scenario, so the expectations follow its uids instead of repeating
  // them.
  return {fake.eval("fake.timeline('Cut A').uid"), fake.eval("fake.timeline('Cut B').uid")};
}

TEST(TimelinePoll, SendsNamesWithTheirIdsAndCurrentName) {
  FakeResolve fake("basic");
  // Names and ids are parallel lists in timeline order, together with the current timeline's name.
  EXPECT_EQ(std::get<TimelineListing>(poll_once()), (TimelineListing{{"Cut A", "Cut B"}, "Cut A", basic_ids(fake)}));
  // A timeline whose id cannot be read is listed by its name.
  fake.exec("fake.fault('GetUniqueId', target='Cut B', raises='x')");
  EXPECT_EQ(std::get<TimelineListing>(poll_once()),
            (TimelineListing{{"Cut A", "Cut B"}, "Cut A", {basic_ids(fake)[0], std::nullopt}}));
}

TEST(TimelinePoll, UnreadableCurrentNameIsAbsent) {
  FakeResolve fake("basic");
  // The first GetName on Cut A is let through for the listing, and the later read of the current
  // name fails. Only the current name goes absent.
  fake.exec("fake.fault('GetName', target='Cut A', raises='x', after=1)");
  EXPECT_EQ(std::get<TimelineListing>(poll_once()), (TimelineListing{{"Cut A", "Cut B"}, std::nullopt, basic_ids(fake)}));
  fake.exec("fake.clear_faults(); fake.project().current_timeline = None");
  EXPECT_EQ(std::get<TimelineListing>(poll_once()), (TimelineListing{{"Cut A", "Cut B"}, std::nullopt, basic_ids(fake)}));
}

TEST(TimelinePoll, SendsTheErrorTextWhenListingFails) {
  FakeResolve fake("basic");
  fake.set_running(false);
  // With Resolve not running, the error comes from connection setup and carries the "resolve
  // init:" prefix.
  EXPECT_EQ(std::get<std::string>(poll_once()),
            "resolve init: AttributeError: 'NoneType' object has no attribute 'GetProjectManager'");
  fake.set_running(true);
  fake.fault_raise("GetTimelineCount", "", "busy");
  EXPECT_EQ(std::get<std::string>(poll_once()), "GetTimelineCount failed: FakeResolveError: busy");
  // A listing that fails at the count sends its error before any name is read.
  EXPECT_EQ(fake.count("GetName"), 0);
}

TEST(TimelinePoll, AbandonedPollRunsToItsEnd) {
  FakeResolve fake("basic");
  auto [tx, rx] = make_channel<TimelinePollMessage>();
  // The receiver is closed before the worker starts, so its send has nowhere to go.
  rx.close();
  std::thread worker(timeline_poll_worker, std::move(tx));
  worker.join();
  // The worker still reads everything: 2 index calls, and 3 GetName calls, one per listed timeline
  // plus one for the current name.
  EXPECT_EQ(fake.count("GetTimelineByIndex"), 2);
  EXPECT_EQ(fake.count("GetName"), 3);
}

// --- colour-group re-sync ---------------------------------------------------------------

GroupSyncMessage sync_once(std::optional<GroupSyncEdl> edl) {
  // The EDL is passed with the numbers 24 and 1 that every sync in these tests uses.
  return run_once<GroupSyncMessage>(group_sync_worker, std::move(edl), 24u, 1u);
}

// "name:shots/count" per group, joined by blanks.
std::string shown(const std::vector<ColorGroupMembers>& groups) {
  std::string text;
  for (const ColorGroupMembers& group : groups) {
    if (!text.empty()) text += ' ';
    text += group.name + ':';
    for (std::size_t i = 0; i < group.members.size(); ++i) text += (i ? "," : "") + std::to_string(group.members[i]);
    text += '/' + std::to_string(group.item_count);
  }
  return text;
}

// Three consecutive record ranges with the clip names of their events.
const GroupSyncEdl kCutEdl{{{0, 48}, {48, 96}, {96, 144}}, {"A001", "A002", "B001"}, std::nullopt};

TEST(GroupSync, BothPassesWithAnEdl) {
  FakeResolve fake("groups");
  auto snapshot = std::get<ResolveGroupSnapshot>(sync_once(kCutEdl));
  EXPECT_EQ(snapshot.group_names, (std::vector<std::string>{"Day", "Night", "Unused"}));
  // current_members comes from the pass against the EDL, and all_members from the pass over every
  // item.
  EXPECT_EQ(shown(snapshot.current_members), "Day:0/1 Night:2/2 Unused:/0");
  ASSERT_TRUE(snapshot.all_members);
  EXPECT_EQ(shown(*snapshot.all_members), "Day:0,2/2 Night:1,2/3 Unused:/0");
  EXPECT_EQ(snapshot.current_error, std::nullopt);
  EXPECT_EQ(snapshot.all_error, std::nullopt);
}

TEST(GroupSync, WithoutEdlOnlyTheNamesAreRead) {
  FakeResolve fake("groups");
  auto snapshot = std::get<ResolveGroupSnapshot>(sync_once(std::nullopt));
  // Without an EDL only the group names are filled in, and both passes and their errors stay
  // empty.
  EXPECT_EQ(snapshot, (ResolveGroupSnapshot{{"Day", "Night", "Unused"}, {}, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(fake.count("GetColorGroupsList"), 1);
  // No track is read at all when there is no EDL.
  EXPECT_EQ(fake.count("GetItemListInTrack"), 0);
}

TEST(GroupSync, FailedCurrentPassLeavesTheOtherPass) {
  FakeResolve fake("groups");
  // Only the first GetStart raises, so the current pass fails while the later all pass reads
  // normally.
  fake.exec("fake.fault('GetStart', raises='no start', times=1)");
  auto snapshot = std::get<ResolveGroupSnapshot>(sync_once(kCutEdl));
  // Each pass keeps its own error text, prefixed with "Resolve group mapping failed:".
  EXPECT_EQ(snapshot.current_error, "Resolve group mapping failed: FakeResolveError: no start");
  EXPECT_TRUE(snapshot.current_members.empty());
  ASSERT_TRUE(snapshot.all_members);
  EXPECT_EQ(shown(*snapshot.all_members), "Day:0,2/2 Night:1,2/3 Unused:/0");
  EXPECT_EQ(snapshot.all_error, std::nullopt);

  // Failing GetStart only on item alt-2 breaks the all pass and leaves the current pass whole, so
  // only the all pass reads that item.
  fake.exec("fake.clear_faults()\nfake.fault('GetStart', target='alt-2', raises='no start')");
  snapshot = std::get<ResolveGroupSnapshot>(sync_once(kCutEdl));
  EXPECT_EQ(shown(snapshot.current_members), "Day:0/1 Night:2/2 Unused:/0");
  EXPECT_EQ(snapshot.all_members, std::nullopt);
  EXPECT_EQ(snapshot.all_error, "Resolve group mapping failed: FakeResolveError: no start");
}

TEST(GroupSync, FailedNameLoadIsTheWholeMessage) {
  FakeResolve fake("groups");
  fake.set_running(false);
  // A failed name load replaces the whole snapshot with one error string and adds the prefix
  // "Resolve color group load failed:".
  EXPECT_EQ(std::get<std::string>(sync_once(kCutEdl)),
            "Resolve color group load failed: resolve init: AttributeError: 'NoneType' object has no attribute "
            "'GetProjectManager'");
  fake.set_running(true);
  fake.fault_raise("GetColorGroupsList", "", "busy");
  EXPECT_EQ(std::get<std::string>(sync_once(kCutEdl)),
            "Resolve color group load failed: FakeResolveError: busy");
  // No track is read once the names fail.
  EXPECT_EQ(fake.count("GetItemListInTrack"), 0);
}

}  // namespace
}  // namespace corvane
