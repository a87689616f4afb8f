// Waiting a short while on the uptime clock: real sleeping, or, while a test drives the clock by
// hand, moving it on by the same amount.
#pragma once

#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace trellune_native {

inline void waitFor(double seconds) {
  if (platform::Clock::is_manual()) {
    platform::Clock::advance(seconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace trellune_native
