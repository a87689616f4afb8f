// The one clock behind every timer of the controller (waits, the quiet rule, the hover timer, the
// watchdog, the statistics). Tests use ManualClock and move time themselves.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "trellune-shared/channel.h"

namespace sharing_tabs {

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  // Waits until one of the queues has a value or is closed, or `timeout` passes on this clock.
  virtual trellune_shared::SelectResult wait(
      const std::vector<trellune_shared::detail::Selectable*>& queues, Duration timeout) = 0;
};

class SteadyClock : public Clock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  trellune_shared::SelectResult wait(
      const std::vector<trellune_shared::detail::Selectable*>& queues, Duration timeout) override {
    return trellune_shared::select(
        queues, std::chrono::ceil<std::chrono::milliseconds>(std::max(timeout, Duration::zero())));
  }
};

// Time moves only when told. A wait that finds nothing queued does not block: the time-out
// passes at once.
class ManualClock : public Clock {
 public:
  explicit ManualClock(TimePoint start = TimePoint(std::chrono::hours(1))) : now_(start) {}

  TimePoint now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void advance(Duration by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }
  trellune_shared::SelectResult wait(
      const std::vector<trellune_shared::detail::Selectable*>& queues, Duration timeout) override {
    auto result = trellune_shared::select(queues, std::chrono::milliseconds(0));
    if (result.kind == trellune_shared::SelectResult::Kind::Timeout) {
      advance(std::max(timeout, Duration::zero()));
    }
    return result;
  }

 private:
  std::mutex mutex_;
  TimePoint now_;
};

}  // namespace sharing_tabs
