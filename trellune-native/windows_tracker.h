// The addon's shared tracker of other applications' windows: one wrapper per process and per
// window that remote input reached, one event source and mouse event-number sequence per remote
// user, the observer of the local user's pointer and the debug tracing timer.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "clipboard.h"
#include "mouse_events_observer.h"
#include "platform/event.h"
#include "platform/run_loop.h"
#include "process_wrapper.h"

namespace trellune_native {

using EventsCallback = void (*)(void* refCon, platform::Point point);

class WindowsTracker {
 public:
  // Created on first use, never destroyed.
  static WindowsTracker& shared();
  // A tracker of its own (tests).
  WindowsTracker() = default;

  // Null for a window of this process, or one whose owner is unknown and was never seen.
  std::shared_ptr<WindowWrapper> windowWrapperFor(platform::WindowId wid);

  // The user's private event source, marked as the addon's; null when none could be made.
  const platform::EventSource* eventSourceForUser(const std::string& remoteUserId);
  // Press, drag and release of one click share a number; everything else carries 0.
  uint64_t eventNumberForEventOfType(platform::EventType type, const std::string& remoteUserId);

  void raiseWindow(platform::WindowId wid, int32_t x, int32_t y, const std::string& remoteUserId);
  bool isMainWindow(platform::WindowId wid);

  // Starting again replaces the observer.
  void startEventsMonitoring(EventsCallback callback, void* refCon);
  void stopEventsMonitoring();

  // The user's clipboard across remote pastes into any of the windows.
  PasteboardKeeper& pasteboardKeeper() { return *pasteboardKeeper_; }

  void startDebugTracing();
  void stopDebugTracing();
  bool isDebugTracing() const { return debugTracingTimer_ != nullptr; }

 private:
  std::map<platform::Pid, std::shared_ptr<ProcessWrapper>> processWrappers_;
  std::map<platform::WindowId, std::shared_ptr<ProcessWrapper>> processWidWrappers_;
  std::map<std::string, platform::EventSource> eventSourcesByUserId_;
  std::map<std::string, uint64_t> eventNumbersByUserId_;
  std::unique_ptr<MouseEventsObserver> mouseEventsObserver_;
  std::shared_ptr<platform::RunLoopTimer> debugTracingTimer_;
  std::shared_ptr<PasteboardKeeper> pasteboardKeeper_ = std::make_shared<PasteboardKeeper>();
};

// Entry functions for the exports (window-relative coordinates).
void PostMouseDownEvent(const std::string& uid, platform::WindowId wid, int32_t clicks,
                        int32_t button, float x, float y);
void PostMouseUpEvent(const std::string& uid, platform::WindowId wid, int32_t clicks,
                      int32_t button, float x, float y);
void PostMouseMoveEvent(const std::string& uid, platform::WindowId wid, float x, float y);
void PostMouseWheelEvent(const std::string& uid, platform::WindowId wid, float deltaX, float deltaY,
                         float x, float y);
bool IsMainWindow(platform::WindowId wid);
void sendKeystroke(const std::string& uid, platform::WindowId wid, int32_t flags,
                   const std::string& key, const std::string& code, bool keyDown, bool isComposed,
                   bool fromSharedDisplay);
void pasteTextToWid(const std::string& uid, platform::WindowId wid, const std::string& text);
void copyTextOfWidToClipboard(const std::string& uid, platform::WindowId wid, bool cut);
void BringWindowToFront(const std::string& uid, platform::WindowId wid, int32_t x, int32_t y);
void startEventsMonitoring(EventsCallback callback, void* refCon);
void stopEventsMonitoring();
void setDebugTracing(const std::string& ns, bool on);

}  // namespace trellune_native
