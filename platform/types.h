// Plain platform types: identifiers, CoreGraphics geometry and the platform's constants.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

using WindowId = uint32_t;     // CGWindowID
using DisplayId = uint32_t;    // CGDirectDisplayID (also NSScreenNumber)
using SpaceId = uint64_t;      // CGSSpaceID
using ConnectionId = int32_t;  // CGSConnectionID
using Pid = int32_t;           // pid_t
using WindowLevel = int32_t;   // CGWindowLevel

inline constexpr WindowId kCGNullWindowID = 0;

// CGPoint / CGSize / CGRect. Which coordinate system a rectangle is in is said where it is used:
// CoreGraphics and the window server use global top-left-origin points, AppKit (NSScreen,
// NSWindow frames) uses bottom-left-origin points.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;
  static constexpr Rect make(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }
  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  double max_x() const { return origin.x + size.width; }
  double max_y() const { return origin.y + size.height; }
  // Closed on every edge, as the window server's own hit tests are for points on window edges.
  bool contains_closed(Point p) const {
    return p.x >= origin.x && p.x <= max_x() && p.y >= origin.y && p.y <= max_y();
  }
  // Half-open: the point belongs to at most one of two rectangles that share an edge.
  bool contains(Point p) const {
    return p.x >= origin.x && p.x < max_x() && p.y >= origin.y && p.y < max_y();
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// CGWindowListOption bits.
namespace window_list_option {
inline constexpr uint32_t kAll = 0;
inline constexpr uint32_t kOnScreenOnly = 1 << 0;
inline constexpr uint32_t kOnScreenAboveWindow = 1 << 1;
inline constexpr uint32_t kOnScreenBelowWindow = 1 << 2;
inline constexpr uint32_t kIncludingWindow = 1 << 3;
inline constexpr uint32_t kExcludeDesktopElements = 1 << 4;
}  // namespace window_list_option

// Window levels (CGWindowLevelForKey answers).
namespace window_level {
inline constexpr WindowLevel kDesktop = -2147483623;
inline constexpr WindowLevel kDesktopIcon = -2147483603;
inline constexpr WindowLevel kNormal = 0;
inline constexpr WindowLevel kFloating = 3;
inline constexpr WindowLevel kTornOffMenu = 3;
inline constexpr WindowLevel kModalPanel = 8;
inline constexpr WindowLevel kDock = 20;
inline constexpr WindowLevel kMainMenu = 24;
inline constexpr WindowLevel kStatus = 25;
inline constexpr WindowLevel kPopUpMenu = 101;
inline constexpr WindowLevel kOverlay = 102;
inline constexpr WindowLevel kScreenSaver = 1000;
inline constexpr WindowLevel kCursor = 2147483630;
}  // namespace window_level

// CGSCopySpacesForWindows selector bits.
namespace space_mask {
inline constexpr uint32_t kIncludesCurrent = 1 << 0;
inline constexpr uint32_t kIncludesOthers = 1 << 1;
inline constexpr uint32_t kIncludesUser = 1 << 2;
inline constexpr uint32_t kAllSpaces = kIncludesCurrent | kIncludesOthers | kIncludesUser;  // 7
inline constexpr uint32_t kVisible = 1 << 16;
}  // namespace space_mask

// CGSSpaceType answers.
namespace space_type {
inline constexpr int32_t kUser = 0;
inline constexpr int32_t kFullscreen = 4;
inline constexpr int32_t kSystem = 2;
}  // namespace space_type

// NSApplicationActivationPolicy.
namespace activation_policy {
inline constexpr int32_t kRegular = 0;
inline constexpr int32_t kAccessory = 1;
inline constexpr int32_t kProhibited = 2;
}  // namespace activation_policy

// The description dictionary keys of CGWindowListCopyWindowInfo.
namespace window_key {
inline constexpr std::string_view kNumber = "kCGWindowNumber";
inline constexpr std::string_view kStoreType = "kCGWindowStoreType";
inline constexpr std::string_view kLayer = "kCGWindowLayer";
inline constexpr std::string_view kBounds = "kCGWindowBounds";
inline constexpr std::string_view kSharingState = "kCGWindowSharingState";
inline constexpr std::string_view kAlpha = "kCGWindowAlpha";
inline constexpr std::string_view kOwnerPID = "kCGWindowOwnerPID";
inline constexpr std::string_view kMemoryUsage = "kCGWindowMemoryUsage";
inline constexpr std::string_view kWorkspace = "kCGWindowWorkspace";
inline constexpr std::string_view kOwnerName = "kCGWindowOwnerName";
inline constexpr std::string_view kName = "kCGWindowName";
inline constexpr std::string_view kIsOnscreen = "kCGWindowIsOnscreen";
inline constexpr std::string_view kBackingLocationVideoMemory =
    "kCGWindowBackingLocationVideoMemory";
// The private window property of the title (CGSCopyWindowProperty).
inline constexpr std::string_view kCGSWindowTitle = "kCGSWindowTitle";
// Keys of the kCGWindowBounds dictionary (CGRectCreateDictionaryRepresentation).
inline constexpr std::string_view kX = "X";
inline constexpr std::string_view kY = "Y";
inline constexpr std::string_view kWidth = "Width";
inline constexpr std::string_view kHeight = "Height";
}  // namespace window_key

}  // namespace platform
