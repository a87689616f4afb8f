// Scroll deltas as wheel clicks. X programs scroll on the buttons of a wheel (4 up, 5 down,
// 6 left, 7 right); a scroll event's lines or pixels become whole clicks, and what is left of
// a click waits for the next delta in the same direction.
#pragma once

#include <cstdint>

namespace platform::x11 {

// The ratio GTK and browsers on X use between a wheel click and pixels of smooth scrolling.
inline constexpr double kPixelsPerClick = 160.0 / 3.0;
// One line is one click.
inline constexpr double kLinesPerClick = 1.0;
// At most this many clicks for one event (about a hundred lines): a runaway delta must not
// keep the server busy for minutes.
inline constexpr int kMaxClicksPerEvent = 100;

// Buttons 4 and 5 (or 6 and 7) for one axis.
class WheelAccumulator {
 public:
  // Adds `clicks` (fractional, positive = up or left as the platform's wheel deltas are) and
  // answers the whole clicks to post now, within +-kMaxClicksPerEvent. The remainder is kept
  // and dropped when the direction changes; not-a-number adds nothing.
  int add(double clicks);
  double remainder() const { return remainder_; }

 private:
  double remainder_ = 0;
};

}  // namespace platform::x11
