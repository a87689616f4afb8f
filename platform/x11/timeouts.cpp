/*
 * Runs timed work on one thread that starts only when first needed: at adds work to a time-ordered
 * multimap and wakes the thread, run waits for the earliest time and runs due work one piece at a
 * time, and stop clears the queue, wakes the thread and joins it.
 */
#include "platform/x11/timeouts.h"

#include "trellune-shared/thread.h"

namespace platform::x11 {

Timeouts::~Timeouts() {
  stop();
}

void Timeouts::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    work_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Timeouts::at(Time when, std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    work_.emplace(when, std::move(work));
    if (!thread_.joinable())
      thread_ = trellune_shared::spawn_named_thread("x11-timeouts", [this] { run(); });
  }
  changed_.notify_all();
}

void Timeouts::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (work_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const Time first = work_.begin()->first;
    if (std::chrono::steady_clock::now() < first) {
      changed_.wait_until(lock, first);
      continue;
    }
    auto work = std::move(work_.begin()->second);
    work_.erase(work_.begin());
    // The lock is released while work runs, so work can call at without deadlocking.
    lock.unlock();
    work();
    lock.lock();
  }
}

}  // namespace platform::x11
