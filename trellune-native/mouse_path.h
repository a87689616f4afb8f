// The local user's pointer path between two fetches by the host: at most 257 points, the list
// starting over when it holds more than 256.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace trellune_native {

struct PathPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// The observer's callback: appends the point (truncated to integers).
void eventsCallback(void* refCon, platform::Point point);

// The points collected since the last fetch, in order; the path starts empty again.
std::vector<PathPoint> takeMousePath();

}  // namespace trellune_native
