#include "windows_tracker.h"

#include <unistd.h>

#include "event_marker.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "system_log.h"
#include "window_ref.h"

namespace trellune_native {

namespace {

constexpr double kDebugTracingInterval = 5.0;
constexpr const char* kWindowTrackerNamespace = "trellune-native/window-tracker";

bool takesEventNumber(platform::EventType t) {
  namespace type = platform::event_type;
  switch (t) {
    case type::kLeftMouseDown:
    case type::kRightMouseDown:
    case type::kOtherMouseDown:
    case type::kLeftMouseUp:
    case type::kRightMouseUp:
    case type::kOtherMouseUp:
    case type::kLeftMouseDragged:
    case type::kRightMouseDragged:
    case type::kOtherMouseDragged:
      return true;
    default:
      return false;
  }
}

bool isRelease(platform::EventType t) {
  namespace type = platform::event_type;
  return t == type::kLeftMouseUp || t == type::kRightMouseUp || t == type::kOtherMouseUp;
}

}  // namespace

WindowsTracker& WindowsTracker::shared() {
  static auto* tracker = new WindowsTracker();
  return *tracker;
}

std::shared_ptr<WindowWrapper> WindowsTracker::windowWrapperFor(platform::WindowId wid) {
  // A window that has closed gets nothing, whatever is known of its process: its events would
  // reach a process that may have gone, or another of its windows.
  const auto description = windowDescription(wid);
  if (!description) return nullptr;
  const platform::Pid pid = ownerPID(*description);
  if (pid == static_cast<platform::Pid>(::getpid())) return nullptr;
  std::shared_ptr<ProcessWrapper> process;
  if (pid == -1) {
    auto known = processWidWrappers_.find(wid);
    if (known == processWidWrappers_.end()) return nullptr;
    process = known->second;
  } else {
    auto& slot = processWrappers_[pid];
    if (!slot) slot = std::make_shared<ProcessWrapper>(pid);
    process = slot;
    processWidWrappers_[wid] = process;
  }
  auto wrapper = process->windowWrapperFor(wid);
  wrapper->setWindowTracker(this);
  return wrapper;
}

const platform::EventSource* WindowsTracker::eventSourceForUser(const std::string& remoteUserId) {
  auto it = eventSourcesByUserId_.find(remoteUserId);
  if (it != eventSourcesByUserId_.end()) return &it->second;
  auto& events = platform::events();
  auto source = events.cg_event_source_create(platform::event_source_state::kPrivate);
  if (!source) return nullptr;
  events.cg_event_source_set_user_data(*source, kEventMarker);
  return &eventSourcesByUserId_.emplace(remoteUserId, *source).first->second;
}

uint64_t WindowsTracker::eventNumberForEventOfType(platform::EventType type,
                                                   const std::string& remoteUserId) {
  if (!takesEventNumber(type)) return 0;
  auto [it, created] = eventNumbersByUserId_.try_emplace(remoteUserId, 1);
  if (created) return 1;
  const uint64_t number = it->second;
  if (isRelease(type)) it->second = number + 1;
  return number;
}

void WindowsTracker::raiseWindow(platform::WindowId wid, int32_t x, int32_t y,
                                 const std::string& remoteUserId) {
  if (!windowWrapperFor(wid)) return;
  // Resolving the window recorded its process.
  auto process = processWidWrappers_.find(wid);
  if (process != processWidWrappers_.end())
    process->second->raiseWindowNonDisruptive(wid, x, y, remoteUserId);
}

bool WindowsTracker::isMainWindow(platform::WindowId wid) {
  if (wid == 0) return false;
  auto wrapper = windowWrapperFor(wid);
  return wrapper && wrapper->isMainWindow();
}

void WindowsTracker::startEventsMonitoring(EventsCallback callback, void* refCon) {
  system_log("Starting event monitoring");
  mouseEventsObserver_.reset();
  mouseEventsObserver_ = std::make_unique<MouseEventsObserver>(
      [callback, refCon](platform::Point point) { callback(refCon, point); });
}

void WindowsTracker::stopEventsMonitoring() {
  system_log("Stopping event monitoring");
  mouseEventsObserver_.reset();
}

void WindowsTracker::startDebugTracing() {
  if (debugTracingTimer_) return;
  system_log("Windowstracker startDebugTracing");
  auto& loops = platform::run_loops();
  debugTracingTimer_ =
      loops.cf_run_loop_timer_create(platform::Clock::uptime() + kDebugTracingInterval,
                                     kDebugTracingInterval, [this](platform::RunLoopTimer&) {
                                       for (const auto& [pid, process] : processWrappers_)
                                         process->logWindows();
                                     });
  loops.cf_run_loop_add_timer(loops.cf_run_loop_get_main(), debugTracingTimer_,
                              platform::kCFRunLoopCommonModes);
}

void WindowsTracker::stopDebugTracing() {
  if (!debugTracingTimer_) return;
  system_log("Windowstracker stopDebugTracing");
  platform::run_loops().cf_run_loop_timer_invalidate(debugTracingTimer_);
  debugTracingTimer_.reset();
}

namespace {

platform::Point point(float x, float y) {
  return {static_cast<double>(x), static_cast<double>(y)};
}

}  // namespace

void PostMouseDownEvent(const std::string& uid, platform::WindowId wid, int32_t clicks,
                        int32_t button, float x, float y) {
  if (auto wrapper = WindowsTracker::shared().windowWrapperFor(wid))
    wrapper->postMouseDownAt(point(x, y), clicks, button, uid);
}

void PostMouseUpEvent(const std::string& uid, platform::WindowId wid, int32_t clicks,
                      int32_t button, float x, float y) {
  if (auto wrapper = WindowsTracker::shared().windowWrapperFor(wid))
    wrapper->postMouseUpAt(point(x, y), clicks, button, uid);
}

void PostMouseMoveEvent(const std::string& uid, platform::WindowId wid, float x, float y) {
  if (auto wrapper = WindowsTracker::shared().windowWrapperFor(wid))
    wrapper->postMouseMoveAt(point(x, y), uid);
}

void PostMouseWheelEvent(const std::string& uid, platform::WindowId wid, float deltaX, float deltaY,
                         float x, float y) {
  if (auto wrapper = WindowsTracker::shared().windowWrapperFor(wid))
    wrapper->postMouseWheelAt(point(x, y), deltaX, deltaY, uid);
}

bool IsMainWindow(platform::WindowId wid) {
  return WindowsTracker::shared().isMainWindow(wid);
}

void sendKeystroke(const std::string& uid, platform::WindowId wid, int32_t flags,
                   const std::string& key, const std::string& code, bool keyDown, bool isComposed,
                   bool fromSharedDisplay) {
  if (auto wrapper = WindowsTracker::shared().windowWrapperFor(wid))
    wrapper->sendKeystroke(key, code, flags, keyDown, isComposed, fromSharedDisplay, uid);
}

void pasteTextToWid(const std::string& uid, platform::WindowId wid, const std::string& text) {
  if (auto wrapper = WindowsTracker::shared().windowWrapperFor(wid)) wrapper->pasteText(text, uid);
}

void copyTextOfWidToClipboard(const std::string& uid, platform::WindowId wid, bool cut) {
  if (auto wrapper = WindowsTracker::shared().windowWrapperFor(wid))
    wrapper->copyToClipboardAndCut(cut, uid);
}

void BringWindowToFront(const std::string& uid, platform::WindowId wid, int32_t x, int32_t y) {
  WindowsTracker::shared().raiseWindow(wid, x, y, uid);
}

void startEventsMonitoring(EventsCallback callback, void* refCon) {
  WindowsTracker::shared().startEventsMonitoring(callback, refCon);
}

void stopEventsMonitoring() {
  WindowsTracker::shared().stopEventsMonitoring();
}

void setDebugTracing(const std::string& ns, bool on) {
  if (ns != kWindowTrackerNamespace) {
    system_log("Error in setDebugTracing - unsupported namespace: {}", ns);
    return;
  }
  if (on)
    WindowsTracker::shared().startDebugTracing();
  else
    WindowsTracker::shared().stopDebugTracing();
}

}  // namespace trellune_native
