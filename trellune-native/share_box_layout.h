// Where the share box's parts sit and which points they answer for. Everything here is in the
// content view's own points, origin at the bottom-left corner (AppKit's view coordinates),
// except the input region, which the window server takes from the top-left corner.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace trellune_native::share_box {

inline constexpr double kBorderWidth = 3;
inline constexpr double kCornerRadius = 10;
inline constexpr double kCaptionStrip = 24;  // from the top edge: the caption takes clicks here
inline constexpr double kResizeCorner = 15;  // corner squares that show the diagonal cursor

// The frames of the controls for a content size. A control is drawn, hovered and pressed only
// where it fits: the caption bar inside the ring, the buttons inside the caption bar (the close
// button first, play/pause beside it), the label between them.
struct ControlFrames {
  platform::Rect border;
  double cornerRadius = kCornerRadius;  // at most half the shorter side
  std::optional<platform::Rect> captionBar;
  std::optional<platform::Rect> closeButton;
  std::optional<platform::Rect> playPauseButton;
  std::optional<platform::Rect> titleLabel;
};
ControlFrames controlFrames(platform::Size content);

// The smallest box whose caption holds both buttons: the user resizes no box below it (one that
// is already smaller does not grow by itself).
inline constexpr platform::Size kMinimumResizeSize{45, 27};

// The content view's hit test: the border ring and the caption strip (where the caption is
// drawn) take the click, the rest (and the transparent outside of each rounded corner) lets it
// through to the windows below.
bool takesClick(platform::Point p, platform::Size content);

// The same area as rectangles from the window's top-left corner, for the window server. Rows
// through the rounded corners are one point high, each decided at its middle.
std::vector<platform::Rect> inputRegion(platform::Size content);

// The edges a live resize moves.
enum Edge : uint8_t { kLeft = 1, kRight = 2, kBottom = 4, kTop = 8 };

// What a press at a point does: press a button, resize from edges, move the window, or nothing.
struct PointerTarget {
  enum class Kind { None, CloseButton, PlayPauseButton, Resize, Move } kind = Kind::None;
  uint8_t edges = 0;  // for Resize
  friend bool operator==(const PointerTarget&, const PointerTarget&) = default;
};
// A button wins over the corner it sits in; then corners (15 points, at most half the box),
// edges (3 points) and the caption strip.
PointerTarget targetAt(platform::Point p, platform::Size content);

// The cursor a point shows and the highlight drawn under it.
struct CursorChoice {
  std::string_view cursor;                  // NSCursor's name for it
  std::optional<platform::Rect> highlight;  // none: no highlight
  friend bool operator==(const CursorChoice&, const CursorChoice&) = default;
};
inline constexpr std::string_view kArrowCursor = "arrowCursor";
inline constexpr std::string_view kResizeUpDownCursor = "resizeUpDownCursor";
inline constexpr std::string_view kResizeLeftRightCursor = "resizeLeftRightCursor";
inline constexpr std::string_view kResizeNorthWestSouthEastCursor =
    "_windowResizeNorthWestSouthEastCursor";
inline constexpr std::string_view kResizeNorthEastSouthWestCursor =
    "_windowResizeNorthEastSouthWestCursor";
CursorChoice cursorForPoint(platform::Point p, platform::Size content);
// The cursor and highlight of a resize from `edges` (kept while the resize lasts).
CursorChoice cursorForResize(uint8_t edges, platform::Size content);

// The frame (AppKit screen points) a live resize from `edges` gives once the pointer has moved
// by `delta` (y up) since the press on a box of frame `start`: the edges not dragged stay put,
// and no side goes below kMinimumResizeSize (or its start, when smaller) or above `maxSide`.
platform::Rect resizedFrame(platform::Rect start, uint8_t edges, platform::Point delta,
                            double maxSide);

// A mouse tracking area and the one user-info entry that says what it watches.
struct TrackingArea {
  platform::Rect rect;
  std::string_view key;    // "button", "area" or "corner"
  std::string_view value;  // "close", "playPause", "mouse-tracking", "top-left", ...
  bool contains(platform::Point p) const { return rect.contains_closed(p); }
};
// The drawn buttons' areas; the whole content and the four corners are added again on every
// resize.
std::vector<TrackingArea> buttonTrackingAreas(platform::Size content);
std::vector<TrackingArea> cornerAndGeneralTrackingAreas(platform::Size content);

}  // namespace trellune_native::share_box
