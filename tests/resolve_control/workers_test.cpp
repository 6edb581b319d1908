#include "resolve_control/workers.h"

#include <gtest/gtest.h>

#include <thread>

#include "fake_resolve.h"

namespace corvane {
namespace {

using test::FakeResolve;

// Runs the poll on a thread of its own and takes its one message without blocking.
TimelinePollMessage poll_once() {
  auto [tx, rx] = make_channel<TimelinePollMessage>();
  std::thread worker(timeline_poll_worker, std::move(tx));
  worker.join();
  auto first = rx.try_recv();
  EXPECT_EQ(first.status, RecvStatus::Value);
  EXPECT_EQ(rx.try_recv().status, RecvStatus::Disconnected);
  if (!first.value) return std::string("no message");
  return std::move(*first.value);
}

TEST(TimelinePoll, SendsNamesAndCurrentName) {
  FakeResolve fake("basic");
  EXPECT_EQ(std::get<TimelineListing>(poll_once()), (TimelineListing{{"Cut A", "Cut B"}, "Cut A"}));
}

TEST(TimelinePoll, UnreadableCurrentNameIsAbsent) {
  FakeResolve fake("basic");
  fake.exec("fake.fault('GetName', target='Cut A', raises='x', after=1)");
  EXPECT_EQ(std::get<TimelineListing>(poll_once()), (TimelineListing{{"Cut A", "Cut B"}, std::nullopt}));
  fake.exec("fake.clear_faults(); fake.project().current_timeline = None");
  EXPECT_EQ(std::get<TimelineListing>(poll_once()), (TimelineListing{{"Cut A", "Cut B"}, std::nullopt}));
}

TEST(TimelinePoll, SendsTheErrorTextWhenListingFails) {
  FakeResolve fake("basic");
  fake.set_running(false);
  EXPECT_EQ(std::get<std::string>(poll_once()),
            "resolve init: AttributeError: 'NoneType' object has no attribute 'GetProjectManager'");
  fake.set_running(true);
  fake.fault_raise("GetTimelineCount", "", "busy");
  EXPECT_EQ(std::get<std::string>(poll_once()), "GetTimelineCount failed: FakeResolveError: busy");
  EXPECT_EQ(fake.count("GetName"), 0);
}

TEST(TimelinePoll, AbandonedPollRunsToItsEnd) {
  FakeResolve fake("basic");
  auto [tx, rx] = make_channel<TimelinePollMessage>();
  rx.close();
  std::thread worker(timeline_poll_worker, std::move(tx));
  worker.join();
  EXPECT_EQ(fake.count("GetTimelineByIndex"), 2);
  EXPECT_EQ(fake.count("GetName"), 3);
}

}  // namespace
}  // namespace corvane
