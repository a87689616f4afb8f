/*
 * Computes the share box's geometry from its size alone, in points with a bottom-left origin.
 * controlFrames places the border, caption bar, buttons and label; takesClick and inputRegion
 * describe where clicks land: the border ring and caption strip, minus the transparent outside of
 * the rounded corners. targetAt sorts a point into a button, a resize edge or corner, or the
 * caption's move strip. cursorForResize and cursorForPoint turn that into a cursor and a
 * highlight, and resizedFrame turns a drag into a new frame.
 */
#include "share_box_layout.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace trellune_native::share_box {

namespace {

using platform::Point;
using platform::Rect;
using platform::Size;

// How far a rounded corner of radius `r` cuts into a row `dy` points from its arc's centre
// line: the transparent outside of the arc, where clicks pass through.
double cornerCut(double dy, double r) {
  if (dy <= 0) return 0;
  if (dy >= r) return r;
  // Example: r = 10, dy = 6 gives 10 - sqrt(100 - 36) = 2 points cut.
  return r - std::sqrt(r * r - dy * dy);
}

// Distance of a height from the centre line of the nearest corner arcs (0 between them).
double dyFromCornerArc(double y, double height, double r) {
  // Example: height 100, r 10: y = 4 gives 6, y = 50 gives 0, y = 97 gives 7.
  return std::max({0.0, r - y, y - (height - r)});
}

bool inRingOrCaption(Point p, Size s, bool caption) {
  // The ring is every point within kBorderWidth of an edge; the caption strip adds the top
  // kCaptionStrip points only when a caption bar exists.
  return p.x < kBorderWidth || p.x > s.width - kBorderWidth || p.y < kBorderWidth ||
         p.y > s.height - kBorderWidth || (caption && p.y > s.height - kCaptionStrip);
}

bool fullRow(double y, Size s, bool caption) {
  return y < kBorderWidth || y > s.height - kBorderWidth ||
         (caption && y > s.height - kCaptionStrip);
}

bool inside(Rect outer, Rect r) {
  // A rectangle with no area never counts as inside.
  return r.width() > 0 && r.height() > 0 && r.x() >= outer.x() && r.y() >= outer.y() &&
         r.max_x() <= outer.max_x() && r.max_y() <= outer.max_y();
}

bool overlaps(Rect a, Rect b) {
  // Strict comparisons: rectangles that only touch do not overlap.
  return a.x() < b.max_x() && b.x() < a.max_x() && a.y() < b.max_y() && b.y() < a.max_y();
}

// The corner squares: 15 points, at most half the box so that each point has one corner.
double cornerSquare(Size s) {
  // Example: a 20 x 100 box gives min(15, 10, 50) = 10.
  return std::max(0.0, std::min({kResizeCorner, s.width / 2, s.height / 2}));
}

double finiteOrZero(double v) {
  return std::isfinite(v) ? v : 0;
}

}  // namespace

ControlFrames controlFrames(Size content) {
  const double w = content.width, h = content.height;
  ControlFrames frames;
  frames.border = Rect::make(0, 0, w, h);
  // The radius is capped at half the shorter side, so opposite arcs never cross.
  frames.cornerRadius = std::max(0.0, std::min({kCornerRadius, w / 2, h / 2}));
  const Rect inner =
      Rect::make(kBorderWidth, kBorderWidth, w - 2 * kBorderWidth, h - 2 * kBorderWidth);
  // Example: a 200 x 100 box gives a bar at (3, 76), 194 wide and 21 tall, ending 3 points below
  // the top.
  const Rect caption = Rect::make(3, h - 24, w - 6, 21);
  // Its two rounded top corners need the bar's width.
  if (!inside(inner, caption) || caption.width() < 2 * kCornerRadius) return frames;
  frames.captionBar = caption;
  const Rect close = Rect::make(9, h - 18, 12, 12);
  if (inside(caption, close)) frames.closeButton = close;
  // Ends 9 points from the right edge, mirroring the close button's 9-point left inset.
  const Rect playPause = Rect::make(w - 23.52, h - 19.26, 14.52, 14.52);
  if (inside(caption, playPause) &&
      !(frames.closeButton && overlaps(*frames.closeButton, playPause)))
    frames.playPauseButton = playPause;
  // Spans from 27 points in to 27 points from the right; it is dropped when w <= 54.
  const Rect label = Rect::make(27, h - 17, w - 54, 12);
  if (label.width() > 0) frames.titleLabel = label;
  return frames;
}

