// One window of another application that remote input is aimed at: its accessibility elements,
// the pointer position last used on it, the modifiers last sent to it, and the posting of
// mouse, wheel and activation events to its process (or, where the process would not take them,
// at the session tap).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "clipboard.h"
#include "element.h"
#include "platform/event.h"
#include "platform/run_loop.h"

namespace trellune_native {

class WindowsTracker;
class ProcessWrapper;

// What the posting routine is handed: a window-relative point and what kind of event.
struct MouseEventRecord {
  std::string remoteUserId;
  platform::EventType type = platform::event_type::kNull;
  double x = 0;
  double y = 0;
  int64_t deltaX = 0;  // filled by the routine
  int64_t deltaY = 0;
  int64_t clickCount = 0;
  double pressure = 0;
};

class WindowWrapper : public std::enable_shared_from_this<WindowWrapper> {
 public:
  WindowWrapper(platform::WindowId wid, ProcessWrapper& process);

  platform::WindowId wid() const { return wid_; }
  WindowElement& element() { return *element_; }
  WindowElement& mainElement() { return *mainElement_; }
  uint64_t currentModifierFlags() const { return currentModifierFlags_; }
  platform::Point lastLocation() const { return lastLocation_; }
  bool logEvents() const { return logEvents_; }
  void setWindowTracker(WindowsTracker* tracker) { windowTracker_ = tracker; }

  void postMouseDownAt(platform::Point point, int64_t clicks, int32_t button,
                       const std::string& remoteUserId);
  void postMouseUpAt(platform::Point point, int64_t clicks, int32_t button,
                     const std::string& remoteUserId);
  void postMouseDragAt(platform::Point point, bool leftButton, const std::string& remoteUserId);
  // A move, or a drag while the user's source has a button down.
  void postMouseMoveAt(platform::Point point, const std::string& remoteUserId);
  void postMouseWheelAt(platform::Point point, double deltaX, double deltaY,
                        const std::string& remoteUserId);
  // An application-defined event that tells the process it is being clicked at the point.
  void activateAt(platform::Point point, const std::string& remoteUserId, bool global);
  bool isMainWindow();
  void sendKeystroke(const std::string& key, const std::string& code, int32_t flags, bool keyDown,
                     bool isComposed, bool fromSharedDisplay, const std::string& remoteUserId);

  // Coordinates: window-relative to global top-left, top-left to AppKit's bottom-left, and
  // where an AppKit event of the type is placed.
  platform::Point screenPointFrom(platform::Point point) const;
  platform::Point flipPoint(platform::Point point) const;
  platform::Point locationForNSEvent(platform::Point point, platform::EventType type) const;
  // Nanoseconds since the wrapper was made.
  uint64_t timeStamp() const;
  void updateDeltasIn(MouseEventRecord& record);

  void postMouseEvent(MouseEventRecord& record);

  // Clipboard transfer: the text goes through the clipboard and Command-V; what the clipboard
  // held before comes back shortly after the application has read the text (the tracker's
  // PasteboardKeeper).
  void pasteText(const std::string& text, const std::string& remoteUserId);
  void copyToClipboardAndCut(bool cut, const std::string& remoteUserId);

 private:
  void postClipboardShortcut(ClipboardLetter letter, const std::string& remoteUserId);

  void sendKeyboardEvent(platform::EventType type, uint16_t keyCode, uint64_t flags,
                         const std::string& text, const std::string& unmodText,
                         const std::string& remoteUserId);
  platform::WindowId keyTargetWindow() const;
  void setModifierFlags(uint64_t flags);
  void prepare(platform::Event& event, const std::string& remoteUserId);
  void post(const platform::Event& event, bool global, const std::string& remoteUserId);
  bool isGlobalRoute(const platform::Event& event, bool contextMenu);

  platform::WindowId wid_;
  ProcessWrapper& process_;
  WindowsTracker* windowTracker_ = nullptr;
  std::shared_ptr<WindowElement> element_;
  std::shared_ptr<WindowElement> mainElement_;
  platform::Point lastLocation_;
  uint64_t currentModifierFlags_ = 0;
  std::shared_ptr<platform::RunLoopTimer> resetModifiers_;
  double startDate_;
  bool logEvents_;
};

}  // namespace trellune_native
