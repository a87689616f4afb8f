/*
 * Exercises bounded and unbounded queues, select over several receivers, and watch channels. Most
 * tests pair one thread that sends or drops an endpoint with another that blocks on it. They pin
 * down how sender and receiver lifetimes turn into Full, Disconnected, Closed and Timeout results,
 * and that a watch receiver sees only the newest value.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "trellune-shared/channel.h"
#include "trellune-shared/watch.h"

namespace trellune_shared {
namespace {

using namespace std::chrono_literals;

TEST(BoundedQueue, TrySendTellsFullFromDisconnected) {
  auto [tx, rx] = bounded<int>(2);
  EXPECT_EQ(tx.try_send(1), TrySend::Sent);
  EXPECT_EQ(tx.try_send(2), TrySend::Sent);
  int third = 3;
  EXPECT_EQ(tx.try_send(third), TrySend::Full);
  EXPECT_EQ(third, 3);  // left with the caller
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(tx.try_send(third), TrySend::Sent);
  // Dropping the only receiver makes both try_send and send fail.
  rx.reset();
  EXPECT_EQ(tx.try_send(4), TrySend::Disconnected);
  EXPECT_FALSE(tx.send(5));
}

TEST(BoundedQueue, BlockedSenderIsReleasedWhenReceiverGoes) {
  auto [tx, rx] = bounded<int>(1);
  ASSERT_TRUE(tx.send(1));
  bool delivered = true;
  // The lambda holds its own copy of tx, and its send blocks on the full queue until the receiver
  // goes.
  std::thread sender([&, tx = tx] { delivered = tx.send(2); });
  rx.reset();
  sender.join();
  EXPECT_FALSE(delivered);
}

TEST(BoundedQueue, BlockedSenderProceedsWhenRoomIsMade) {
  auto [tx, rx] = bounded<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::thread sender([tx = tx] { ASSERT_TRUE(tx.send(2)); });
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  sender.join();
}

TEST(Queues, ReceiverDrainsThenSeesDisconnectOnceEverySenderIsGone) {
  for (bool is_bounded : {true, false}) {
    SCOPED_TRACE(is_bounded ? "bounded" : "unbounded");
    auto [tx, rx] = is_bounded ? bounded<std::string>(8) : unbounded<std::string>();
    Sender<std::string> second = tx;
    ASSERT_TRUE(tx.send("a"));
    ASSERT_TRUE(second.send("b"));
    tx.reset();
    EXPECT_EQ(rx.try_recv().value, "a");
    EXPECT_EQ(rx.recv_timeout(10ms).status, RecvStatus::Received);
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);  // one sender is still alive
    EXPECT_EQ(rx.recv_timeout(1ms).status, RecvStatus::Timeout);
    // The last sender is dropped on another thread, so recv below may block first and then wakes
    // with nullopt.
    std::thread last([s = std::move(second)]() mutable { s.reset(); });
    EXPECT_EQ(rx.recv(), std::nullopt);
    EXPECT_EQ(rx.recv_timeout(1s).status, RecvStatus::Disconnected);
    last.join();
  }
}

TEST(Queues, ValuesFromEachSenderArriveInOrder) {
  auto [tx, rx] = bounded<std::pair<int, int>>(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([t, tx = tx] {
      for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(tx.send({t, i}));
    });
  }
  // Only the threads' copies remain, so recv returns nullopt once all three threads finish and
  // drop them.
  tx.reset();
  int next[3] = {0, 0, 0};
  while (auto item = rx.recv()) {
    // Each pair carries its sender's index and counter, so ordering is checked per sender even
    // though the senders interleave.
    EXPECT_EQ(item->second, next[item->first]++);
  }
  for (auto& thread : threads)
    thread.join();
  // Three senders of 500 values each make 1500 in total.
  EXPECT_EQ(next[0] + next[1] + next[2], 1500);
}

TEST(Select, ReportsTimeoutReadyAndClosed) {
  auto [tx_a, rx_a] = bounded<int>(8);
  auto [tx_b, rx_b] = unbounded<std::string>();
  // Result indices refer to positions in this vector: 0 for rx_a, 1 for rx_b.
  std::vector<detail::Selectable*> both{rx_a.selectable(), rx_b.selectable()};

  EXPECT_EQ(select(both, 5ms).kind, SelectResult::Kind::Timeout);

  std::thread sender([tx = tx_b] { ASSERT_TRUE(tx.send("hello")); });
  auto woke = select(both);
  sender.join();
  EXPECT_EQ(woke.kind, SelectResult::Kind::Ready);
  EXPECT_EQ(woke.index, 1u);
  EXPECT_EQ(rx_b.try_recv().value, "hello");

  std::thread closer([tx = std::move(tx_a)]() mutable { tx.reset(); });
  auto closed = select(both);
  closer.join();
  EXPECT_EQ(closed.kind, SelectResult::Kind::Closed);
  EXPECT_EQ(closed.index, 0u);
}

TEST(Select, QueuedValueIsReadyBeforeClose) {
  auto [tx, rx] = bounded<int>(8);
  ASSERT_TRUE(tx.send(7));
  tx.reset();
  std::vector<detail::Selectable*> one{rx.selectable()};
  // A zero timeout polls. A queued value is reported Ready even after its sender is gone, and
  // Closed only once it has been drained.
  EXPECT_EQ(select(one, 0ms).kind, SelectResult::Kind::Ready);
  EXPECT_EQ(rx.recv(), 7);
  EXPECT_EQ(select(one, 0ms).kind, SelectResult::Kind::Closed);
}

TEST(Watch, SlowReceiverReadsOnlyTheNewestValue) {
  auto [tx, rx] = watch<int>(0);
  // The initial value does not count as a change.
  EXPECT_EQ(rx.changed_timeout(1ms), WatchStatus::Timeout);
  for (int i = 1; i <= 5; ++i)
    tx.send(i);
  EXPECT_TRUE(rx.changed());
  // Five sends before the read collapse into one change holding 5.
  EXPECT_EQ(rx.borrow_and_update(), 5);
  EXPECT_EQ(rx.changed_timeout(1ms), WatchStatus::Timeout);

  auto second = tx.subscribe();
  // Sending from another thread makes changed() block until the value arrives; a receiver
  // subscribed before the send sees it too.
  std::thread publisher([&tx] { tx.send(6); });
  EXPECT_TRUE(rx.changed());
  publisher.join();
  EXPECT_EQ(rx.borrow_and_update(), 6);
  EXPECT_EQ(second.borrow_and_update(), 6);
}

TEST(Watch, ReceiverSeesSenderGone) {
  auto [tx, rx] = watch<std::string>("first");
  // Moving tx into the lambda drops it when the thread ends, just after the last send.
  std::thread dropper([tx = std::move(tx)]() mutable { tx.send("last"); });
  dropper.join();
  EXPECT_TRUE(rx.changed());  // the last value is still delivered
  EXPECT_EQ(rx.borrow_and_update(), "last");
  EXPECT_FALSE(rx.changed());
  EXPECT_FALSE(rx.sender_alive());
}

TEST(Watch, SendFailsOnceEveryReceiverIsGone) {
  auto [tx, rx] = watch<int>(0);
  std::optional<WatchReceiver<int>> copy(rx);
  { auto dropped = std::move(rx); }
  EXPECT_TRUE(tx.send(1));  // the copy still listens
  copy.reset();
  EXPECT_FALSE(tx.send(2));
  // A receiver subscribed after all the others are gone lets send succeed again.
  auto late = tx.subscribe();
  EXPECT_TRUE(tx.send(3));
  EXPECT_EQ(late.borrow(), 3);
}

}  // namespace
}  // namespace trellune_shared
