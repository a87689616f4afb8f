/*
 * Posts synthetic mouse, scroll, keyboard and clipboard-shortcut events to one window of another
 * process for a remote user. Each event is built at a screen location flipped to the main
 * display's height, then stamped with the user's event source, a timestamp counted from the
 * wrapper's creation and, for mouse events, the window under the pointer. It is posted either to
 * the owning process's pid or to the session tap, the latter for context menus, child windows and
 * some buttons and key targets. First presses activate the window and may bring its process to the
 * front. lastLocation_ and currentModifierFlags_ carry state between calls: the pointer position
 * for deltas and key events, and modifiers until a timer clears them.
 */
#include "window_wrapper.h"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "event_log.h"
#include "keystroke.h"
#include "mouse_buttons.h"
#include "osx-remote-control/keyboard/keycodes.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "process_wrapper.h"
#include "system_log.h"
#include "wait.h"
#include "window_ref.h"
#include "windows_tracker.h"

namespace trellune_native {

namespace {

namespace type = platform::event_type;
using platform::EventField;

// A window at the pop-up menu level is treated as a context menu, which always takes the global
// route and is never activated.
constexpr platform::WindowLevel kContextMenuLevel = platform::window_level::kPopUpMenu;
constexpr int kMaxAncestors = 31;
// Seconds waited after bringing the process to the front, before the activation event is posted.
constexpr double kActivationDelay = 0.05;
// Seconds after the last modifier change before the stored flags are cleared.
constexpr double kModifierResetDelay = 5.0;

bool isPress(platform::EventType t) {
  return t == type::kLeftMouseDown || t == type::kRightMouseDown || t == type::kOtherMouseDown;
}
bool isDrag(platform::EventType t) {
  return t == type::kLeftMouseDragged || t == type::kRightMouseDragged ||
         t == type::kOtherMouseDragged;
}
bool isMoveOrDrag(platform::EventType t) {
  return t == type::kMouseMoved || isDrag(t);
}
int64_t osMajor() {
  return platform::system().ns_process_info_operating_system_version().major;
}

// The main window of `wid`'s family: its top-most ancestor, or the element itself when it has
// no parent.
std::shared_ptr<WindowElement> mainWindowElement(const std::shared_ptr<WindowElement>& element) {
  // Example: window 10 with parent 20 whose parent is 0 loops once, ends with current 20 and
  // returns the element for window 20; a chain longer than 31 parents stops at the last one
  // reached.
  platform::WindowId current = element->wid();
  platform::WindowId parent = parentWindowOf(current);
  if (parent == 0) return element;
  for (int step = 0; step < kMaxAncestors && parent != 0; ++step) {
    current = parent;
    parent = parentWindowOf(current);
  }
  return WindowElement::forWindow(current);
}

// Rounded to the nearest integer, halves away from zero, saturated.
int64_t roundedDistance(double from, double to) {
  // Example: from 10.2 to 12.7 gives 2.5, rounded to 3; NaN gives 0, and distances too large for
  // llround saturate to INT64_MAX. The result is a magnitude and never negative.
  const double distance = std::fabs(to - from);
  if (std::isnan(distance)) return 0;
  if (distance >= 9.2e18) return INT64_MAX;
  return std::llround(distance);
}

int32_t truncatedDelta(double value) {
  // Truncates toward zero, so -2.7 becomes -2; NaN becomes 0 and values beyond the int32 range
  // clamp to its ends.
  if (std::isnan(value)) return 0;
  if (value <= INT32_MIN) return INT32_MIN;
  if (value >= INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

}  // namespace

WindowWrapper::WindowWrapper(platform::WindowId wid, ProcessWrapper& process)
    : wid_(wid),
      process_(process),
      element_(WindowElement::forWindow(wid)),
      mainElement_(mainWindowElement(element_)),
      startDate_(platform::Clock::uptime()),
      logEvents_(std::getenv("TRELLUNE_DEBUG_EVENT_INJECTION") != nullptr) {
  if (logEvents_) system_log("[EVENT INJECTION] Debug logging enabled");
}

platform::Point WindowWrapper::screenPointFrom(platform::Point point) const {
  // The window's top-left from its bounds is added; when the bounds are unknown the zero rectangle
  // leaves the point unchanged.
  const platform::Rect bounds = getWindowBounds(wid_);
  return {point.x + bounds.x(), point.y + bounds.y()};
}

platform::Point WindowWrapper::flipPoint(platform::Point point) const {
  auto& ws = platform::window_server();
  // Example: with a main display 1080 high, y 100 becomes 980; only y changes.
  return {point.x, ws.cg_display_bounds(ws.cg_main_display_id()).height() - point.y};
}

platform::Point WindowWrapper::locationForNSEvent(platform::Point point,
                                                  platform::EventType t) const {
  // Activation events are always made screen-relative; a left mouse down, or any event on OS major
  // 15 or later, keeps the point as given.
  if (t == type::kAppKitDefined) return screenPointFrom(point);
  if (t == type::kLeftMouseDown || osMajor() >= 15) return point;
  return screenPointFrom(point);
}

uint64_t WindowWrapper::timeStamp() const {
  const double elapsed = platform::Clock::uptime() - startDate_;
  // Nanoseconds since construction, e.g. 1.5 s gives 1500000000; a non-positive elapsed time gives
  // 0.
  return elapsed <= 0 ? 0 : static_cast<uint64_t>(elapsed * 1e9);
}

void WindowWrapper::updateDeltasIn(MouseEventRecord& record) {
  // Each axis remembers the new position only when it moved at least one rounded point, so small
  // steps add up: x 10 to 10.4 gives delta 0 and keeps 10, then 10.6 gives delta 1 and stores
  // 10.6.
  record.deltaX = roundedDistance(lastLocation_.x, record.x);
  if (record.deltaX >= 1) lastLocation_.x = record.x;
  record.deltaY = roundedDistance(lastLocation_.y, record.y);
  if (record.deltaY >= 1) lastLocation_.y = record.y;
}

// Source, timestamp and the window under the pointer: what every posted event carries.
void WindowWrapper::prepare(platform::Event& event, const std::string& remoteUserId) {
  auto& events = platform::events();
  // The source is set only when a tracker exists and knows a source for this user; otherwise the
  // event keeps the one it was created with.
  if (windowTracker_) {
    if (const auto* source = windowTracker_->eventSourceForUser(remoteUserId))
      events.cg_event_set_source(event, *source);
  }
  events.cg_event_set_timestamp(event, timeStamp());
  events.cg_event_set_integer_value_field(event, EventField::kCGMouseEventWindowUnderMousePointer,
                                          wid_);
  events.cg_event_set_integer_value_field(
      event, EventField::kCGMouseEventWindowUnderMousePointerThatCanHandleThisEvent, wid_);
}

void WindowWrapper::post(const platform::Event& event, bool global,
                         const std::string& remoteUserId) {
  auto& events = platform::events();
  // Global events go to the session tap; others go to the owning process's pid alone.
  if (global)
    events.cg_event_post(platform::TapLocation::Session, event);
  else
    events.cg_event_post_to_pid(process_.pid(), event);
  if (logEvents_)
    logCGEvent(fmt::format("[EVENT INJECTION] remoteUserId={} wid={} global={} ", remoteUserId,
                           wid_, global ? 1 : 0),
               event);
}

bool WindowWrapper::isGlobalRoute(const platform::Event& event, bool contextMenu) {
  // Reads the button number field, so it must run after that field has been set on the event.
  if (contextMenu || parentWindowOf(wid_) != 0) return true;
  return event.integer_field(EventField::kCGMouseEventButtonNumber) == 1 && osMajor() < 14;
}

void WindowWrapper::postMouseEvent(MouseEventRecord& record) {
  // Deltas come first so that lastLocation_ is updated before the location is converted.
  updateDeltasIn(record);
  const platform::Point point{record.x, record.y};
  auto& events = platform::events();
  // The event names the main element's window, not wid_, so events for a sheet go to its main
  // window.
  auto created = events.ns_event_mouse_event_with_type(
      record.type, flipPoint(locationForNSEvent(point, record.type)), currentModifierFlags_, 0,
      mainElement_->wid(), 0, record.clickCount, static_cast<float>(record.pressure));
  if (!created) return;
  platform::Event event = *created;
  prepare(event, record.remoteUserId);
  // Without a tracker every event carries event number 0.
  const uint64_t number =
      windowTracker_ ? windowTracker_->eventNumberForEventOfType(record.type, record.remoteUserId)
                     : 0;
  events.cg_event_set_integer_value_field(event, EventField::kCGMouseEventNumber,
                                          static_cast<int64_t>(number));
  // Only moves and drags carry deltas.
  if (isMoveOrDrag(record.type)) {
    events.cg_event_set_integer_value_field(event, EventField::kCGMouseEventDeltaX, record.deltaX);
    events.cg_event_set_integer_value_field(event, EventField::kCGMouseEventDeltaY, record.deltaY);
  }
  events.cg_event_set_integer_value_field(event, EventField::kCGMouseEventButtonNumber,
                                          buttonNumberOf(record.type));

  const bool contextMenu = element_->windowLevel() == kContextMenuLevel;
  // Only the first press of a click activates; the second press of a double click (clickCount 2)
  // does not.
  const bool firstPress = isPress(record.type) && record.clickCount == 1;
  if (isGlobalRoute(event, contextMenu)) {
    // The global route gets an explicit screen location, since the session tap is not tied to this
    // window.
    events.cg_event_set_location(event, screenPointFrom(point));
    if (!contextMenu && firstPress) {
      // Order: make the main window main, raise this window, bring the process forward, wait, post
      // a global activation, then post the event itself.
      mainElement_->setMain(true);
      element_->raise();
      if (logEvents_)
        system_log("[EVENT INJECTION] remoteUserId={} wid={} setting front process pid={}",
                   record.remoteUserId, wid_, process_.pid());
      process_.bringToFront();
      waitFor(kActivationDelay);
      activateAt(point, record.remoteUserId, true);
    }
    post(event, true, record.remoteUserId);
    return;
  }
  // On the pid route a first press gets only an activation event, without raising or bringing the
  // process forward.
  if (firstPress) activateAt(point, record.remoteUserId, false);
  post(event, false, record.remoteUserId);
}

namespace {

// A press or release of `button` (2 other, 3 right, anything else left); a press carries full
// pressure.
MouseEventRecord buttonRecord(platform::Point point, int64_t clicks, int32_t button,
                              const std::string& remoteUserId, bool down) {
  // Button 2 maps to the other button and 3 to the right button; every other value, including 1,
  // maps to the left button.
  const auto eventType = button == 2   ? (down ? type::kOtherMouseDown : type::kOtherMouseUp)
                         : button == 3 ? (down ? type::kRightMouseDown : type::kRightMouseUp)
                                       : (down ? type::kLeftMouseDown : type::kLeftMouseUp);
  return {remoteUserId, eventType, point.x, point.y, 0, 0, clicks, down ? 1.0 : 0};
}

}  // namespace

void WindowWrapper::postMouseDownAt(platform::Point point, int64_t clicks, int32_t button,
                                    const std::string& remoteUserId) {
  auto record = buttonRecord(point, clicks, button, remoteUserId, true);
  postMouseEvent(record);
}

void WindowWrapper::postMouseUpAt(platform::Point point, int64_t clicks, int32_t button,
                                  const std::string& remoteUserId) {
  auto record = buttonRecord(point, clicks, button, remoteUserId, false);
  postMouseEvent(record);
}

void WindowWrapper::postMouseDragAt(platform::Point point, bool leftButton,
                                    const std::string& remoteUserId) {
  // A drag counts as one click with full pressure.
  MouseEventRecord record{remoteUserId,
                          leftButton ? type::kLeftMouseDragged : type::kRightMouseDragged,
                          point.x,
                          point.y,
                          0,
                          0,
                          1,
                          1.0};
  postMouseEvent(record);
}

void WindowWrapper::postMouseMoveAt(platform::Point point, const std::string& remoteUserId) {
  auto& events = platform::events();
  const platform::EventSource* source =
      windowTracker_ ? windowTracker_->eventSourceForUser(remoteUserId) : nullptr;
  // Without a source the event is always a plain move. Button 0 held (left) turns the move into a
  // left drag, button 1 (right) into a right drag.
  if (source) {
    const auto state = events.cg_event_source_get_source_state_id(*source);
    if (events.cg_event_source_button_state(state, 0))
      return postMouseDragAt(point, true, remoteUserId);
    if (events.cg_event_source_button_state(state, 1))
      return postMouseDragAt(point, false, remoteUserId);
  }
  MouseEventRecord record{remoteUserId, type::kMouseMoved, point.x, point.y, 0, 0, 0, 0};
  postMouseEvent(record);
}

void WindowWrapper::postMouseWheelAt(platform::Point point, double deltaX, double deltaY,
                                     const std::string& remoteUserId) {
  auto& events = platform::events();
  // Built as a left mouse down and retyped to a scroll wheel event; the location uses the scroll
  // type, so it is made screen-relative before OS major 15.
  auto created = events.ns_event_mouse_event_with_type(
      type::kLeftMouseDown, flipPoint(locationForNSEvent(point, type::kScrollWheel)), 0, 0,
      mainElement_->wid(), 0, 0, 0);
  if (!created) return;
  platform::Event event = *created;
  events.cg_event_set_type(event, type::kScrollWheel);
  prepare(event, remoteUserId);
  // Axis 1 is the vertical delta and axis 2 the horizontal one; both are truncated point deltas,
  // with no phase, marked continuous.
  events.cg_event_set_integer_value_field(event, EventField::kCGScrollWheelEventPointDeltaAxis1,
                                          truncatedDelta(deltaY));
  events.cg_event_set_integer_value_field(event, EventField::kCGScrollWheelEventPointDeltaAxis2,
                                          truncatedDelta(deltaX));
  events.cg_event_set_integer_value_field(event, EventField::kCGScrollWheelEventScrollPhase, 0);
  events.cg_event_set_integer_value_field(event, EventField::kCGScrollWheelEventIsContinuous, 1);
  // A window that is not its own main window gets a screen location and the global route.
  const bool ownMain = mainElement_->wid() == wid_;
  if (!ownMain) events.cg_event_set_location(event, screenPointFrom(point));
  post(event, !ownMain, remoteUserId);
}

void WindowWrapper::activateAt(platform::Point point, const std::string& remoteUserId,
                               bool global) {
  auto created = platform::events().ns_event_other_event_with_type(
      type::kAppKitDefined, flipPoint(screenPointFrom(point)), 0, 0, mainElement_->wid(), 1, 0, 0);
  if (!created) return;
  platform::Event event = *created;
  prepare(event, remoteUserId);
  post(event, global, remoteUserId);
}

bool WindowWrapper::isMainWindow() {
  // An unknown main state counts as not main.
  return element_->isMain().value_or(false);
}

platform::WindowId WindowWrapper::keyTargetWindow() const {
  platform::WindowId current = wid_;
  // Walks wid_ and up to 31 parents. Example: sheet 12 with parent 10, the main window: step 0
  // does not match, step 1 reaches 10 and returns the process's focused window, or wid_ when none
  // is reported.
  for (int step = 0; step <= kMaxAncestors && current != 0; ++step) {
    if (current == mainElement_->wid()) {
      const platform::WindowId focused = process_.focusedWindowID();
      return focused != 0 ? focused : wid_;
    }
    // Stops at the limit without asking for one more parent.
    if (step == kMaxAncestors) break;
    current = parentWindowOf(current);
  }
  return wid_;
}

void WindowWrapper::setModifierFlags(uint64_t flags) {
  // Unchanged flags do not restart the timer, so it counts from the last change, not the last key
  // event.
  if (flags == currentModifierFlags_) return;
  currentModifierFlags_ = flags;
  auto& loops = platform::run_loops();
  // The previous timer is invalidated before the new one is scheduled, so only one reset is
  // pending; it fires once and runs on the calling thread's run loop in the default mode.
  loops.cf_run_loop_timer_invalidate(resetModifiers_);
  resetModifiers_ = loops.cf_run_loop_timer_create(
      platform::Clock::uptime() + kModifierResetDelay, 0,
      [this](platform::RunLoopTimer&) { currentModifierFlags_ = 0; });
  loops.cf_run_loop_add_timer(loops.cf_run_loop_get_current(), resetModifiers_,
                              platform::kCFRunLoopDefaultMode);
}

void WindowWrapper::sendKeystroke(const std::string& key, const std::string& code, int32_t flags,
                                  bool keyDown, bool isComposed, bool fromSharedDisplay,
                                  const std::string& remoteUserId) {
  // Keystrokes are dropped unless they come from a shared display or the main element reports
  // itself main.
  if (!fromSharedDisplay && !mainElement_->isMain().value_or(false)) return;
  for (const auto& event : keystrokeEvents(key, code, flags, keyDown, isComposed))
    sendKeyboardEvent(event.type, event.keyCode, event.flags, event.text, event.unmodText,
                      remoteUserId);
}

void WindowWrapper::sendKeyboardEvent(platform::EventType t, uint16_t keyCode, uint64_t flags,
                                      const std::string& text, const std::string& unmodText,
                                      const std::string& remoteUserId) {
  namespace kb = osx_remote_control::keyboard;
  // Only the bits in the key-event mask are kept, and they become the flags used by later mouse
  // events too.
  setModifierFlags(flags & kb::platform_flags::kKeyEventMask);
  const platform::WindowId target = keyTargetWindow();
  auto created = platform::events().ns_event_key_event_with_type(
      t, flipPoint(locationForNSEvent(lastLocation_, t)), currentModifierFlags_, 0, target,
      (flags & kb::platform_flags::kControl) ? std::string() : text, unmodText, false, keyCode);
  if (!created) return;
  platform::Event event = *created;
  auto& events = platform::events();
  // Source and timestamp are set as in prepare, but without the window-under-pointer fields.
  if (windowTracker_) {
    if (const auto* source = windowTracker_->eventSourceForUser(remoteUserId))
      events.cg_event_set_source(event, *source);
  }
  events.cg_event_set_timestamp(event, timeStamp());
  // Keys go global whenever the target is not the main element's window, e.g. the focused window
  // of a sheet.
  post(event, target != mainElement_->wid(), remoteUserId);
}

// ---- clipboard ----

void WindowWrapper::pasteText(const std::string& text, const std::string& remoteUserId) {
  // Without a tracker nothing is placed on the pasteboard and no shortcut is posted.
  if (!windowTracker_) return;
  // The text is placed first so the paste shortcut finds it.
  windowTracker_->pasteboardKeeper().putTextForPaste(text);
  postClipboardShortcut(kPasteLetter, remoteUserId);
}

void WindowWrapper::copyToClipboardAndCut(bool cut, const std::string& remoteUserId) {
  postClipboardShortcut(cut ? kCutLetter : kCopyLetter, remoteUserId);
}

void WindowWrapper::postClipboardShortcut(ClipboardLetter letter, const std::string& remoteUserId) {
  auto& events = platform::events();
  const platform::EventSource* source =
      windowTracker_ ? windowTracker_->eventSourceForUser(remoteUserId) : nullptr;
  // The route is chosen once, so every event of the key sequence goes the same way.
  const bool global = keyTargetWindow() != mainElement_->wid();
  postClipboardKeySequence(clipboardKeySequence(letter), [&](platform::Event& event) {
    // Each event of the sequence gets the user's source, if any, and its own timestamp before it
    // is posted.
    if (source) events.cg_event_set_source(event, *source);
    events.cg_event_set_timestamp(event, timeStamp());
    post(event, global, remoteUserId);
  });
}

}  // namespace trellune_native
