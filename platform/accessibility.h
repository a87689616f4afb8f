// Accessibility facade (ApplicationServices AXUIElement / AXObserver calls and the private
// _AXUIElementGetWindow). Attribute values are Values: a missing attribute, an unreadable one and
// one of an unexpected type are all visible to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.h"
#include "platform/run_loop.h"
#include "platform/types.h"
#include "platform/value.h"

namespace platform {

// Attribute, action and notification names used by the system.
namespace ax {
inline constexpr std::string_view kRole = "AXRole";
inline constexpr std::string_view kSubrole = "AXSubrole";
inline constexpr std::string_view kTitle = "AXTitle";
inline constexpr std::string_view kChildren = "AXChildren";
inline constexpr std::string_view kParent = "AXParent";
inline constexpr std::string_view kWindows = "AXWindows";
inline constexpr std::string_view kMain = "AXMain";
inline constexpr std::string_view kMainWindow = "AXMainWindow";
inline constexpr std::string_view kFocusedWindow = "AXFocusedWindow";
inline constexpr std::string_view kMinimized = "AXMinimized";
inline constexpr std::string_view kPosition = "AXPosition";
inline constexpr std::string_view kSize = "AXSize";
inline constexpr std::string_view kURL = "AXURL";
inline constexpr std::string_view kFrontmost = "AXFrontmost";
// Roles and subroles.
inline constexpr std::string_view kApplicationRole = "AXApplication";
inline constexpr std::string_view kWindowRole = "AXWindow";
inline constexpr std::string_view kWebAreaRole = "AXWebArea";
inline constexpr std::string_view kStandardWindowSubrole = "AXStandardWindow";
inline constexpr std::string_view kDialogSubrole = "AXDialog";
// Actions.
inline constexpr std::string_view kRaiseAction = "AXRaise";
inline constexpr std::string_view kPressAction = "AXPress";
// Notifications.
inline constexpr std::string_view kFocusedWindowChangedNotification = "AXFocusedWindowChanged";
inline constexpr std::string_view kMainWindowChangedNotification = "AXMainWindowChanged";
inline constexpr std::string_view kWindowCreatedNotification = "AXWindowCreated";
inline constexpr std::string_view kUIElementDestroyedNotification = "AXUIElementDestroyed";
}  // namespace ax

// AXObserverCallback: (observer id, element, notification name).
using AxObserverCallback =
    std::function<void(uint64_t observer, const AxElement& element, const std::string& name)>;

// AXObserverRef. Its run-loop source delivers the notifications; dropping the last reference
// releases the observer and stops its deliveries.
class AxObserverObject {
 public:
  AxObserverObject(uint64_t id, Pid pid, AxObserverCallback callback,
                   std::function<void(uint64_t)> on_release)
      : id_(id),
        pid_(pid),
        callback_(std::move(callback)),
        on_release_(std::move(on_release)),
        source_(RunLoopSource::create()) {}
  ~AxObserverObject() {
    source_->invalidate();
    if (on_release_) on_release_(id_);
  }
  AxObserverObject(const AxObserverObject&) = delete;
  AxObserverObject& operator=(const AxObserverObject&) = delete;

  uint64_t id() const { return id_; }
  Pid pid() const { return pid_; }
  const std::shared_ptr<RunLoopSource>& source() const { return source_; }
  // Called by backends: runs the callback on the loop the source was added to.
  void deliver(const AxElement& element, const std::string& name) {
    auto callback = callback_;
    uint64_t id = id_;
    source_->signal([callback, id, element, name] { callback(id, element, name); });
  }

 private:
  uint64_t id_;
  Pid pid_;
  AxObserverCallback callback_;
  std::function<void(uint64_t)> on_release_;
  std::shared_ptr<RunLoopSource> source_;
};
using AxObserver = std::shared_ptr<AxObserverObject>;

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // AXIsProcessTrusted / AXIsProcessTrustedWithOptions (prompt: kAXTrustedCheckOptionPrompt).
  virtual bool ax_is_process_trusted() = 0;
  virtual bool ax_is_process_trusted_with_options(bool prompt) = 0;

  // AXUIElementCreateApplication / AXUIElementCreateSystemWide: always an element, even for a
  // process that does not exist (reads from it fail later).
  AxElement ax_ui_element_create_application(Pid pid) const {
    return AxElement{pid, AxElement::kApplicationNode};
  }
  AxElement ax_ui_element_create_system_wide() const {
    return AxElement{0, AxElement::kSystemWideNode};
  }

  virtual AxResult<Value> ax_ui_element_copy_attribute_value(const AxElement& element,
                                                             std::string_view attribute) = 0;
  // AXUIElementCopyAttributeValues: a slice of an array attribute.
  virtual AxResult<Array> ax_ui_element_copy_attribute_values(const AxElement& element,
                                                              std::string_view attribute,
                                                              int64_t index,
                                                              int64_t max_values) = 0;
  virtual AxResult<int64_t> ax_ui_element_get_attribute_value_count(const AxElement& element,
                                                                    std::string_view attribute) = 0;
  virtual AxResult<std::vector<std::string>> ax_ui_element_copy_attribute_names(
      const AxElement& element) = 0;
  virtual AxResult<bool> ax_ui_element_is_attribute_settable(const AxElement& element,
                                                             std::string_view attribute) = 0;
  virtual AxError ax_ui_element_set_attribute_value(const AxElement& element,
                                                    std::string_view attribute,
                                                    const Value& value) = 0;
  virtual AxResult<std::vector<std::string>> ax_ui_element_copy_action_names(
      const AxElement& element) = 0;
  virtual AxError ax_ui_element_perform_action(const AxElement& element,
                                               std::string_view action) = 0;
  virtual AxResult<Pid> ax_ui_element_get_pid(const AxElement& element) = 0;
  // _AXUIElementGetWindow: the window number of a window element.
  virtual AxResult<WindowId> ax_ui_element_get_window(const AxElement& element) = 0;

  // AXObserverCreate, AXObserverAddNotification, AXObserverRemoveNotification,
  // AXObserverGetRunLoopSource.
  virtual AxResult<AxObserver> ax_observer_create(Pid pid, AxObserverCallback callback) = 0;
  virtual AxError ax_observer_add_notification(const AxObserver& observer, const AxElement& element,
                                               std::string_view notification) = 0;
  virtual AxError ax_observer_remove_notification(const AxObserver& observer,
                                                  const AxElement& element,
                                                  std::string_view notification) = 0;
  std::shared_ptr<RunLoopSource> ax_observer_get_run_loop_source(const AxObserver& observer) const {
    return observer ? observer->source() : nullptr;
  }
};

}  // namespace platform
