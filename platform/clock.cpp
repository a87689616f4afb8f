/*
 * Keeps the uptime clock's shared state, whether it is manual and its current reading, behind one
 * mutex. advance() and use_monotonic() wake every run loop only after the lock is released, so
 * woken loops can read the new time without blocking. use_manual() wakes nothing.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

#include "platform/run_loop.h"

namespace platform {

namespace {

std::mutex clock_mutex;
bool manual = false;
double manual_now = 0;

}  // namespace

double Clock::uptime() {
  {
    std::lock_guard lock(clock_mutex);
    if (manual) return manual_now;
  }
  auto since_boot = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since_boot).count();
}

uint64_t Clock::uptime_nanoseconds() {
  double ns = uptime() * 1e9;
  // The negated comparison sends NaN to 0 as well as negatives.
  if (!(ns > 0)) return 0;
  if (ns >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(ns);
}

void Clock::use_manual(double start) {
  std::lock_guard lock(clock_mutex);
  manual = true;
  manual_now = start;
}

void Clock::advance(double seconds) {
  {
    std::lock_guard lock(clock_mutex);
    manual_now += seconds;
  }
  RunLoop::wake_all();
}

void Clock::use_monotonic() {
  {
    std::lock_guard lock(clock_mutex);
    manual = false;
  }
  RunLoop::wake_all();
}

bool Clock::is_manual() {
  std::lock_guard lock(clock_mutex);
  return manual;
}

}  // namespace platform
