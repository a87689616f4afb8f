// Work that must happen at a time, for parts of the backend whose waits neither the connection
// thread (which never waits) nor the main thread (which may be busy) can make: a thread of its
// own ("x11-timeouts"), started at the first use, runs each piece of work once its time has
// come. Work still waiting when the owner goes is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace platform::x11 {

class Timeouts {
 public:
  using Time = std::chrono::steady_clock::time_point;

  Timeouts() = default;
  ~Timeouts();
  Timeouts(const Timeouts&) = delete;
  Timeouts& operator=(const Timeouts&) = delete;

  // Runs `work` on the timeouts thread at `when` (at once when that has passed).
  void at(Time when, std::function<void()> work);
  // Drops the work still waiting and ends the thread once the work in progress returns. Work
  // must not own what owns the Timeouts: its owner stops them from another thread.
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<Time, std::function<void()>> work_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace platform::x11
