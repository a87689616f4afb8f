/*
 * Routes remote users' pointer, wheel, key and clipboard events to one of three places: a single
 * window, the global input stream, or nowhere. All per-user memory lives in the one process-wide
 * RemoteInputState. The global exports take display points and go straight to findTargetWindow.
 * The per-window exports (the ToWid family) take a point relative to a window and go through
 * isGlobalEventInjectionPossible, which weighs the share box state and fullscreen group data
 * first. Each press records where it went, and its release takes that record so both land in the
 * same place. Target finding with focus updates rewrites each user's last window, which keys and
 * pastes then follow.
 */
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

// Overwrites any earlier window for this user; passing 0 clears it, since 0 reads as no target
// everywhere below.
void setTarget(const std::string& uid, platform::WindowId wid) {
  state().remoteUserFocusedWindows[uid] = wid;
}

// Empty or inverted rectangles never overlap, and edges are exclusive. Rectangles spanning x 0 to
// 10 and 10 to 20 only touch: 10 < 10 fails, so they give false.
bool intersects(const platform::Rect& a, const platform::Rect& b) {
  if (a.width() <= 0 || a.height() <= 0 || b.width() <= 0 || b.height() <= 0) return false;
  return a.x() < b.max_x() && b.x() < a.max_x() && a.y() < b.max_y() && b.y() < a.max_y();
}

int32_t truncated(double value) {
  return wholePoints(value);
}

// The global point of a point relative to the window: from a fullscreen group's display, else
// from the window's own corner.
platform::Point globalPointIn(platform::WindowId wid, const FullscreenComponentData& data, double x,
                              double y) {
  // Example: a window whose corner is at (100, 50) maps the point (10, 5) to (110, 55). A
  // fullscreen group uses its display's origin in place of that corner.
  const platform::Point origin =
      data.hasDisplaySize() ? data.display.origin : getWindowBounds(wid).origin;
  return {x + origin.x, y + origin.y};
}

// A user who has never sent a global keystroke counts as holding no key.
bool keyHeld(const std::string& uid) {
  const auto& keys = state().isKeyDown;
  auto it = keys.find(uid);
  return it != keys.end() && it->second;
}

// A second press of the same button by the same user before its release replaces the first record.
void rememberPress(const std::string& uid, int32_t button, PressDelivery delivery) {
  state().pressesDelivered[{uid, button}] = delivery;
}

// The entry is erased as it is read, so a press is released at most once; a second release of the
// same button finds nothing.
std::optional<PressDelivery> takePress(const std::string& uid, int32_t button) {
  auto& presses = state().pressesDelivered;
  auto it = presses.find({uid, button});
  if (it == presses.end()) return std::nullopt;
  PressDelivery delivery = it->second;
  presses.erase(it);
  return delivery;
}

// The release of a press, where the press went; the point is global.
void releaseWherePressed(const std::string& uid, const PressDelivery& press, int32_t button,
                         int32_t clicks, platform::Point global) {
  // The release point is made relative to the window's bounds at release time. A global point of
  // (300, 200) over a window now at (250, 150) is posted as (50, 50). A kNowhere press posts
  // nothing, so its release is swallowed just as the press was.
  if (press.route == PressDelivery::kToWindow) {
    const platform::Rect bounds = getWindowBounds(press.wid);
    PostMouseUpEvent(uid, press.wid, clicks, button,
                     static_cast<float>(truncated(global.x - bounds.x())),
                     static_cast<float>(truncated(global.y - bounds.y())));
  } else if (press.route == PressDelivery::kGlobally) {
    // Posted with default display bounds, since the record keeps no display.
    globalEventsPostMouseEvent(uid, kGlobalUp, button, clicks, TrelluneDisplayBounds{}, true,
                               global.x, global.y);
  }
}

}  // namespace

RemoteInputState& RemoteInputState::shared() {
  // Built once on first use and never deleted, so it is still alive during static destruction. The
  // local static's initialisation is thread-safe under C++11.
  static auto* shared = new RemoteInputState();
  return *shared;
}

