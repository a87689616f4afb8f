// Where the share box's parts sit and which points they answer for. Everything here is in the
// content view's own points, origin at the bottom-left corner (AppKit's view coordinates),
// except the input region, which the window server takes from the top-left corner.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace trellune_native::share_box {

inline constexpr double kBorderWidth = 3;
inline constexpr double kCornerRadius = 10;
inline constexpr double kCaptionStrip = 24;  // from the top edge: the caption takes clicks here
inline constexpr double kResizeCorner = 15;  // corner squares that show the diagonal cursor

// The frames of the controls for a content size.
struct ControlFrames {
  platform::Rect border;
  platform::Rect captionBar;
  platform::Rect closeButton;
  platform::Rect playPauseButton;
  platform::Rect titleLabel;
};
ControlFrames controlFrames(platform::Size content);

// The content view's hit test: the border ring and the caption strip take the click, the
// rest (and the transparent outside of each rounded corner) lets it through to the windows
// below.
bool takesClick(platform::Point p, platform::Size content);

// The same area as rectangles from the window's top-left corner, for the window server. Rows
// through the rounded corners are one point high, each decided at its middle.
std::vector<platform::Rect> inputRegion(platform::Size content);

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

// A mouse tracking area and the one user-info entry that says what it watches.
struct TrackingArea {
  platform::Rect rect;
  std::string_view key;    // "button", "area" or "corner"
  std::string_view value;  // "close", "playPause", "mouse-tracking", "top-left", ...
  bool contains(platform::Point p) const { return rect.contains_closed(p); }
};
// The buttons' areas; the whole content and the four corners are added again on every resize.
std::vector<TrackingArea> buttonTrackingAreas(platform::Size content);
std::vector<TrackingArea> cornerAndGeneralTrackingAreas(platform::Size content);

}  // namespace trellune_native::share_box
