// The process's uptime clock (NSProcessInfo systemUptime, CGEvent timestamps, run-loop timers).
// It reads the monotonic clock; tests may switch it to a manual clock that only moves when told,
// so that timers and timestamps can be checked without sleeping.
#pragma once

#include <cstdint>

namespace platform {

class Clock {
 public:
  // Seconds since boot (or since the manual clock's start).
  static double uptime();
  // Nanoseconds, as CGEvent timestamps hold them: negative gives 0, beyond range saturates.
  static uint64_t uptime_nanoseconds();

  // Test hooks. While manual, uptime() answers `start` plus what advance() added; advancing
  // wakes every run loop so that timers that came due fire.
  static void use_manual(double start);
  static void advance(double seconds);
  static void use_monotonic();
  static bool is_manual();
};

// Switches the clock to manual for a test and back to the monotonic clock at the end.
class ScopedManualClock {
 public:
  explicit ScopedManualClock(double start = 1000.0) { Clock::use_manual(start); }
  ~ScopedManualClock() { Clock::use_monotonic(); }
  ScopedManualClock(const ScopedManualClock&) = delete;
  ScopedManualClock& operator=(const ScopedManualClock&) = delete;
};

}  // namespace platform