// The point is global. The returned x and y are relative to the found window: the point (500, 300)
// over a window at (400, 200) gives (100, 100). The mode starts as deliver-to-window.
TargetWindowInfo findTargetWindow(const std::string& uid, const TrelluneDisplayBounds& display,
                                  int32_t x, int32_t y, bool updateFocus, bool fullscreenMode) {
  const platform::Point point{static_cast<double>(x), static_cast<double>(y)};
  const CandidateWindow window =
      findWindowForTrelluneRemoteEvent(display, point, state().blacklistedApps, fullscreenMode);
  TargetWindowInfo target{window.id, wholePoints(point.x - window.bounds.x()),
                          wholePoints(point.y - window.bounds.y()), kDeliverToWindow};
  // Focus is written before the occlusion test, but an occluded window is then turned into 0 and
  // cleared on the next line. So an occluded window never stays a user's target.
  if (target.wid != 0 && updateFocus) setTarget(uid, target.wid);
  if (target.wid != 0 && isWindowOccluded(target.wid)) target.wid = 0;
  // Runs whatever updateFocus says: a plain move over empty desktop or an occluded window also
  // forgets the user's last target.
  if (target.wid == 0) setTarget(uid, 0);
  return target;
}

// Uses find, so an unknown user gets 0 without adding an entry.
platform::WindowId getLastTargetWindow(const std::string& uid) {
  const auto& windows = state().remoteUserFocusedWindows;
  auto it = windows.find(uid);
  return it == windows.end() ? 0 : it->second;
}

// Any state other than playing is returned unchanged, with display and global point left
// untouched. A zero-size box counts as no share box. A point with y under 24, such as y 10, lands
// on the caption bar. Otherwise the point is shifted by the box's corner, and with no display
// under it the result is again no share box.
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
  // The subscript adds a 0 entry for an unknown user, which reads as no focused window.
  const platform::WindowId focused = state().remoteUserFocusedWindows[uid];
  if (focused == 0) return false;
  return intersects(getWindowBounds(wid), getWindowBounds(focused));
}

// The decision starts as delivering to wid at the given point, which holds whenever none of the
// cases below replaces it.
InjectionDecision isGlobalEventInjectionPossible(const std::string& uid, platform::WindowId wid,
                                                 int32_t x, int32_t y, bool updateFocus) {
  InjectionDecision decision;
  decision.target = {wid, x, y, kDeliverToWindow};
  const ShareBoxState shareBox = getShareBoxWindowStateAndDisplay(
      wid, x, y, decision.display, decision.globalX, decision.globalY);
  // For a playing share box the event goes into the global stream at the mapped point. With
  // updateFocus, target finding runs only to move the user's focus, and an empty spot is logged.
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
  // A paused share box or its caption bar swallows the event.
  if (shareBox == kShareBoxPaused || shareBox == kShareBoxCaption) {
    decision.target.mode = kDrop;
    return decision;
  }

  const FullscreenComponentData data = getFullscreenComponentData(wid);
  const platform::Point global = globalPointIn(wid, data, x, y);
  decision.globalX = global.x;
  decision.globalY = global.y;
  // Without fullscreen data the event goes to wid itself, and with updateFocus wid becomes the
  // user's target. The global point is still filled from the window's corner.
  if (!data.valid()) {
    if (updateFocus) setTarget(uid, wid);
    return decision;
  }
  // With no display under the point, the default of delivering to wid stands and focus is not
  // touched.
  if (!getDisplayInfoAtPoint(decision.globalX, decision.globalY, decision.display)) return decision;
  const bool fullscreenMode = data.hasDisplaySize();
  const TargetWindowInfo found =
      findTargetWindow(uid, decision.display, truncated(decision.globalX),
                       truncated(decision.globalY), updateFocus, fullscreenMode);
  // An empty spot, such as bare desktop, gets the event through the global stream.
  if (found.wid == 0) {
    decision.target.mode = kInjectGlobally;
    return decision;
  }
  // The found window replaces wid, together with the point relative to it.
  decision.target = found;
  // Only fullscreen groups pass their data and the global point to determineControlOnSystemMenu,
  // along with the chosen target and display.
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
  // Both coordinates go through finiteOrZero before any use.
  x = finiteOrZero(x);
  y = finiteOrZero(y);
  const TargetWindowInfo target =
      findTargetWindow(uid, display, truncated(x), truncated(y), true, false);
  if (!isButtonPressed) {
    // A release with no recorded press is posted globally.
    const auto press = takePress(uid, button);
    releaseWherePressed(uid, press.value_or(PressDelivery{PressDelivery::kGlobally}), button,
                        clicks, {x, y});
    return;
  }
  // Goes straight to the window only when a window is under the point, the button is not 3, the
  // user holds a key, and the window is a main window. A left press with a key held over a main
  // window takes this path; the same press with button 3 goes globally.
  if (target.wid != 0 && button != kRightButton && keyHeld(uid) && IsMainWindow(target.wid)) {
    rememberPress(uid, button, {PressDelivery::kToWindow, target.wid});
    // Raising comes before the press is posted, so the window is in front when the press reaches
    // it.
    BringWindowToFront(uid, target.wid, target.x, target.y);
    PostMouseDownEvent(uid, target.wid, clicks, button, static_cast<float>(target.x),
                       static_cast<float>(target.y));
    return;
  }
  rememberPress(uid, button, {PressDelivery::kGlobally});
  globalEventsPostMouseEvent(uid, kGlobalDown, button, clicks, display, false, x, y);
}

