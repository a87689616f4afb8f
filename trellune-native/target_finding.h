// Which window a remote user's global pointer event is meant for: the front-most window under
// the point that is not part of the system's or this application's own chrome, with the rules of
// fullscreen spaces and their menu bar, and whether other windows cover it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display_bounds.h"
#include "fullscreen_data.h"
#include "platform/types.h"

namespace trellune_native {

// Where an event goes: mode 1 to the window at the window-relative point, 2 into the global
// input stream, 0 nowhere.
enum TargetMode : int32_t { kDrop = 0, kDeliverToWindow = 1, kInjectGlobally = 2 };

struct TargetWindowInfo {
  platform::WindowId wid = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t mode = kDeliverToWindow;
};

// One entry of the on-screen window list, front to back.
struct CandidateWindow {
  platform::WindowId id = 0;
  platform::Pid pid = 0;
  std::string owner;
  platform::Rect bounds;
  std::string title;
  bool onScreen = false;  // kCGWindowIsOnscreen
};

struct CandidateSearch {
  TrelluneDisplayBounds display;
  platform::Point point;
  std::vector<std::string> blacklist;
  bool fullscreenMode = false;
  platform::Pid ownPid = 0;
  // The window's parent (0 for none); asked only on fullscreen spaces.
  std::function<platform::WindowId(platform::WindowId)> parentOf;
};

// The search over a given list; a record with id 0 when nothing is taken.
CandidateWindow findCandidateWindow(const std::vector<CandidateWindow>& windows,
                                    const CandidateSearch& search);

// Windows that never take remote input themselves: the window server's (but the menu bar), the
// notification centre's and this application's own.
bool isExcludedByOwnerOrTitle(const CandidateWindow& window);

// The on-screen list without desktop elements, as candidates.
std::vector<CandidateWindow> readCandidateWindows();
// The on-screen windows above the window, front to back.
std::vector<CandidateWindow> readWindowsAbove(platform::WindowId wid);

CandidateWindow findWindowForTrelluneRemoteEvent(const TrelluneDisplayBounds& display,
                                                 platform::Point point,
                                                 const std::vector<std::string>& blacklist,
                                                 bool fullscreenMode);

// Two Dock windows above it: Mission Control or Launchpad covers the window.
bool isWindowOccluded(platform::WindowId wid);
// Another window above it that takes input covers the point.
bool isPointOccluded(platform::WindowId wid, platform::Point point);

// The display under the point with its screen's work area and scale; false (and a log line) when
// the point is on no display.
bool getDisplayInfoAtPoint(double x, double y, TrelluneDisplayBounds& display);

// On a fullscreen space: whether a press at the global point may reach `target` (mode 1), must be
// injected globally (2, the menu bar's menus), or is dropped (0, the system menu corner).
void determineControlOnSystemMenu(const FullscreenComponentData& data, platform::Point point,
                                  TargetWindowInfo& target, const TrelluneDisplayBounds& display,
                                  const platform::Rect& menuBarBounds,
                                  const std::function<bool()>& pointOccluded);
void determineControlOnSystemMenu(const FullscreenComponentData& data, platform::Point point,
                                  TargetWindowInfo& target, const TrelluneDisplayBounds& display);

// A coordinate difference as a whole number of points, truncated and saturated.
int32_t wholePoints(double value);
// A host number that is not finite (NaN, an infinity) is read as 0: no point or wheel turn
// follows from it.
double finiteOrZero(double value);

}  // namespace trellune_native
