// Which windows lie at a point, without looking at every window: rectangles filed by the
// square cells of a coarse grid that they touch.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "geometry/bounds.h"

namespace sharing_tabs {

class WindowGrid {
 public:
  // Files `id` under its rectangle; a rectangle that can hold no point is not filed.
  void insert(uint32_t id, const geometry::ScreenBounds& bounds);
  // Takes `id` out; `bounds` must be the rectangle it was filed under.
  void remove(uint32_t id, const geometry::ScreenBounds& bounds);
  void clear();
  // The ids filed in the point's cell: every rectangle that holds the point is among them,
  // with some that only lie near it.
  void near(double x, double y, std::vector<uint32_t>& out) const;

 private:
  struct Cells {
    int64_t x0, y0, x1, y1;
    bool filed() const { return x0 <= x1 && y0 <= y1; }
    int64_t count() const { return (x1 - x0 + 1) * (y1 - y0 + 1); }
  };
  static Cells cells_of(const geometry::ScreenBounds& bounds);
  static uint64_t key(int64_t x, int64_t y);

  std::unordered_map<uint64_t, std::vector<uint32_t>> cells_;
  // Rectangles over too many cells (a bogus or huge window) are looked at for every point.
  std::unordered_set<uint32_t> large_;
};

}  // namespace sharing_tabs