void sendMouseMove(const std::string& uid, bool isButtonPressed, double x, double y, int32_t button,
                   const TrelluneDisplayBounds& display) {
  x = finiteOrZero(x);
  y = finiteOrZero(y);
  // Moves never change focus; the lookup only decides where the move goes.
  const TargetWindowInfo target =
      findTargetWindow(uid, display, truncated(x), truncated(y), false, false);
  if (target.wid == 0 || isButtonPressed) {
    // Drags, and moves over no window, go to the global stream. A drag carries a click count of 1,
    // a plain move 0.
    globalEventsPostMouseEvent(uid, isButtonPressed ? kGlobalDrag : kGlobalMove, button,
                               isButtonPressed ? 1 : 0, display, false, x, y);
    return;
  }
  PostMouseMoveEvent(uid, target.wid, static_cast<float>(target.x), static_cast<float>(target.y));
}

void sendMouseWheel(const std::string& uid, double x, double y, double deltaX, double deltaY,
                    const TrelluneDisplayBounds& display) {
  // Only the horizontal delta is negated: deltas of (3, 5) are posted as (-3, 5).
  globalEventsPostMouseScroll(uid, finiteOrZero(x), finiteOrZero(y), -finiteOrZero(deltaX),
                              finiteOrZero(deltaY), display, false);
}

void sendKeystrokeGlobal(const std::string& uid, int32_t flags, const std::string& key,
                         const std::string& code, bool keyDown, bool isComposed) {
  // Recorded before routing, so a key-down sends this user's later presses to the window under the
  // pointer until a key-up arrives.
  state().isKeyDown[uid] = keyDown;
  const platform::WindowId target = getLastTargetWindow(uid);
  // The key follows the user's last target only when it is a main window; otherwise it is posted
  // to the global stream.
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
  // A decision without a window falls back to the window and point the caller gave.
  if (decision.target.wid == 0) return {wid, static_cast<float>(x), static_cast<float>(y)};
  return {decision.target.wid, static_cast<float>(decision.target.x),
          static_cast<float>(decision.target.y)};
}

}  // namespace

