/*
 * Files each window id under every 512-unit grid cell its rectangle reaches, with the two cell
 * coordinates packed into one 64-bit key. A point query reads only the point's cell plus the ids
 * too large to file. remove recomputes the cells from the rectangle it is given, so it must get
 * the same rectangle insert did.
 */
#include "sharing-tabs/window_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sharing_tabs {
namespace {

constexpr double cell_size = 512;
// A 2560 x 1440 window touches at most 24 cells; one touching more is kept aside.
constexpr int64_t max_cells = 64;

// Floor division sends negatives to lower cells (-1 to -1, 1024 to 2). The int32 clamp keeps the
// conversion defined and lets key pack the result without losing distinct values.
int64_t cell(double coordinate) {
  const double limit = std::numeric_limits<int32_t>::max();
  return static_cast<int64_t>(std::clamp(std::floor(coordinate / cell_size), -limit, limit));
}

}  // namespace

WindowGrid::Cells WindowGrid::cells_of(const geometry::ScreenBounds& b) {
  const bool holds_points = std::isfinite(b.x()) && std::isfinite(b.y()) &&
                            std::isfinite(b.width()) && std::isfinite(b.height()) &&
                            b.width() > 0 && b.height() > 0;
  // These bounds fail filed(), so insert and remove do nothing.
  if (!holds_points) return {0, 0, -1, -1};
  // The upper cell comes from the exclusive edge, so x 0 and width 512 is filed in cells 0 and 1.
  return {cell(b.x()), cell(b.y()), cell(b.x() + b.width()), cell(b.y() + b.height())};
}

// Casting through uint32_t keeps the low 32 bits, so cell -1 becomes 0xFFFFFFFF in its half and
// stays distinct from every non-negative cell.
uint64_t WindowGrid::key(int64_t x, int64_t y) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y);
}

void WindowGrid::insert(uint32_t id, const geometry::ScreenBounds& bounds) {
  const Cells c = cells_of(bounds);
  if (!c.filed()) return;
  // Example: a window 40000 wide covers about 79 columns, more than the limit, so it goes to
  // large_ instead.
  if (c.count() > max_cells) {
    large_.insert(id);
    return;
  }
  for (int64_t x = c.x0; x <= c.x1; ++x)
    for (int64_t y = c.y0; y <= c.y1; ++y)
      cells_[key(x, y)].push_back(id);
}

void WindowGrid::remove(uint32_t id, const geometry::ScreenBounds& bounds) {
  const Cells c = cells_of(bounds);
  if (!c.filed()) return;
  if (c.count() > max_cells) {
    large_.erase(id);
    return;
  }
  for (int64_t x = c.x0; x <= c.x1; ++x) {
    for (int64_t y = c.y0; y <= c.y1; ++y) {
      auto found = cells_.find(key(x, y));
      if (found == cells_.end()) continue;
      auto& ids = found->second;
      if (auto at = std::find(ids.begin(), ids.end(), id); at != ids.end()) {
        *at = ids.back();
        ids.pop_back();
      }
      // An empty cell is erased so the map holds only cells in use.
      if (ids.empty()) cells_.erase(found);
    }
  }
}

void WindowGrid::clear() {
  cells_.clear();
  large_.clear();
}

// Appends without clearing `out`. A non-finite point returns nothing, not even the large ids.
void WindowGrid::near(double x, double y, std::vector<uint32_t>& out) const {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  if (auto found = cells_.find(key(cell(x), cell(y))); found != cells_.end())
    out.insert(out.end(), found->second.begin(), found->second.end());
  out.insert(out.end(), large_.begin(), large_.end());
}

}  // namespace sharing_tabs
