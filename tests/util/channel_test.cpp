#include "util/channel.h"

#include <gtest/gtest.h>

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

TEST(Channel, BoundedSenderWaitsAndIsReleasedWhenReceiverDrops) {
  auto [tx, rx] = make_channel<int>(2);
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  std::thread producer([sender = tx] { EXPECT_FALSE(sender.send(3)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  rx.close();
  producer.join();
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
