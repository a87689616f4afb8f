#include "global_injection.h"

#include <cmath>
#include <cstdio>

#include "global_events.h"
#include "window_ref.h"
#include "windows_tracker.h"

namespace trellune_native {

namespace {

// Host button 3 is the right button: a right press never raises the window it lands on.
constexpr int32_t kRightButton = 3;
// The share box's caption bar, from its top edge.
constexpr int32_t kShareBoxCaptionHeight = 24;

RemoteInputState& state() {
  return RemoteInputState::shared();
}

void setTarget(const std::string& uid, platform::WindowId wid) {
  state().remoteUserFocusedWindows[uid] = wid;
}

bool intersects(const platform::Rect& a, const platform::Rect& b) {
  if (a.width() <= 0 || a.height() <= 0 || b.width() <= 0 || b.height() <= 0) return false;
  return a.x() < b.max_x() && b.x() < a.max_x() && a.y() < b.max_y() && b.y() < a.max_y();
}

int32_t truncated(double value) {
  return wholePoints(value);
}

}  // namespace

RemoteInputState& RemoteInputState::shared() {
  static auto* shared = new RemoteInputState();
  return *shared;
}

TargetWindowInfo findTargetWindow(const std::string& uid, const TrelluneDisplayBounds& display,
                                  int32_t x, int32_t y, bool updateFocus, bool fullscreenMode) {
  const platform::Point point{static_cast<double>(x), static_cast<double>(y)};
  const CandidateWindow window =
      findWindowForTrelluneRemoteEvent(display, point, state().blacklistedApps, fullscreenMode);
  TargetWindowInfo target{window.id, wholePoints(point.x - window.bounds.x()),
                          wholePoints(point.y - window.bounds.y()), kDeliverToWindow};
  if (target.wid != 0 && updateFocus) setTarget(uid, target.wid);
  if (target.wid != 0 && isWindowOccluded(target.wid)) target.wid = 0;
  if (target.wid == 0) setTarget(uid, 0);
  return target;
}

platform::WindowId getLastTargetWindow(const std::string& uid) {
  const auto& windows = state().remoteUserFocusedWindows;
  auto it = windows.find(uid);
  return it == windows.end() ? 0 : it->second;
}

ShareBoxState getShareBoxWindowStateAndDisplay(platform::WindowId wid, int32_t x, int32_t y,
                                               TrelluneDisplayBounds& display, double& globalX,
                                               double& globalY) {
  const ShareBoxState shareBox = getShareBoxWindowState(wid);
  if (shareBox != kShareBoxPlaying) return shareBox;
  const platform::Rect bounds = getWindowBounds(wid);
  if (bounds.width() == 0 || bounds.height() == 0) return kNoShareBox;
  if (y < kShareBoxCaptionHeight) return kShareBoxCaption;
  globalX = x + bounds.x();
  globalY = y + bounds.y();
  return getDisplayInfoAtPoint(globalX, globalY, display) ? kShareBoxPlaying : kNoShareBox;
}

bool isShareBoxOverlappingWithFocusedWindow(platform::WindowId wid, const std::string& uid) {
  const platform::WindowId focused = state().remoteUserFocusedWindows[uid];
  if (focused == 0) return false;
  return intersects(getWindowBounds(wid), getWindowBounds(focused));
}

InjectionDecision isGlobalEventInjectionPossible(const std::string& uid, platform::WindowId wid,
                                                 int32_t x, int32_t y, bool updateFocus) {
  InjectionDecision decision;
  decision.target = {wid, x, y, kDeliverToWindow};
  const ShareBoxState shareBox = getShareBoxWindowStateAndDisplay(
      wid, x, y, decision.display, decision.globalX, decision.globalY);
  if (shareBox == kShareBoxPlaying) {
    decision.target.mode = kInjectGlobally;
    if (updateFocus) {
      const int32_t gx = truncated(decision.globalX), gy = truncated(decision.globalY);
      if (findTargetWindow(uid, decision.display, gx, gy, true, false).wid == 0)
        std::fprintf(stderr, "[remote-control] no actual target window found at (%d, %d)\n", gx,
                     gy);
    }
    return decision;
  }
  if (shareBox == kShareBoxPaused || shareBox == kShareBoxCaption) {
    decision.target.mode = kDrop;
    return decision;
  }

  const FullscreenComponentData data = getFullscreenComponentData(wid);
  const platform::Point origin =
      data.hasDisplaySize() ? data.display.origin : getWindowBounds(wid).origin;
  decision.globalX = x + origin.x;
  decision.globalY = y + origin.y;
  if (!data.valid()) {
    if (updateFocus) setTarget(uid, wid);
    return decision;
  }
  if (!getDisplayInfoAtPoint(decision.globalX, decision.globalY, decision.display)) return decision;
  const bool fullscreenMode = data.hasDisplaySize();
  const TargetWindowInfo found =
      findTargetWindow(uid, decision.display, truncated(decision.globalX),
                       truncated(decision.globalY), updateFocus, fullscreenMode);
  if (found.wid == 0) {
    decision.target.mode = kInjectGlobally;
    return decision;
  }
  decision.target = found;
  if (fullscreenMode)
    determineControlOnSystemMenu(data, {decision.globalX, decision.globalY}, decision.target,
                                 decision.display);
  return decision;
}

void updateFullDisplayBlacklistedApps(std::vector<std::string> names) {
  globalEventsUpdateBlacklistedApps(std::move(names));
}

void sendMouseUpOrDown(const std::string& uid, bool isButtonPressed, double x, double y,
                       int32_t button, int32_t clicks, const TrelluneDisplayBounds& display) {
  auto& s = state();
  const TargetWindowInfo target =
      findTargetWindow(uid, display, truncated(x), truncated(y), true, false);
  if (target.wid != 0 && button != kRightButton && s.isKeyDown && IsMainWindow(target.wid)) {
    const float localX = static_cast<float>(target.x), localY = static_cast<float>(target.y);
    if (isButtonPressed) {
      s.mouseDownOnWindow = true;
      BringWindowToFront(uid, target.wid, target.x, target.y);
      PostMouseDownEvent(uid, target.wid, clicks, button, localX, localY);
      return;
    }
    if (s.mouseDownOnWindow) {
      s.mouseDownOnWindow = false;
      PostMouseUpEvent(uid, target.wid, clicks, button, localX, localY);
      return;
    }
  }
  globalEventsPostMouseEvent(uid, isButtonPressed ? kGlobalDown : kGlobalUp, button, clicks,
                             display, false, x, y);
}

void sendMouseMove(const std::string& uid, bool isButtonPressed, double x, double y, int32_t button,
                   const TrelluneDisplayBounds& display) {
  const TargetWindowInfo target =
      findTargetWindow(uid, display, truncated(x), truncated(y), false, false);
  if (target.wid == 0 || isButtonPressed) {
    globalEventsPostMouseEvent(uid, isButtonPressed ? kGlobalDrag : kGlobalMove, button,
                               isButtonPressed ? 1 : 0, display, false, x, y);
    return;
  }
  PostMouseMoveEvent(uid, target.wid, static_cast<float>(target.x), static_cast<float>(target.y));
}

void sendMouseWheel(const std::string& uid, double x, double y, double deltaX, double deltaY,
                    const TrelluneDisplayBounds& display) {
  globalEventsPostMouseScroll(uid, x, y, -deltaX, deltaY, display, false);
}

void sendKeystrokeGlobal(const std::string& uid, int32_t flags, const std::string& key,
                         const std::string& code, bool keyDown, bool isComposed) {
  state().isKeyDown = keyDown;
  const platform::WindowId target = getLastTargetWindow(uid);
  if (target != 0 && IsMainWindow(target)) {
    sendKeystroke(uid, target, flags, key, code, keyDown, isComposed, true);
    return;
  }
  globalEventsPostKeystroke(uid, key, code, flags, keyDown, isComposed);
}

namespace {

// The window and window-relative point of a decision to deliver to a window.
struct WindowPoint {
  platform::WindowId wid;
  float x, y;
};
WindowPoint deliveryPoint(const InjectionDecision& decision, platform::WindowId wid, int32_t x,
                          int32_t y) {
  if (decision.target.wid == 0) return {wid, static_cast<float>(x), static_cast<float>(y)};
  return {decision.target.wid, static_cast<float>(decision.target.x),
          static_cast<float>(decision.target.y)};
}

}  // namespace

void sendMouseDownToWid(const std::string& uid, platform::WindowId wid, int32_t x, int32_t y,
                        int32_t clicks, int32_t button) {
  const InjectionDecision decision = isGlobalEventInjectionPossible(uid, wid, x, y, true);
  if (decision.target.mode == kDeliverToWindow) {
    globalEventsPostMouseEvent(uid, kGlobalMove, button, 0, decision.display, true,
                               decision.globalX, decision.globalY);
    const WindowPoint to = deliveryPoint(decision, wid, x, y);
    PostMouseDownEvent(uid, to.wid, clicks, button, to.x, to.y);
  } else if (decision.target.mode == kInjectGlobally) {
    globalEventsPostMouseEvent(uid, kGlobalDown, button, clicks, decision.display, true,
                               decision.globalX, decision.globalY);
  }
}

void sendMouseUpToWid(const std::string& uid, platform::WindowId wid, int32_t x, int32_t y,
                      int32_t clicks, int32_t button) {
  const InjectionDecision decision = isGlobalEventInjectionPossible(uid, wid, x, y, false);
  if (decision.target.mode == kDeliverToWindow) {
    const WindowPoint to = deliveryPoint(decision, wid, x, y);
    PostMouseUpEvent(uid, to.wid, clicks, button, to.x, to.y);
  } else if (decision.target.mode == kInjectGlobally) {
    globalEventsPostMouseEvent(uid, kGlobalUp, button, clicks, decision.display, true,
                               decision.globalX, decision.globalY);
  }
}

void sendMouseMoveToWid(const std::string& uid, platform::WindowId wid, int32_t x, int32_t y) {
  const InjectionDecision decision = isGlobalEventInjectionPossible(uid, wid, x, y, false);
  if (decision.target.mode == kDeliverToWindow) {
    const WindowPoint to = deliveryPoint(decision, wid, x, y);
    PostMouseMoveEvent(uid, to.wid, to.x, to.y);
  } else if (decision.target.mode == kInjectGlobally) {
    globalEventsPostMouseEvent(uid, kGlobalMove, 0, 0, decision.display, true, decision.globalX,
                               decision.globalY);
  }
}

void sendMouseWheelToWid(const std::string& uid, platform::WindowId wid, int32_t x, int32_t y,
                         int32_t deltaX, int32_t deltaY) {
  TrelluneDisplayBounds display;
  double globalX = 0, globalY = 0;
  const ShareBoxState shareBox =
      getShareBoxWindowStateAndDisplay(wid, x, y, display, globalX, globalY);
  if (shareBox == kShareBoxPaused) return;
  // Negated as doubles: the negation of INT32_MIN still fits.
  const double dx = -static_cast<double>(deltaX), dy = static_cast<double>(deltaY);
  if (shareBox == kShareBoxPlaying) {
    globalEventsPostMouseScroll(uid, globalX, globalY, dx, dy, display, true);
    return;
  }
  PostMouseWheelEvent(uid, wid, static_cast<float>(dx), static_cast<float>(-dy),
                      static_cast<float>(x), static_cast<float>(y));
}

void sendKeystrokeToWid(const std::string& uid, platform::WindowId wid, int32_t flags,
                        const std::string& key, const std::string& code, bool keyDown,
                        bool isComposed) {
  const ShareBoxState shareBox = getShareBoxWindowState(wid);
  if (shareBox == kShareBoxPaused) return;
  if (shareBox == kShareBoxPlaying && !isShareBoxOverlappingWithFocusedWindow(wid, uid)) return;
  platform::WindowId target = getLastTargetWindow(uid);
  const FullscreenComponentData data = getFullscreenComponentData(wid);
  if (data.valid() && data.mainWindow() != 0) target = data.mainWindow();
  sendKeystroke(uid, target, flags, key, code, keyDown, isComposed, false);
}

std::optional<platform::WindowId> clipboardTargetWindow(const std::string& uid,
                                                        platform::WindowId wid) {
  const ShareBoxState shareBox = getShareBoxWindowState(wid);
  if (shareBox == kShareBoxPaused) return std::nullopt;
  platform::WindowId target = 0;
  if (shareBox == kShareBoxPlaying) {
    if (!isShareBoxOverlappingWithFocusedWindow(wid, uid)) return std::nullopt;
    target = getLastTargetWindow(uid);
  }
  if (target == 0 && getFullscreenComponentData(wid).valid()) target = getLastTargetWindow(uid);
  return target != 0 ? target : wid;
}

void pasteTextToWidExport(const std::string& uid, platform::WindowId wid, const std::string& text) {
  if (auto target = clipboardTargetWindow(uid, wid)) pasteTextToWid(uid, *target, text);
}

void copyToClipboardExport(const std::string& uid, platform::WindowId wid, bool cut) {
  if (auto target = clipboardTargetWindow(uid, wid)) copyTextOfWidToClipboard(uid, *target, cut);
}

}  // namespace trellune_native