bool takesClick(Point p, Size s) {
  if (!Rect::make(0, 0, s.width, s.height).contains_closed(p)) return false;
  const ControlFrames frames = controlFrames(s);
  const double r = frames.cornerRadius;
  const bool cornerX = p.x < r || p.x > s.width - r;
  const bool cornerY = p.y < r || p.y > s.height - r;
  if (cornerX && cornerY) {
    const Point centre{p.x < r ? r : s.width - r, p.y < r ? r : s.height - r};
    // Example: r = 10, box 100 x 100, p = (1, 1): the centre is (10, 10) and the distance is about
    // 12.7, so the click passes through.
    if (std::hypot(p.x - centre.x, p.y - centre.y) > r) return false;
  }
  return inRingOrCaption(p, s, frames.captionBar.has_value());
}

std::vector<Rect> inputRegion(Size s) {
  std::vector<Rect> region;
  // A zero, negative or NaN size yields one empty rectangle instead of an empty list; the same
  // holds further down when no row adds anything.
  if (!(s.width > 0) || !(s.height > 0)) return {Rect::make(0, 0, 0, 0)};
  const ControlFrames frames = controlFrames(s);
  const double r = frames.cornerRadius;
  const bool caption = frames.captionBar.has_value();
  // Heights where the rule changes, plus every point through the rounded corners.
  std::vector<double> cuts{
      0, kBorderWidth, s.height - kCaptionStrip, s.height - kBorderWidth, s.height,
      r, s.height - r};
  // One cut per whole point through each corner arc, so the rows step along the curve; r = 10 adds
  // 0..10 and h-10..h.
  for (double d = 0; d <= r; ++d) {
    cuts.push_back(d);
    cuts.push_back(s.height - d);
  }
  std::erase_if(cuts, [&](double y) { return y < 0 || y > s.height; });
  std::sort(cuts.begin(), cuts.end());
  // Cuts outside the box are dropped, then sorted and deduplicated so each band between neighbours
  // has positive height.
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    // Each band is classified by its midpoint, which lies strictly between two cuts.
    const double y0 = cuts[i], y1 = cuts[i + 1], mid = (y0 + y1) / 2;
    const double cut = cornerCut(dyFromCornerArc(mid, s.height, r), r);
    const double left = cut, right = s.width - cut;
    auto add = [&](double x0, double x1) {
      x0 = std::max(x0, left);
      x1 = std::min(x1, right);
      // Top-left origin: the row [y0, y1) from the bottom is [h - y1, h - y0) from the top.
      if (x1 > x0) region.push_back(Rect::make(x0, s.height - y1, x1 - x0, y1 - y0));
    };
    if (fullRow(mid, s, caption)) {
      add(0, s.width);
    } else {
      // Rows in the middle give only the left and right border strips, leaving the centre
      // click-through.
      add(0, kBorderWidth);
      add(s.width - kBorderWidth, s.width);
    }
  }
  if (region.empty()) region.push_back(Rect::make(0, 0, 0, 0));
  return region;
}

// Precedence: buttons first, then corner squares, then the top, bottom, left and right borders,
// then the caption strip as a move area.
PointerTarget targetAt(Point p, Size s) {
  const ControlFrames frames = controlFrames(s);
  if (frames.closeButton && frames.closeButton->contains_closed(p))
    return {PointerTarget::Kind::CloseButton};
  if (frames.playPauseButton && frames.playPauseButton->contains_closed(p))
    return {PointerTarget::Kind::PlayPauseButton};
  const double w = s.width, h = s.height, c = cornerSquare(s);
  // The comparisons are inclusive. Example: 200 x 100 box, p = (5, 95) is left and top, so it
  // resizes from kLeft | kTop.
  const bool left = p.x <= c, right = p.x >= w - c;
  const bool bottom = p.y <= c, top = p.y >= h - c;
  if ((left || right) && (top || bottom)) {
    const uint8_t edges = (left ? kLeft : kRight) | (bottom ? kBottom : kTop);
    return {PointerTarget::Kind::Resize, edges};
  }
  if (p.y >= h - kBorderWidth) return {PointerTarget::Kind::Resize, kTop};
  if (p.y <= kBorderWidth) return {PointerTarget::Kind::Resize, kBottom};
  if (p.x <= kBorderWidth) return {PointerTarget::Kind::Resize, kLeft};
  if (p.x >= w - kBorderWidth) return {PointerTarget::Kind::Resize, kRight};
  // The move strip exists only when controlFrames kept a caption bar.
  if (frames.captionBar && p.y > h - kCaptionStrip) return {PointerTarget::Kind::Move};
  return {};
}

