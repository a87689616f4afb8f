/*
 * Checks the run-loop layer: which thread counts as main, run_on_main_sync, sources and timers
 * bound to modes, stopping, and timers driven by the manual clock. Some tests drive
 * RunLoop::main() from the test body, because Google Test runs on the main thread. Others make a
 * loop of their own on a new std::thread through RunLoop::current(). Channels order the threads,
 * so the main thread spins its loop only after a worker has started or signalled.
 */
#include "platform/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "trellune-shared/channel.h"

namespace platform {
namespace {

TEST(MainThreadTest, GoogleTestRunsOnTheMainThread) {
  EXPECT_TRUE(is_main_thread());
  bool on_worker = true;
  std::thread([&] { on_worker = is_main_thread(); }).join();
  EXPECT_FALSE(on_worker);
}

TEST(MainThreadTest, RunOnMainSyncRunsDirectlyOnTheMainThread) {
  bool ran = false;
  run_on_main_sync([&] { ran = is_main_thread(); });
  EXPECT_TRUE(ran);
}

// The channel makes sure the worker has started before the main loop spins. The loop then runs in
// short 0.05 s slices until the worker's call returns.
TEST(MainThreadTest, RunOnMainSyncFromAWorkerWaitsForTheMainLoop) {
  auto [started_tx, started_rx] = trellune_shared::bounded<int>(1);
  std::atomic<bool> body_on_main{false};
  std::atomic<bool> returned{false};
  std::thread worker([&, tx = std::move(started_tx)]() mutable {
    (void)tx.send(1);
    run_on_main_sync([&] { body_on_main = is_main_thread(); });
    returned = true;
  });
  ASSERT_TRUE(started_rx.recv());
  // The body can only run while the main thread runs its loop.
  while (!returned)
    RunLoop::main()->run_in_mode(kCFRunLoopDefaultMode, 0.05, true);
  worker.join();
  EXPECT_TRUE(body_on_main);
}

TEST(MainThreadTest, TheWorkObserverHearsOfWorkQueuedFromAnyThreadForTheMainLoop) {
  auto [heard_tx, heard_rx] = trellune_shared::unbounded<int>();
  // The observer sends on a channel, so the test waits for the notice instead of polling the main
  // loop.
  RunLoop::main()->set_work_observer([tx = heard_tx] { (void)tx.send(1); });
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    run_on_main_sync([] {});
    returned = true;
  });
  // Served only when told: no polling of the main loop.
  ASSERT_TRUE(heard_rx.recv());
  // A single zero-timeout run is enough to serve the queued body once the observer has heard of
  // it.
  RunLoop::main()->run_in_mode(kCFRunLoopDefaultMode, 0, false);
  worker.join();
  EXPECT_TRUE(returned);
  // Removes the observer so that later tests do not call into this test's channel.
  RunLoop::main()->set_work_observer(nullptr);
}

TEST(RunLoopTest, SourcesDeliverOnTheLoopTheyWereAddedToUntilStopped) {
  auto source = RunLoopSource::create();
  // A source that has not yet been added to any loop refuses the signal.
  EXPECT_FALSE(source->signal([] {}));  // in no loop yet
  auto [ready_tx, ready_rx] = trellune_shared::bounded<std::shared_ptr<RunLoop>>(1);
  std::vector<int> seen;
  std::thread loop_thread([&, tx = std::move(ready_tx)]() mutable {
    auto loop = RunLoop::current();
    loop->add_source(source, kCFRunLoopCommonModes);
    (void)tx.send(loop);
    loop->run();  // returns once a delivered item stops it
  });
  auto loop = *ready_rx.recv();
  source->signal([&] { seen.push_back(1); });
  // Items run in the order they were signalled; the second one also stops the loop, which ends
  // loop_thread.
  source->signal([&, loop] {
    seen.push_back(2);
    loop->stop();
  });
  loop_thread.join();
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(RunLoopTest, ALoopWithNothingToWaitForFinishesAndAStopBeforeRunIsKept) {
  std::thread([] {
    auto loop = RunLoop::current();
    // A loop with no sources or timers returns Finished at once instead of waiting the 10 s.
    EXPECT_EQ(loop->run_in_mode(kCFRunLoopDefaultMode, 10, false), RunLoopRunResult::Finished);
    // This stop comes while the loop is not running, and it is kept for the next run even after a
    // source has been added.
    loop->stop();
    auto source = RunLoopSource::create();
    loop->add_source(source, kCFRunLoopDefaultMode);
    EXPECT_EQ(loop->run_in_mode(kCFRunLoopDefaultMode, 10, false), RunLoopRunResult::Stopped);
  }).join();
}

TEST(RunLoopTest, ItemsOfAnotherModeWaitForThatMode) {
  std::thread([] {
    auto loop = RunLoop::current();
    auto source = RunLoopSource::create();
    // The source is added only in the "tracking" mode, so a default-mode run leaves its item
    // pending.
    loop->add_source(source, "tracking");
    int ran = 0;
    source->signal([&] { ++ran; });
    EXPECT_EQ(loop->run_in_mode(kCFRunLoopDefaultMode, 0, false), RunLoopRunResult::Finished);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(loop->run_in_mode("tracking", 0, true), RunLoopRunResult::HandledSource);
    EXPECT_EQ(ran, 1);
  }).join();
}

TEST(RunLoopTest, TimersFireOnTheManualClock) {
  // The manual clock starts at 100: timer a fires once at 105, and timer b fires from 101 every
  // second.
  ScopedManualClock clock(100.0);
  int one_shot = 0;
  int repeating = 0;
  auto loop = RunLoop::main();
  auto a = RunLoopTimer::create(105.0, 0, [&](RunLoopTimer&) { ++one_shot; });
  auto b = RunLoopTimer::create(101.0, 1.0, [&](RunLoopTimer&) { ++repeating; });
  loop->add_timer(a, kCFRunLoopDefaultMode);
  // b is in the common modes, so default-mode runs also fire it.
  loop->add_timer(b, kCFRunLoopCommonModes);
  loop->run_in_mode(kCFRunLoopDefaultMode, 0, false);
  EXPECT_EQ(one_shot + repeating, 0);
  // By 104.5, b was due at 101, 102, 103 and 104, yet it counts only one firing.
  Clock::advance(4.5);  // 104.5: the repeating timer is due once (missed ticks coalesce)
  loop->run_in_mode(kCFRunLoopDefaultMode, 0, false);
  EXPECT_EQ(repeating, 1);
  EXPECT_EQ(one_shot, 0);
  // At 105.5, a fires and b fires a second time.
  Clock::advance(1.0);
  loop->run_in_mode(kCFRunLoopDefaultMode, 0, false);
  EXPECT_EQ(one_shot, 1);
  EXPECT_EQ(repeating, 2);
  // A one-shot timer is no longer valid once it has fired.
  EXPECT_FALSE(a->is_valid());
  b->invalidate();
  // Once b has been invalidated, it fires no more even though five more periods have passed.
  Clock::advance(5.0);
  loop->run_in_mode(kCFRunLoopDefaultMode, 0, false);
  EXPECT_EQ(repeating, 2);
}

}  // namespace
}  // namespace platform
