/*
 * Turns fractional wheel deltas into whole clicks and keeps the fraction: a remainder of 0.4 plus
 * 0.8 posts 1 and keeps 0.2, while a delta against the remainder first discards it.
 */
#include "platform/x11/wheel.h"

#include <cmath>

namespace platform::x11 {

int WheelAccumulator::add(double clicks) {
  if (std::isnan(clicks) || clicks == 0) return 0;
  if ((clicks > 0) != (remainder_ > 0) && remainder_ != 0) remainder_ = 0;
  const double total = remainder_ + clicks;
  const double whole = std::trunc(total);
  if (std::fabs(whole) > kMaxClicksPerEvent) {
    remainder_ = 0;
    return whole > 0 ? kMaxClicksPerEvent : -kMaxClicksPerEvent;
  }
  remainder_ = total - whole;
  return static_cast<int>(whole);
}

}  // namespace platform::x11
