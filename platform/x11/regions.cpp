/*
 * Builds X shape regions as lists of 16-bit rectangles. opaque_region and rounded_rectangle scan
 * rows into runs of covered pixels and feed them to Bands, which stretches the previous row's
 * rectangles downward while consecutive rows repeat the same runs. intersect, pixels_of and area
 * work on such lists directly. Sizes are clamped to kLargest before anything is cast to X's 16-bit
 * fields.
 */
#include "platform/x11/regions.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform::x11 {

namespace {

// X coordinates and sizes are 16-bit; the backend's windows never exceed them.
constexpr int32_t kLargest = 32767;

// Runs are compared whole with ==, so two rows merge only when every begin and end matches.
struct Run {
  int32_t begin, end;  // [begin, end)
  friend bool operator==(const Run&, const Run&) = default;
};

// The casts are lossless only for values within 0..kLargest; every caller clamps its sizes first.
xcb_rectangle_t rectangle(int32_t x, int32_t y, int32_t w, int32_t h) {
  return xcb_rectangle_t{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w),
                         static_cast<uint16_t>(h)};
}

// Builds a region from rows of runs, merging each row into the rectangles of the row above
// when its runs are the same.
class Bands {
 public:
  // `open_` holds the indices in `out_` of the rectangles started for `last_`. Example: rows 3 and
  // 4 both with the run [2,5) give one rectangle at y 3 of height 2. A row that differs, or is not
  // directly below the previous one, starts new rectangles.
  void add_row(int32_t y, std::vector<Run> runs) {
    if (runs == last_ && y == last_y_ + 1 && !open_.empty()) {
      for (size_t i : open_)
        ++out_[i].height;
    } else {
      open_.clear();
      for (const Run& r : runs) {
        open_.push_back(out_.size());
        out_.push_back(rectangle(r.begin, y, r.end - r.begin, 1));
      }
      last_ = std::move(runs);
    }
    last_y_ = y;
  }
  Region take() { return std::move(out_); }

 private:
  Region out_;
  std::vector<size_t> open_;
  std::vector<Run> last_;
  // -2 makes sure row 0 never counts as continuing a previous row, since -2 + 1 is not 0.
  int32_t last_y_ = -2;
};

}  // namespace

Region opaque_region(const uint32_t* argb, uint32_t width, uint32_t height, uint8_t min_alpha) {
  Bands bands;
  const int32_t w = static_cast<int32_t>(std::min<uint32_t>(width, kLargest));
  const int32_t h = static_cast<int32_t>(std::min<uint32_t>(height, kLargest));
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* row = argb + static_cast<size_t>(y) * width;
    std::vector<Run> runs;
    for (int32_t x = 0; x < w;) {
      // Alpha is the top byte. The inner loops alternate between skipping pixels below `min_alpha`
      // and collecting a run of pixels at or above it.
      while (x < w && (row[x] >> 24) < min_alpha)
        ++x;
      const int32_t begin = x;
      while (x < w && (row[x] >> 24) >= min_alpha)
        ++x;
      if (x > begin) runs.push_back({begin, x});
    }
    // Rows with no runs are not added, so the next covered row's y breaks continuity and starts
    // fresh rectangles rather than stretching across the gap.
    if (!runs.empty()) bands.add_row(y, std::move(runs));
  }
  return bands.take();
}

Region rounded_rectangle(uint32_t width, uint32_t height, double radius) {
  const int32_t w = static_cast<int32_t>(std::min<uint32_t>(width, kLargest));
  const int32_t h = static_cast<int32_t>(std::min<uint32_t>(height, kLargest));
  if (w == 0 || h == 0) return {};
  // A NaN or infinite radius counts as 0, which gives the whole rectangle. Otherwise the radius is
  // clamped to at most half the shorter side.
  const double r = std::isfinite(radius) ? std::clamp(radius, 0.0, std::min(w, h) / 2.0) : 0.0;
  if (r <= 0) return {rectangle(0, 0, w, h)};
  Bands bands;
  for (int32_t y = 0; y < h; ++y) {
    // The distance of the row's centre from the corner circles' centres, inside the corner bands.
    const double from_edge = std::min(y + 0.5, h - (y + 0.5));
    int32_t inset = 0;
    // Worked example with r 4 and row 0: from_edge 0.5, dy 3.5, reach 4 - sqrt(3.75) ≈ 2.06, so
    // inset = ceil(1.56) = 2 and the run is [2, w-2). The centre of pixel 2 (dx 1.5) lies inside
    // the circle; the centre of pixel 1 (dx 2.5) does not.
    if (from_edge < r) {
      const double dy = r - from_edge;
      const double reach = r - std::sqrt(r * r - dy * dy);   // the circle's edge from the side
      inset = static_cast<int32_t>(std::ceil(reach - 0.5));  // first pixel centre inside
    }
    // A row whose insets meet or cross has no pixels and is left out.
    if (2 * inset < w) bands.add_row(y, {{inset, w - inset}});
  }
  return bands.take();
}

// Compares every pair of rectangles, so the cost is the product of the two sizes. When both inputs
// are disjoint, the pieces are too.
Region intersect(const Region& a, const Region& b) {
  Region out;
  for (const auto& p : a) {
    for (const auto& q : b) {
      const int32_t x = std::max<int32_t>(p.x, q.x), y = std::max<int32_t>(p.y, q.y);
      const int32_t right = std::min<int32_t>(p.x + p.width, q.x + q.width);
      const int32_t bottom = std::min<int32_t>(p.y + p.height, q.y + q.height);
      if (right > x && bottom > y) out.push_back(rectangle(x, y, right - x, bottom - y));
    }
  }
  return out;
}

// Edges are rounded outward, so any partly touched pixel counts. Example: x 1.5 with width 2 ends
// at 3.5 and covers pixels 1 to 3 (x0 1, x1 4). The result is clipped to the window.
Region pixels_of(const std::vector<Rect>& rects, uint32_t width, uint32_t height) {
  const double w = std::min<uint32_t>(width, kLargest), h = std::min<uint32_t>(height, kLargest);
  Region out;
  for (const Rect& r : rects) {
    if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width()) ||
        !std::isfinite(r.height()) || r.width() <= 0 || r.height() <= 0)
      continue;
    const double x0 = std::clamp(std::floor(r.x()), 0.0, w);
    const double y0 = std::clamp(std::floor(r.y()), 0.0, h);
    const double x1 = std::clamp(std::ceil(r.max_x()), 0.0, w);
    const double y1 = std::clamp(std::ceil(r.max_y()), 0.0, h);
    if (x1 <= x0 || y1 <= y0) continue;
    out.push_back(rectangle(static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                            static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)));
  }
  return out;
}

// Each product is widened to 64 bits before it is added, so large rectangles do not wrap the
// total.
uint64_t area(const Region& region) {
  uint64_t total = 0;
  for (const auto& r : region)
    total += uint64_t{r.width} * r.height;
  return total;
}

}  // namespace platform::x11
