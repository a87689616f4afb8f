/*
 * Finds the on-screen window that a remote pointer event at a global point belongs to, and decides
 * how a press near a fullscreen space's menu bar is routed. The window server's list is read front
 * to back into CandidateWindow records. findCandidateWindow filters them through skipped() and
 * takes the first survivor, or applies the menu-bar and full-width rules on a fullscreen space.
 * getDisplayInfoAtPoint fills the TrelluneDisplayBounds these searches compare against, turning
 * AppKit's bottom-left screen frames into the window server's top-left points. The occlusion
 * checks read only the windows above a given window, and wholePoints turns double coordinates into
 * saturated int32 values.
 */
#include "target_finding.h"

#include <algorithm>
#include <cmath>

#include <unistd.h>

#include "platform/platform.h"
#include "system_log.h"
#include "window_ref.h"

namespace trellune_native {

namespace {

// Capacity handed to the display query; getDisplayInfoAtPoint uses only the first display it
// returns.
constexpr uint32_t kMaxDisplaysAtPoint = 16;
// The system menu (Apple menu) corner of a fullscreen space's menu bar.
constexpr double kSystemMenuWidth = 50;
// Added to the menu bar's height for the corner test. With a display at y 0 and a 24-point menu
// bar, the corner covers y < 26 and x < 50.
constexpr double kSystemMenuSlack = 2;
// A single Dock window above a window does not make it occluded; at least this many must be.
constexpr int kOccludingDockWindows = 2;

// isExcludedByOwnerOrTitle drops every other window-server window, so this owner and title pair is
// the one left for the fullscreen search to find.
bool isMenuBar(const CandidateWindow& window) {
  return window.owner == "Window Server" && window.title == "Menubar";
}

// The match must be exact against the full bounds or the work area, after each Box becomes a Rect;
// a window one point smaller counts as not filling.
bool fillsDisplay(const platform::Rect& bounds, const TrelluneDisplayBounds& display) {
  auto equals = [&](const TrelluneDisplayBounds::Box& box) {
    return bounds == platform::Rect::make(box.x, box.y, box.width, box.height);
  };
  return equals(display.bounds) || equals(display.workArea);
}

// Only widths are compared, so a full-width window shorter than the display is not narrower.
bool narrowerThanDisplay(const CandidateWindow& window, const TrelluneDisplayBounds& display) {
  return window.bounds.width() < display.bounds.width;
}

// Own-process and blacklisted windows are skipped only when they fill the display, so their
// smaller windows stay candidates. Whatever survives must still contain the point, edges included.
bool skipped(const CandidateWindow& window, const CandidateSearch& search) {
  if (isExcludedByOwnerOrTitle(window)) return true;
  if (fillsDisplay(window.bounds, search.display)) {
    if (window.pid == search.ownPid) return true;
    if (std::find(search.blacklist.begin(), search.blacklist.end(), window.owner) !=
        search.blacklist.end())
      return true;
  }
  return !window.bounds.contains_closed(search.point);
}

// Each missing key falls back to a default: id and pid 0, empty owner and title, onScreen false. A
// description without a bounds entry keeps an empty Rect.
CandidateWindow candidateFrom(const platform::Dictionary& description) {
  namespace key = platform::window_key;
  CandidateWindow window;
  window.id =
      static_cast<platform::WindowId>(platform::get_i64(description, key::kNumber).value_or(0));
  window.pid =
      static_cast<platform::Pid>(platform::get_i64(description, key::kOwnerPID).value_or(0));
  window.owner = platform::get_string(description, key::kOwnerName).value_or("");
  window.title = platform::get_string(description, key::kName).value_or("");
  if (const auto* bounds = platform::find(description, key::kBounds))
    window.bounds = platform::rect_from_dictionary(*bounds).value_or(platform::Rect{});
  window.onScreen = platform::get_bool(description, key::kIsOnscreen).value_or(false);
  return window;
}

// A failed list query gives an empty vector, which findCandidateWindow turns into a record with id
// 0.
std::vector<CandidateWindow> readWindowList(uint32_t options, platform::WindowId relativeTo) {
  auto list =
      platform::current().window_server().cg_window_list_copy_window_info(options, relativeTo);
  std::vector<CandidateWindow> windows;
  if (!list) return windows;
  windows.reserve(list->size());
  for (const auto& description : *list)
    windows.push_back(candidateFrom(description));
  return windows;
}

}  // namespace

bool isExcludedByOwnerOrTitle(const CandidateWindow& window) {
  if (window.owner == "Window Server" && window.title != "Menubar") return true;
  if (window.owner == "Notification Center" && window.title == "Notification Center") return true;
  if (window.owner == "Trellune" || window.owner == "trellune-sharing-tab" ||
      window.owner == "Electron")
    return true;
  return window.title == "trellune-overlay";
}

// Walks the list front to back, so the first window that passes the rules is the front-most one
// under the point.
CandidateWindow findCandidateWindow(const std::vector<CandidateWindow>& windows,
                                    const CandidateSearch& search) {
  // The menu bar is looked for only on a fullscreen space, and only when it contains the point;
  // only the first menu-bar entry in the list counts.
  const CandidateWindow* menuBar = nullptr;
  if (search.fullscreenMode) {
    auto it = std::find_if(windows.begin(), windows.end(), isMenuBar);
    if (it != windows.end() && it->bounds.contains_closed(search.point)) menuBar = &*it;
  }
  const CandidateWindow* fallback = nullptr;
  for (const auto& window : windows) {
    if (skipped(window, search)) continue;
    // Under the menu bar, the result is the menu bar itself when it is reached first, otherwise
    // the first narrower window in front of it. The first unskipped window is the fallback when
    // neither is reached.
    if (menuBar) {
      if (&window == menuBar) return window;
      if (!fallback) fallback = &window;
      if (narrowerThanDisplay(window, search.display)) return window;
      continue;
    }
    // Here a missing parentOf counts as no parent, so every narrower window is passed over.
    if (search.fullscreenMode && narrowerThanDisplay(window, search.display)) {
      // On a fullscreen space only the space's full-width windows and their children count.
      const platform::WindowId parent = search.parentOf ? search.parentOf(window.id) : 0;
      if (parent == 0 || parent == window.id) continue;
    }
    return window;
  }
  // fallback is only ever set in the menu-bar branch; every other miss returns a record with id 0.
  return fallback ? *fallback : CandidateWindow{};
}

std::vector<CandidateWindow> readCandidateWindows() {
  namespace option = platform::window_list_option;
  return readWindowList(option::kOnScreenOnly | option::kExcludeDesktopElements,
                        platform::kCGNullWindowID);
}

std::vector<CandidateWindow> readWindowsAbove(platform::WindowId wid) {
  return readWindowList(platform::window_list_option::kOnScreenAboveWindow, wid);
}

CandidateWindow findWindowForTrelluneRemoteEvent(const TrelluneDisplayBounds& display,
                                                 platform::Point point,
                                                 const std::vector<std::string>& blacklist,
                                                 bool fullscreenMode) {
  // getpid() lets skipped() drop this process's own display-filling windows.
  CandidateSearch search{display, point, blacklist, fullscreenMode, ::getpid(), parentWindowOf};
  return findCandidateWindow(readCandidateWindows(), search);
}

bool isWindowOccluded(platform::WindowId wid) {
  const auto above = readWindowsAbove(wid);
  return std::count_if(above.begin(), above.end(), [](const CandidateWindow& window) {
           return window.owner == "Dock";
         }) >= kOccludingDockWindows;
}

// Dock windows are skipped here, whereas isWindowOccluded counts them. The first remaining
// on-screen window that contains the point decides the result.
bool isPointOccluded(platform::WindowId wid, platform::Point point) {
  for (const auto& window : readWindowsAbove(wid)) {
    if (isExcludedByOwnerOrTitle(window) || !window.onScreen) continue;
    if (window.owner == "Dock") continue;
    if (window.bounds.contains_closed(point)) return true;
  }
  return false;
}

namespace {

// An AppKit (bottom-left-origin) screen rectangle in the window server's top-left points.
platform::Rect topLeftRect(const platform::Rect& rect, double primaryHeight) {
  // The flip uses the primary screen's height, where AppKit's origin lies. For example, with a
  // primary height of 1080, a rect at y 0 that is 25 tall lands at y 1055.
  return platform::Rect::make(rect.x(), primaryHeight - rect.max_y(), rect.width(), rect.height());
}

TrelluneDisplayBounds::Box boxOf(const platform::Rect& rect) {
  return {wholePoints(rect.x()), wholePoints(rect.y()), wholePoints(rect.width()),
          wholePoints(rect.height())};
}

}  // namespace

bool getDisplayInfoAtPoint(double x, double y, TrelluneDisplayBounds& display) {
  auto& ws = platform::current().window_server();
  auto displays = ws.cg_get_displays_with_point({x, y}, kMaxDisplaysAtPoint);
  if (!displays || displays->empty()) {
    system_log("No display found at point ({:f}, {:f})", x, y);
    return false;
  }
  // Only the first display at the point is used, even when several are reported.
  const platform::DisplayId id = displays->front();
  const platform::Rect bounds = ws.cg_display_bounds(id);
  // Resetting first means that when no screen matches below, the work area and scale keep their
  // defaults instead of stale values.
  display = TrelluneDisplayBounds{};
  display.displayId = id;
  display.bounds = boxOf(bounds);
  // Screens come in AppKit's coordinates: compare them in the window server's.
  const auto screens = platform::current().appkit().ns_screen_screens();
  // The first screen serves as the primary; with no screens the height is 0 and the frames stay
  // unflipped.
  const double primaryHeight = screens.empty() ? 0 : screens.front().frame.height();
  for (const auto& screen : screens) {
    const platform::Rect frame = topLeftRect(screen.frame, primaryHeight);
    // A screen matches either by containing the point or by having frames equal to the display's
    // bounds; the first match wins.
    if (frame.contains_closed({x, y}) || frame == bounds) {
      display.workArea = boxOf(topLeftRect(screen.visible_frame, primaryHeight));
      display.scaleFactor = screen.backing_scale_factor;
      break;
    }
  }
  display.spaceId = 0;
  return true;
}

void determineControlOnSystemMenu(const FullscreenComponentData& data, platform::Point point,
                                  TargetWindowInfo& target, const TrelluneDisplayBounds& display,
                                  const platform::Rect& menuBarBounds,
                                  const std::function<bool()>& pointOccluded) {
  // A menu bar with no width or height skips the menu branch entirely, and the press is judged as
  // a window press.
  const bool menuBarHasSize = menuBarBounds.width() > 0 && menuBarBounds.height() > 0;
  if (menuBarHasSize && menuBarBounds.contains(point)) {
    target.mode = kInjectGlobally;
    const bool systemMenuCorner =
        point.x < display.bounds.x + kSystemMenuWidth &&
        point.y < menuBarBounds.height() + display.bounds.y + kSystemMenuSlack;
    // Also dropped when the chosen window is not this space's menu bar, for example (30, 10) with
    // a 24-point bar at the display's origin lands in the corner.
    if (systemMenuCorner || target.wid != data.menuBarWindow()) {
      target.mode = kDrop;
      return;
    }
    // The point is made relative to the menu bar's origin and truncated to whole points.
    target.x = wholePoints(point.x - menuBarBounds.x());
    target.y = wholePoints(point.y - menuBarBounds.y());
    return;
  }
  // Off the menu bar, the main window gets direct delivery and any other window gets global
  // injection when nothing covers the point. Otherwise the mode stays as the caller set it.
  if (target.wid == data.mainWindow()) {
    target.mode = kDeliverToWindow;
  } else if (!pointOccluded()) {
    target.mode = kInjectGlobally;
  }
}

// The menu bar's bounds are read at once, but the occlusion check runs inside the lambda, only
// when the first branch reaches it.
void determineControlOnSystemMenu(const FullscreenComponentData& data, platform::Point point,
                                  TargetWindowInfo& target, const TrelluneDisplayBounds& display) {
  const platform::WindowId wid = target.wid;
  determineControlOnSystemMenu(data, point, target, display, getWindowBounds(data.menuBarWindow()),
                               [wid, point] { return isPointOccluded(wid, point); });
}

double finiteOrZero(double value) {
  return std::isfinite(value) ? value : 0;
}

// Truncation goes toward zero and saturates at the ends: 12.9 gives 12, -3.7 gives -3, 1e12 gives
// INT32_MAX, and NaN gives 0.
int32_t wholePoints(double value) {
  if (std::isnan(value)) return 0;
  if (value <= INT32_MIN) return INT32_MIN;
  if (value >= INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

}  // namespace trellune_native
