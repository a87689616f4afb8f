#include "global_events.h"

#include <cstdio>

#include "event_marker.h"
#include "global_injection.h"
#include "keystroke.h"
#include "mouse_buttons.h"
#include "osx-remote-control/keyboard/keycodes.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "system_log.h"
#include "target_finding.h"
#include "window_ref.h"

namespace trellune_native {

namespace {

namespace type = platform::event_type;
using platform::EventField;

constexpr double kModifierResetDelay = 5.0;

// The process-wide parts of global posting: the marked event source, the clock of the events
// posted straight to a window and their event numbers.
struct GlobalPosting {
  std::optional<platform::EventSource> source;
  double firstTimestamp = -1;
  int64_t eventNumber = 0;

  static GlobalPosting& shared() {
    static auto* posting = new GlobalPosting();
    return *posting;
  }
  const platform::EventSource* markedSource() {
    if (!source) {
      source = platform::events().cg_event_source_create(platform::event_source_state::kPrivate);
      if (source) platform::events().cg_event_source_set_user_data(*source, kEventMarker);
    }
    return source ? &*source : nullptr;
  }
  double secondsSinceFirstTimestamp() {
    const double now = platform::Clock::uptime();
    if (firstTimestamp < 0) firstTimestamp = now;
    return now - firstTimestamp;
  }
};

double mainDisplayHeight() {
  auto& ws = platform::window_server();
  return ws.cg_display_bounds(ws.cg_main_display_id()).height();
}

platform::Point flipped(platform::Point point) {
  return {point.x, mainDisplayHeight() - point.y};
}

int32_t wholeDelta(double value) {
  return wholePoints(value);
}

}  // namespace

std::optional<platform::EventType> platformMouseType(int32_t globalType, int32_t button) {
  const int which = button == 1 ? 0 : button == 3 ? 1 : 2;
  static constexpr platform::EventType kDown[] = {type::kLeftMouseDown, type::kRightMouseDown,
                                                  type::kOtherMouseDown};
  static constexpr platform::EventType kUp[] = {type::kLeftMouseUp, type::kRightMouseUp,
                                                type::kOtherMouseUp};
  static constexpr platform::EventType kDrag[] = {type::kLeftMouseDragged, type::kRightMouseDragged,
                                                  type::kOtherMouseDragged};
  switch (globalType) {
    case kGlobalDown:
      return kDown[which];
    case kGlobalUp:
      return kUp[which];
    case kGlobalMove:
      return type::kMouseMoved;
    case kGlobalDrag:
      return kDrag[which];
    default:
      return std::nullopt;
  }
}

void globalEventsPostMouseEvent(const std::string& uid, int32_t globalType, int32_t button,
                                int32_t clicks, const TrelluneDisplayBounds& display,
                                bool skipTargeting, double x, double y) {
  const auto eventType = platformMouseType(globalType, button);
  if (!eventType) {
    std::fputs("[globalEventsPostMouseEvent] unknown type, skipping event\n", stderr);
    return;
  }
  if (globalType == kGlobalMove && !skipTargeting) {
    const TargetWindowInfo target =
        findTargetWindow(uid, display, wholePoints(x), wholePoints(y), false, false);
    if (target.wid != 0) {
      // A drag of the other button reaches the window under the pointer even when its
      // application is in the background, where a plain move would not.
      postMouseEventToWindow(getWindowPID(target.wid), target.wid, {x, y}, type::kOtherMouseDragged,
                             clicks, 0, 0);
      return;
    }
  }
  auto& events = platform::events();
  auto event = events.cg_event_create_mouse_event(GlobalPosting::shared().markedSource(),
                                                  *eventType, {x, y}, 0);
  if (!event) return;
  events.cg_event_set_integer_value_field(*event, EventField::kCGMouseEventButtonNumber,
                                          buttonNumberOf(*eventType));
  events.cg_event_set_integer_value_field(*event, EventField::kCGMouseEventClickState, clicks);
  events.cg_event_post(platform::TapLocation::HID, *event);
}

void globalEventsPostMouseScroll(const std::string&, double x, double y, double deltaX,
                                 double deltaY, const TrelluneDisplayBounds& display,
                                 bool skipTargeting) {
  deltaY = -deltaY;
  if (!skipTargeting) {
    const CandidateWindow window = findWindowForTrelluneRemoteEvent(
        display, {x, y}, RemoteInputState::shared().blacklistedApps, false);
    if (window.id != 0) {
      postScrollEventToWindow(window.pid, window.id, {x, y}, deltaX, deltaY);
      return;
    }
    std::fputs(
        "[globalEventsPostMouseScroll] cannot find window to target, will inject event "
        "globally\n",
        stderr);
  }
  auto& events = platform::events();
  auto event = events.cg_event_create_scroll_wheel_event(GlobalPosting::shared().markedSource(),
                                                         platform::ScrollUnit::Pixel, 1, 0);
  if (!event) return;
  events.cg_event_set_location(*event, {x, y});
  events.cg_event_set_integer_value_field(*event, EventField::kCGScrollWheelEventPointDeltaAxis1,
                                          wholeDelta(deltaY));
  events.cg_event_set_integer_value_field(*event, EventField::kCGScrollWheelEventPointDeltaAxis2,
                                          wholeDelta(deltaX));
  events.cg_event_set_integer_value_field(*event, EventField::kCGScrollWheelEventIsContinuous, 1);
  events.cg_event_post(platform::TapLocation::HID, *event);
  std::fprintf(stderr, "[SCROLL] global scroll x=%0.2f y=%0.2f dx=%0.2f dy=%0.2f globally\n", x, y,
               deltaX, deltaY);
}

void globalEventsPostKeystroke(const std::string&, const std::string& key, const std::string& code,
                               int32_t flags, bool down, bool composed) {
  system_log("sending keystroke {} {}", key, code);
  GlobalKeyEventEmulator::shared().sendKeystroke(key, code, flags, down, composed);
}

void globalEventsUpdateBlacklistedApps(std::vector<std::string> names) {
  RemoteInputState::shared().blacklistedApps = std::move(names);
}

void postMouseEventToWindow(platform::Pid pid, platform::WindowId wid, platform::Point point,
                            platform::EventType eventType, int64_t clicks, int64_t deltaX,
                            int64_t deltaY) {
  auto& posting = GlobalPosting::shared();
  platform::Point location = point;
  if (eventType == type::kLeftMouseDown) {
    const platform::Rect bounds = getWindowBounds(wid);
    location = {point.x - bounds.x(), point.y - bounds.y()};
  }
  auto& events = platform::events();
  auto event = events.ns_event_mouse_event_with_type(
      eventType, flipped(location), 0, posting.secondsSinceFirstTimestamp(), wid,
      posting.eventNumber++, clicks, clicks != 0 ? 1.0f : 0.0f);
  if (!event) return;
  events.cg_event_set_integer_value_field(*event, EventField::kCGMouseEventDeltaX, deltaX);
  events.cg_event_set_integer_value_field(*event, EventField::kCGMouseEventDeltaY, deltaY);
  events.cg_event_set_integer_value_field(*event, EventField::kCGMouseEventWindowUnderMousePointer,
                                          wid);
  events.cg_event_post_to_pid(pid, *event);
}

void postScrollEventToWindow(platform::Pid pid, platform::WindowId wid, platform::Point point,
                             double deltaX, double deltaY) {
  auto& events = platform::events();
  auto event = events.ns_event_mouse_event_with_type(
      type::kLeftMouseUp, {0, 0}, 0, GlobalPosting::shared().secondsSinceFirstTimestamp(), wid, 0,
      0, 0);
  if (!event) return;
  events.cg_event_set_type(*event, type::kScrollWheel);
  events.cg_event_set_location(*event, point);
  events.cg_event_set_integer_value_field(*event, EventField::kCGScrollWheelEventPointDeltaAxis1,
                                          wholeDelta(deltaY));
  events.cg_event_set_integer_value_field(*event, EventField::kCGScrollWheelEventPointDeltaAxis2,
                                          wholeDelta(deltaX));
  events.cg_event_set_integer_value_field(*event, EventField::kCGScrollWheelEventScrollPhase, 0);
  events.cg_event_set_integer_value_field(*event, EventField::kCGScrollWheelEventIsContinuous, 1);
  system_log(
      "[SCROLL] targeted scroll pid={} wid={} x=={:0.2f} y={:0.2f} dx={:0.2f} dy={:0.2f} globally",
      static_cast<long long>(pid), static_cast<long long>(wid), point.x, point.y, deltaX, deltaY);
  events.cg_event_post_to_pid(pid, *event);
}

// ---- GlobalKeyEventEmulator ----

GlobalKeyEventEmulator& GlobalKeyEventEmulator::shared() {
  static auto* emulator = new GlobalKeyEventEmulator();
  return *emulator;
}

GlobalKeyEventEmulator::GlobalKeyEventEmulator() : startDate_(platform::Clock::uptime()) {}

void GlobalKeyEventEmulator::setModifierFlags(uint64_t flags) {
  if (flags == modifierFlags_) return;
  modifierFlags_ = flags;
  auto& loops = platform::run_loops();
  loops.cf_run_loop_timer_invalidate(resetModifiers_);
  resetModifiers_ =
      loops.cf_run_loop_timer_create(platform::Clock::uptime() + kModifierResetDelay, 0,
                                     [this](platform::RunLoopTimer&) { modifierFlags_ = 0; });
  loops.cf_run_loop_add_timer(loops.cf_run_loop_get_current(), resetModifiers_,
                              platform::kCFRunLoopDefaultMode);
}

void GlobalKeyEventEmulator::sendKeystroke(const std::string& key, const std::string& code,
                                           int32_t flags, bool keyDown, bool isComposed) {
  namespace kb = osx_remote_control::keyboard;
  for (const auto& keystroke : keystrokeEvents(key, code, flags, keyDown, isComposed)) {
    setModifierFlags(keystroke.flags & kb::platform_flags::kKeyEventMask);
    auto& events = platform::events();
    auto event = events.ns_event_key_event_with_type(
        keystroke.type, flipped({0, 0}), modifierFlags_, platform::Clock::uptime() - startDate_, 0,
        (keystroke.flags & kb::platform_flags::kControl) ? std::string() : keystroke.text,
        keystroke.unmodText, false, keystroke.keyCode);
    if (event) events.cg_event_post(platform::TapLocation::HID, *event);
  }
}

void GlobalKeyEventEmulator::pasteText(const std::string& text) {
  auto& pasteboard = platform::current().pasteboard();
  {
    std::lock_guard lock(mutex_);
    if (!pasteboardCopy_)
      pasteboardCopy_ =
          PasteboardCopy::initWithPasteboard(pasteboard, PasteboardKeeper::kSaveBudget);
  }
  pasteboard.ns_pasteboard_prepare_for_new_contents_with_options(
      platform::kNSPasteboardContentsCurrentHostOnly);
  auto provider = std::make_shared<PasteBoardItemProvider>(text, nullptr);
  pasteboard.ns_pasteboard_write_objects({PasteBoardItemProvider::pasteboardItem(provider)});
  postClipboardKeySequence(clipboardKeySequence(kPasteLetter), [](platform::Event& event) {
    platform::events().cg_event_post(platform::TapLocation::HID, event);
  });
}

void GlobalKeyEventEmulator::copyTextOfActiveWindowToClipboardAndCut(bool cut) {
  postClipboardKeySequence(clipboardKeySequence(cut ? kCutLetter : kCopyLetter),
                           [](platform::Event& event) {
                             platform::events().cg_event_post(platform::TapLocation::HID, event);
                           });
}

}  // namespace trellune_native
