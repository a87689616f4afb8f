// Remote input injected into the global input stream (the HID tap, as the local user's own
// devices are), or delivered straight to the process of the window under the remote pointer.
// Every global event carries the addon's event marker, so the local pointer observer can tell it
// from the local user's input.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clipboard.h"
#include "display_bounds.h"
#include "platform/event.h"
#include "platform/run_loop.h"

namespace trellune_native {

enum GlobalMouseEventType : int32_t {
  kGlobalDown = 0,
  kGlobalUp = 1,
  kGlobalMove = 2,
  kGlobalDrag = 3
};

// The platform type of a global event: button 1 left, 3 right, anything else the other button.
std::optional<platform::EventType> platformMouseType(int32_t type, int32_t button);

void globalEventsPostMouseEvent(const std::string& uid, int32_t type, int32_t button,
                                int32_t clicks, const TrelluneDisplayBounds& display,
                                bool skipTargeting, double x, double y);
// Scrolls with delta_y negated: the host's wheel runs the other way.
void globalEventsPostMouseScroll(const std::string& uid, double x, double y, double deltaX,
                                 double deltaY, const TrelluneDisplayBounds& display,
                                 bool skipTargeting);
void globalEventsPostKeystroke(const std::string& uid, const std::string& key,
                               const std::string& code, int32_t flags, bool down, bool composed);
void globalEventsUpdateBlacklistedApps(std::vector<std::string> names);

// Straight to a process, for the window under the remote pointer (point in global top-left
// points).
void postMouseEventToWindow(platform::Pid pid, platform::WindowId wid, platform::Point point,
                            platform::EventType type, int64_t clicks, int64_t deltaX,
                            int64_t deltaY);
void postScrollEventToWindow(platform::Pid pid, platform::WindowId wid, platform::Point point,
                             double deltaX, double deltaY);

// Keys and clipboard shortcuts for whatever application is active, through the HID tap.
class GlobalKeyEventEmulator {
 public:
  static GlobalKeyEventEmulator& shared();
  GlobalKeyEventEmulator();
  GlobalKeyEventEmulator(const GlobalKeyEventEmulator&) = delete;
  GlobalKeyEventEmulator& operator=(const GlobalKeyEventEmulator&) = delete;

  void sendKeystroke(const std::string& key, const std::string& code, int32_t flags, bool keyDown,
                     bool isComposed);
  // Leaves the text on the clipboard: the active application may paste it again.
  void pasteText(const std::string& text);
  void copyTextOfActiveWindowToClipboardAndCut(bool cut);

  uint64_t modifierFlags() const { return modifierFlags_; }

 private:
  void setModifierFlags(uint64_t flags);

  std::mutex mutex_;
  std::optional<PasteboardCopy> pasteboardCopy_;
  uint64_t modifierFlags_ = 0;
  std::shared_ptr<platform::RunLoopTimer> resetModifiers_;
  double startDate_;
};

}  // namespace trellune_native
