#include "share_box_layout.h"

#include <algorithm>
#include <cmath>

namespace trellune_native::share_box {

namespace {

using platform::Point;
using platform::Rect;
using platform::Size;

// How far the rounded corner cuts into a row `dy` points from its arc's centre line: the
// transparent outside of the arc, where clicks pass through.
double cornerCut(double dy) {
  if (dy <= 0) return 0;
  if (dy >= kCornerRadius) return kCornerRadius;
  return kCornerRadius - std::sqrt(kCornerRadius * kCornerRadius - dy * dy);
}

// Distance of a height from the centre line of the nearest corner arcs (0 between them).
double dyFromCornerArc(double y, double height) {
  return std::max({0.0, kCornerRadius - y, y - (height - kCornerRadius)});
}

bool inRingOrCaption(Point p, Size s) {
  return p.x < kBorderWidth || p.x > s.width - kBorderWidth || p.y < kBorderWidth ||
         p.y > s.height - kBorderWidth || p.y > s.height - kCaptionStrip;
}

bool fullRow(double y, Size s) {
  return y < kBorderWidth || y > s.height - kBorderWidth || y > s.height - kCaptionStrip;
}

}  // namespace

ControlFrames controlFrames(Size content) {
  const double w = content.width, h = content.height;
  return {
      Rect::make(0, 0, w, h),
      Rect::make(3, h - 24, w - 6, 21),
      Rect::make(9, h - 18, 12, 12),
      Rect::make(w - 23.52, h - 19.26, 14.52, 14.52),
      Rect::make(27, h - 17, w - 54, 12),
  };
}

bool takesClick(Point p, Size s) {
  if (!Rect::make(0, 0, s.width, s.height).contains_closed(p)) return false;
  const bool cornerX = p.x < kCornerRadius || p.x > s.width - kCornerRadius;
  const bool cornerY = p.y < kCornerRadius || p.y > s.height - kCornerRadius;
  if (cornerX && cornerY) {
    const Point centre{p.x < kCornerRadius ? kCornerRadius : s.width - kCornerRadius,
                       p.y < kCornerRadius ? kCornerRadius : s.height - kCornerRadius};
    if (std::hypot(p.x - centre.x, p.y - centre.y) > kCornerRadius) return false;
  }
  return inRingOrCaption(p, s);
}

std::vector<Rect> inputRegion(Size s) {
  std::vector<Rect> region;
  if (!(s.width > 0) || !(s.height > 0)) return {Rect::make(0, 0, 0, 0)};
  // Heights where the rule changes, plus every point through the rounded corners.
  std::vector<double> cuts{0, kBorderWidth, s.height - kCaptionStrip, s.height - kBorderWidth,
                           s.height};
  for (double d = 0; d <= kCornerRadius; ++d) {
    cuts.push_back(d);
    cuts.push_back(s.height - d);
  }
  std::erase_if(cuts, [&](double y) { return y < 0 || y > s.height; });
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const double y0 = cuts[i], y1 = cuts[i + 1], mid = (y0 + y1) / 2;
    const double cut = cornerCut(dyFromCornerArc(mid, s.height));
    const double left = cut, right = s.width - cut;
    auto add = [&](double x0, double x1) {
      x0 = std::max(x0, left);
      x1 = std::min(x1, right);
      // Top-left origin: the row [y0, y1) from the bottom is [h - y1, h - y0) from the top.
      if (x1 > x0) region.push_back(Rect::make(x0, s.height - y1, x1 - x0, y1 - y0));
    };
    if (fullRow(mid, s)) {
      add(0, s.width);
    } else {
      add(0, kBorderWidth);
      add(s.width - kBorderWidth, s.width);
    }
  }
  if (region.empty()) region.push_back(Rect::make(0, 0, 0, 0));
  return region;
}

CursorChoice cursorForPoint(Point p, Size s) {
  const double w = s.width, h = s.height;
  const bool left = p.x <= kResizeCorner, right = p.x >= w - kResizeCorner;
  const bool bottom = p.y <= kResizeCorner, top = p.y >= h - kResizeCorner;
  if ((left || right) && (top || bottom)) {
    const Rect square = Rect::make(left ? 0 : w - kResizeCorner, bottom ? 0 : h - kResizeCorner,
                                   kResizeCorner, kResizeCorner);
    // Top-left and bottom-right share one diagonal, the other two the other.
    const bool nwse = left == top;
    return {nwse ? kResizeNorthWestSouthEastCursor : kResizeNorthEastSouthWestCursor, square};
  }
  if (p.y >= h - kBorderWidth) return {kResizeUpDownCursor, Rect::make(10, h - 3, w - 20, 3)};
  if (p.y <= kBorderWidth) return {kResizeUpDownCursor, Rect::make(10, 0, w - 20, 3)};
  if (p.x <= kBorderWidth) return {kResizeLeftRightCursor, Rect::make(0, 10, 3, h - 20)};
  if (p.x >= w - kBorderWidth) return {kResizeLeftRightCursor, Rect::make(w - 3, 10, 3, h - 20)};
  return {kArrowCursor, std::nullopt};
}

std::vector<TrackingArea> buttonTrackingAreas(Size content) {
  const ControlFrames frames = controlFrames(content);
  return {{frames.closeButton, "button", "close"}, {frames.playPauseButton, "button", "playPause"}};
}

std::vector<TrackingArea> cornerAndGeneralTrackingAreas(Size s) {
  const double w = s.width, h = s.height, c = kResizeCorner;
  return {{Rect::make(0, 0, w, h), "area", "mouse-tracking"},
          {Rect::make(0, 0, c, c), "corner", "bottom-left"},
          {Rect::make(w - c, 0, c, c), "corner", "bottom-right"},
          {Rect::make(0, h - c, c, c), "corner", "top-left"},
          {Rect::make(w - c, h - c, c, c), "corner", "top-right"}};
}

}  // namespace trellune_native::share_box
