#include "util/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace corvane {
namespace {

TEST(Channel, NonBlockingReceiveAndDisconnect) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
  EXPECT_TRUE(tx.send(1));
  auto got = rx.try_recv();
  ASSERT_EQ(got.status, RecvStatus::Value);
  EXPECT_EQ(*got.value, 1);
  { auto moved = std::move(tx); }
  EXPECT_EQ(rx.try_recv().status, RecvStatus::Disconnected);
}

TEST(Channel, SendFailsOnceReceiverIsGone) {
  auto [tx, rx] = make_channel<std::string>();
  rx.close();
  EXPECT_FALSE(tx.send("late"));
  EXPECT_FALSE(tx.receiver_alive());
}

// A send into a full channel waits, and only for room or for the receiver to go: once it
// waits, taking a value lets it through, and dropping the receiver fails it.
TEST(Channel, BoundedSenderWaitsAndIsReleasedWhenReceiverDrops) {
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "receiver dropped" : "value taken");
    auto [tx, rx] = make_channel<int>(2);
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx.send(2));
    std::atomic<bool> returned{false};
    std::atomic<bool> sent{false};
    std::thread producer([sender = tx, &returned, &sent] {
      sent = sender.send(3);
      returned = true;
    });
    // A send that did not wait returns instead of waiting: the loop ends either way.
    while (rx.senders_waiting() == 0 && !returned) std::this_thread::yield();
    EXPECT_FALSE(returned) << "the send into a full channel did not wait";
    if (drop) {
      rx.close();
    } else {
      EXPECT_EQ(rx.try_recv().value, std::optional<int>(1));
    }
    producer.join();
    EXPECT_EQ(sent.load(), !drop);
    EXPECT_EQ(rx.senders_waiting(), 0u);
    if (!drop) {
      EXPECT_EQ(rx.try_recv().value, std::optional<int>(2));
      EXPECT_EQ(rx.try_recv().value, std::optional<int>(3));
    }
  }
}

TEST(Channel, ManyProducersAllValuesArrive) {
  auto [tx, rx] = make_channel<int>(4);
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t) {
    producers.emplace_back([sender = tx, t] {
      for (int i = 0; i < 1000; ++i) sender.send(t * 1000 + i);
    });
  }
  { auto drop = std::move(tx); }
  long long sum = 0;
  int count = 0;
  while (auto v = rx.recv()) {
    sum += *v;
    ++count;
  }
  for (auto& p : producers) p.join();
  EXPECT_EQ(count, 4000);
  EXPECT_EQ(sum, 3999LL * 4000 / 2);
}

}  // namespace
}  // namespace corvane
