// Remote pointer and key events of the host's global exports and of those aimed at one window:
// per event, whether it goes to one window (the window under the remote pointer, a fullscreen
// group's main window, the menu bar), into the global input stream, or nowhere; and which window
// each remote user last targeted, so that keys and pastes follow the pointer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "display_bounds.h"
#include "target_finding.h"
#include "window_titles.h"

namespace trellune_native {

// Where a remote user's press went: its release goes to the same place, whatever the keys or
// the share box under the pointer say by then.
struct PressDelivery {
  enum Route : uint8_t { kToWindow, kGlobally, kNowhere };
  Route route = kNowhere;
  platform::WindowId wid = 0;  // kToWindow
};

// What target finding remembers for the life of the process.
struct RemoteInputState {
  // Remote user id to the window that user last targeted; 0 for none.
  std::map<std::string, platform::WindowId> remoteUserFocusedWindows;
  // Applications whose display-filling windows never take remote pointer input.
  std::vector<std::string> blacklistedApps;
  // keyDown of each user's latest global keystroke: a held key makes that user's presses go
  // to the window itself.
  std::map<std::string, bool> isKeyDown;
  // The presses not released yet, by user and host button.
  std::map<std::pair<std::string, int32_t>, PressDelivery> pressesDelivered;

  static RemoteInputState& shared();
};

TargetWindowInfo findTargetWindow(const std::string& uid, const TrelluneDisplayBounds& display,
                                  int32_t x, int32_t y, bool updateFocus, bool fullscreenMode);

// Where an event at (x, y) relative to the window goes, with the display under it and the point
// in global coordinates.
struct InjectionDecision {
  TargetWindowInfo target;
  TrelluneDisplayBounds display;
  double globalX = 0;
  double globalY = 0;
};
InjectionDecision isGlobalEventInjectionPossible(const std::string& uid, platform::WindowId wid,
                                                 int32_t x, int32_t y, bool updateFocus);

platform::WindowId getLastTargetWindow(const std::string& uid);

// The share box's state for a point relative to it: 3 on its caption bar, 1 only when a display
// lies under the point (the display and global point are filled then).
ShareBoxState getShareBoxWindowStateAndDisplay(platform::WindowId wid, int32_t x, int32_t y,
                                               TrelluneDisplayBounds& display, double& globalX,
                                               double& globalY);
bool isShareBoxOverlappingWithFocusedWindow(platform::WindowId wid, const std::string& uid);

// The exports.
void updateFullDisplayBlacklistedApps(std::vector<std::string> names);
void sendMouseUpOrDown(const std::string& uid, bool isButtonPressed, double x, double y,
                       int32_t button, int32_t clicks, const TrelluneDisplayBounds& display);
void sendMouseMove(const std::string& uid, bool isButtonPressed, double x, double y, int32_t button,
                   const TrelluneDisplayBounds& display);
void sendMouseWheel(const std::string& uid, double x, double y, double deltaX, double deltaY,
                    const TrelluneDisplayBounds& display);
void sendKeystrokeGlobal(const std::string& uid, int32_t flags, const std::string& key,
                         const std::string& code, bool keyDown, bool isComposed);
void sendMouseDownToWid(const std::string& uid, platform::WindowId wid, int32_t x, int32_t y,
                        int32_t clicks, int32_t button);
void sendMouseUpToWid(const std::string& uid, platform::WindowId wid, int32_t x, int32_t y,
                      int32_t clicks, int32_t button);
void sendMouseMoveToWid(const std::string& uid, platform::WindowId wid, int32_t x, int32_t y);
void sendMouseWheelToWid(const std::string& uid, platform::WindowId wid, int32_t x, int32_t y,
                         int32_t deltaX, int32_t deltaY);
void sendKeystrokeToWid(const std::string& uid, platform::WindowId wid, int32_t flags,
                        const std::string& key, const std::string& code, bool keyDown,
                        bool isComposed);

// The window a remote user's paste or copy aimed at `wid` goes to; nothing when the share box
// under it is paused or not over the user's window.
std::optional<platform::WindowId> clipboardTargetWindow(const std::string& uid,
                                                        platform::WindowId wid);
void pasteTextToWidExport(const std::string& uid, platform::WindowId wid, const std::string& text);
void copyToClipboardExport(const std::string& uid, platform::WindowId wid, bool cut);

}  // namespace trellune_native
