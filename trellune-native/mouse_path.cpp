/*
 * Gathers local pointer points from the observer callback into one mutex-guarded list, which the
 * host takes whole with a swap.
 */
#include "mouse_path.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace trellune_native {

namespace {

constexpr size_t kMaxPathBytes = 2048;

std::mutex mousePathLock;
std::vector<PathPoint> mousePath;

// Truncation toward zero, saturated to the 32-bit range (NaN gives 0).
int32_t truncate_to_int32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

}  // namespace

void eventsCallback(void*, platform::Point point) {
  std::lock_guard lock(mousePathLock);
  // The size test runs before the append, so an oversized list is emptied and restarts with the
  // new point.
  if (mousePath.size() * sizeof(PathPoint) > kMaxPathBytes) mousePath.clear();
  mousePath.push_back(PathPoint{truncate_to_int32(point.x), truncate_to_int32(point.y)});
}

std::vector<PathPoint> takeMousePath() {
  std::lock_guard lock(mousePathLock);
  std::vector<PathPoint> taken;
  // The swap hands the points over without copying and leaves the shared list empty for the next
  // fetch.
  taken.swap(mousePath);
  return taken;
}

}  // namespace trellune_native