CursorChoice cursorForResize(uint8_t edges, Size s) {
  const double w = s.width, h = s.height;
  const bool horizontal = edges & (kLeft | kRight), vertical = edges & (kBottom | kTop);
  auto shown = [](Rect r) {
    return r.width() > 0 && r.height() > 0 ? std::optional<Rect>(r) : std::nullopt;
  };
  if (horizontal && vertical) {
    const double c = cornerSquare(s);
    const bool left = edges & kLeft, top = edges & kTop;
    // The highlight square sits in the dragged corner, sized by cornerSquare.
    const Rect square = Rect::make(left ? 0 : w - c, top ? h - c : 0, c, c);
    // Top-left and bottom-right share one diagonal, the other two the other.
    return {left == top ? kResizeNorthWestSouthEastCursor : kResizeNorthEastSouthWestCursor,
            shown(square)};
  }
  // Edge highlights are 3 points thick and inset 10 points at each end; e.g. w = 200 gives 180
  // wide at x = 10, and w <= 20 shows none.
  if (edges & kTop) return {kResizeUpDownCursor, shown(Rect::make(10, h - 3, w - 20, 3))};
  if (edges & kBottom) return {kResizeUpDownCursor, shown(Rect::make(10, 0, w - 20, 3))};
  if (edges & kLeft) return {kResizeLeftRightCursor, shown(Rect::make(0, 10, 3, h - 20))};
  if (edges & kRight) return {kResizeLeftRightCursor, shown(Rect::make(w - 3, 10, 3, h - 20))};
  return {kArrowCursor, std::nullopt};
}

CursorChoice cursorForPoint(Point p, Size s) {
  const PointerTarget target = targetAt(p, s);
  if (target.kind == PointerTarget::Kind::Resize) return cursorForResize(target.edges, s);
  return {kArrowCursor, std::nullopt};
}

namespace {

// One axis of a live resize: [origin, origin + length] with its low or high end dragged by
// `delta`, the other end staying put, the length kept within [least, most].
std::pair<double, double> resizedSpan(double origin, double length, bool low, bool high,
                                      double delta, double least, double most) {
  const auto bounded = [&](double v) { return std::max(least, std::min(v, most)); };
  // Dragging the high end keeps the origin: length 100 with delta 30 gives 130.
  if (high) return {origin, bounded(length + delta)};
  if (!low) return {origin, length};
  const double kept = bounded(length - delta);
  // Dragging the low end keeps the far end fixed: origin 50, length 100, delta 30 gives length 70
  // at origin 80, still ending at 150.
  return {origin + length - kept, kept};
}

}  // namespace

Rect resizedFrame(Rect start, uint8_t edges, Point delta, double maxSide) {
  // The minimum is the smaller of kMinimumResizeSize and the start size, so a box already under
  // the minimum is not forced larger; a non-finite delta counts as 0, and when both flags are set
  // the high end wins.
  const auto [x, w] =
      resizedSpan(start.x(), start.width(), edges & kLeft, edges & kRight, finiteOrZero(delta.x),
                  std::min(kMinimumResizeSize.width, start.width()), maxSide);
  const auto [y, h] =
      resizedSpan(start.y(), start.height(), edges & kBottom, edges & kTop, finiteOrZero(delta.y),
                  std::min(kMinimumResizeSize.height, start.height()), maxSide);
  return Rect::make(x, y, w, h);
}

std::vector<TrackingArea> buttonTrackingAreas(Size content) {
  const ControlFrames frames = controlFrames(content);
  std::vector<TrackingArea> areas;
  // The close button's area comes before play/pause; a button dropped by controlFrames gets no
  // area.
  if (frames.closeButton) areas.push_back({*frames.closeButton, "button", "close"});
  if (frames.playPauseButton) areas.push_back({*frames.playPauseButton, "button", "playPause"});
  return areas;
}

std::vector<TrackingArea> cornerAndGeneralTrackingAreas(Size s) {
  // These use kResizeCorner unclamped, unlike cornerSquare, so on a small box the five areas may
  // overlap each other.
  const double w = s.width, h = s.height, c = kResizeCorner;
  return {{Rect::make(0, 0, w, h), "area", "mouse-tracking"},
          {Rect::make(0, 0, c, c), "corner", "bottom-left"},
          {Rect::make(w - c, 0, c, c), "corner", "bottom-right"},
          {Rect::make(0, h - c, c, c), "corner", "top-left"},
          {Rect::make(w - c, h - c, c, c), "corner", "top-right"}};
}

}  // namespace trellune_native::share_box