void sendMouseDownToWid(const std::string& uid, platform::WindowId wid, int32_t x, int32_t y,
                        int32_t clicks, int32_t button) {
  // A window that has closed: its point means nothing on the screen, and nothing is pressed.
  if (!windowDescription(wid)) return;
  const InjectionDecision decision = isGlobalEventInjectionPossible(uid, wid, x, y, true);
  if (decision.target.mode == kDeliverToWindow) {
    // A global move to the same spot is posted before the press reaches the window.
    globalEventsPostMouseEvent(uid, kGlobalMove, button, 0, decision.display, true,
                               decision.globalX, decision.globalY);
    const WindowPoint to = deliveryPoint(decision, wid, x, y);
    // Recorded before the press is posted, so a release always finds where its press went.
    rememberPress(uid, button, {PressDelivery::kToWindow, to.wid});
    PostMouseDownEvent(uid, to.wid, clicks, button, to.x, to.y);
  } else if (decision.target.mode == kInjectGlobally) {
    rememberPress(uid, button, {PressDelivery::kGlobally});
    globalEventsPostMouseEvent(uid, kGlobalDown, button, clicks, decision.display, true,
                               decision.globalX, decision.globalY);
  } else {
    // Recording a dropped press makes its release go nowhere too, instead of reaching a fresh
    // decision.
    rememberPress(uid, button, {PressDelivery::kNowhere});
  }
}

void sendMouseUpToWid(const std::string& uid, platform::WindowId wid, int32_t x, int32_t y,
                      int32_t clicks, int32_t button) {
  // A recorded press decides the route. The point is made global from the window given now: x 20,
  // y 30 on a window at (100, 100) gives (120, 130).
  if (const auto press = takePress(uid, button)) {
    releaseWherePressed(uid, *press, button, clicks,
                        globalPointIn(wid, getFullscreenComponentData(wid), x, y));
    return;
  }
  // Without a record, a fresh decision is taken without touching focus, and a dropped decision
  // posts nothing.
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
  // Moves never update focus.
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
  // Only the share box matters here; fullscreen groups are not consulted. The caption bar and
  // windows with no share box both get the wheel on the window itself.
  if (shareBox == kShareBoxPaused) return;
  // Negated as doubles: the negation of INT32_MIN still fits.
  const double dx = -static_cast<double>(deltaX), dy = static_cast<double>(deltaY);
  if (shareBox == kShareBoxPlaying) {
    globalEventsPostMouseScroll(uid, globalX, globalY, dx, dy, display, true);
    return;
  }
  // The window path also negates the vertical delta. Deltas (3, 5) become (-3, 5) in the global
  // stream but (-3, -5) on the window.
  PostMouseWheelEvent(uid, wid, static_cast<float>(dx), static_cast<float>(-dy),
                      static_cast<float>(x), static_cast<float>(y));
}

void sendKeystrokeToWid(const std::string& uid, platform::WindowId wid, int32_t flags,
                        const std::string& key, const std::string& code, bool keyDown,
                        bool isComposed) {
  const ShareBoxState shareBox = getShareBoxWindowState(wid);
  if (shareBox == kShareBoxPaused) return;
  // A playing share box passes keys on only while it overlaps the window the user last targeted.
  if (shareBox == kShareBoxPlaying && !isShareBoxOverlappingWithFocusedWindow(wid, uid)) return;
  platform::WindowId target = getLastTargetWindow(uid);
  const FullscreenComponentData data = getFullscreenComponentData(wid);
  // A fullscreen group's main window overrides the user's last target. The target sent may still
  // be 0 when neither is known.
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
  // Fullscreen groups also follow the user's last target. If that is 0, as it can be even for an
  // overlapping playing share box, the clipboard action falls back to wid itself.
  if (target == 0 && getFullscreenComponentData(wid).valid()) target = getLastTargetWindow(uid);
  return target != 0 ? target : wid;
}

void pasteTextToWidExport(const std::string& uid, platform::WindowId wid, const std::string& text) {
  // A paused share box, or one not over the user's window, makes the paste do nothing.
  if (auto target = clipboardTargetWindow(uid, wid)) pasteTextToWid(uid, *target, text);
}

void copyToClipboardExport(const std::string& uid, platform::WindowId wid, bool cut) {
  // Same routing as paste; with no target nothing is copied or cut.
  if (auto target = clipboardTargetWindow(uid, wid)) copyTextOfWidToClipboard(uid, *target, cut);
}

}  // namespace trellune_native
