/*
 * Wraps accessibility elements for applications and windows, together with per-process
 * notification observers. Element owns an optional accessibility reference and, for a real pid, a
 * ProcessObserver whose run-loop source is added to the current thread's loop. Notifications reach
 * Element's handler map by name. WindowElement ties a window id to its element, looks the
 * reference up again a bounded number of times when it is missing, and reads level, parent and pid
 * through the window server. ApplicationElement falls back to the running application's name for
 * its title.
 */
#include "element.h"

#include <algorithm>

#include "platform/platform.h"
#include "system_log.h"
#include "window_ref.h"

namespace trellune_native {

namespace {

// ensureAxRef stops looking up again once lookupAttempts_ exceeds this value.
constexpr int kMaxLookupAttempts = 4;

}  // namespace

ProcessObserver::ProcessObserver(platform::Pid pid, Handler handler) : pid_(pid) {
  auto created = platform::accessibility().ax_observer_create(
      pid, [handler = std::move(handler)](uint64_t, const platform::AxElement& element,
                                          const std::string& name) { handler(element, name); });
  // On failure observer_ stays empty: addNotification and removeNotification then return false,
  // and the destructor does nothing.
  if (!created) {
    system_log("Failed to create observer for process {}", pid);
    return;
  }
  observer_ = *created;
  auto& loops = platform::run_loops();
  // Added to the current thread's loop, so notifications arrive on that thread and only while its
  // loop runs.
  loops.cf_run_loop_add_source(loops.cf_run_loop_get_current(),
                               platform::accessibility().ax_observer_get_run_loop_source(observer_),
                               platform::kCFRunLoopDefaultMode);
}

ProcessObserver::~ProcessObserver() {
  if (!observer_) return;
  // Invalidating the source stops any further delivery to the handler once the owner is gone.
  platform::run_loops().cf_run_loop_source_invalidate(
      platform::accessibility().ax_observer_get_run_loop_source(observer_));
}

bool ProcessObserver::addNotification(const platform::AxElement& element,
                                      const std::string& notification) {
  if (!observer_ || platform::accessibility().ax_observer_add_notification(
                        observer_, element, notification) != platform::AxError::Success) {
    system_log("Failed to add observer for notification {} for process {}", notification, pid_);
    return false;
  }
  // Recorded only on success, and once per call, so a name added twice appears twice.
  notifications_.push_back(notification);
  return true;
}

bool ProcessObserver::removeNotification(const platform::AxElement& element,
                                         const std::string& notification) {
  if (!observer_ || platform::accessibility().ax_observer_remove_notification(
                        observer_, element, notification) != platform::AxError::Success) {
    system_log("Failed to remove observer for notification {} for process {}", notification, pid_);
    return false;
  }
  // std::erase removes every entry equal to the name.
  std::erase(notifications_, notification);
  return true;
}

Element::Element(std::optional<platform::AxElement> axRef, platform::Pid pid)
    : axRef_(std::move(axRef)) {
  // A pid of -1 creates no observer, and addObserver then always returns false.
  if (pid == -1) return;
  // The observer outlives no element: it is owned here and delivers on this thread's loop.
  processObserver_ = std::make_unique<ProcessObserver>(
      pid, [this](const platform::AxElement&, const std::string& name) {
        auto it = observers_.find(name);
        if (it != observers_.end()) it->second();
      });
}

bool Element::addObserver(const std::string& notification, std::function<void()> handler) {
  if (!axRef_ || !processObserver_) return false;
  // A later handler for the same name replaces the earlier one, and it is stored even when the
  // registration below fails.
  observers_[notification] = std::move(handler);
  return processObserver_->addNotification(*axRef_, notification);
}

ApplicationElement::ApplicationElement(platform::Pid pid)
    : Element(platform::accessibility().ax_ui_element_create_application(pid), pid), pid_(pid) {}

std::string ApplicationElement::title() const {
  auto title =
      platform::accessibility().ax_ui_element_copy_attribute_value(*axRef_, platform::ax::kTitle);
  // Falls back to the running application's localized name, and to an empty string when neither is
  // found.
  if (title && title->as_string()) return *title->as_string();
  auto app = platform::workspace().ns_running_application_with_pid(pid_);
  return app ? app->localized_name : std::string();
}

std::shared_ptr<WindowElement> WindowElement::forWindow(platform::WindowId wid) {
  const platform::Pid pid = getWindowPID(wid);
  auto ref = getAxRefForWindow(wid, pid);
  // The element is made even without a reference; ensureAxRef tries the lookup again on later use.
  if (!ref) system_log("No AXUIElement found for window {}", wid);
  return std::make_shared<WindowElement>(wid, ref, pid);
}

WindowElement::WindowElement(platform::WindowId wid, std::optional<platform::AxElement> axRef,
                             platform::Pid ownerPid)
    : Element(std::move(axRef), ownerPid), wid_(wid), ownerPid_(ownerPid) {}

void WindowElement::ensureAxRef() {
  // Window id 0 is never looked up.
  if (wid_ == 0 || axRef_ || lookupAttempts_ > kMaxLookupAttempts) return;
  system_log("WindowElement for {} (pid {}) has no AXUIElement, looking up again", wid_, pid());
  axRef_ = getAxRefForWindow(wid_, getWindowPID(wid_));
  ++lookupAttempts_;
}

std::optional<bool> WindowElement::isMain() {
  ensureAxRef();
  if (!axRef_) return std::nullopt;
  auto value =
      platform::accessibility().ax_ui_element_copy_attribute_value(*axRef_, platform::ax::kMain);
  // nullopt when the attribute is missing or is not a boolean.
  return value ? value->as_bool() : std::nullopt;
}

void WindowElement::setMain(bool main) {
  ensureAxRef();
  if (!axRef_) return;
  if (platform::accessibility().ax_ui_element_set_attribute_value(
          *axRef_, platform::ax::kMain, platform::Value(main)) != platform::AxError::Success)
    system_log("Failed to set attribute {} on element {}", platform::ax::kMain,
               platform::Value(*axRef_).debug_string());
}

void WindowElement::raise() {
  ensureAxRef();
  if (!axRef_) return;
  (void)platform::accessibility().ax_ui_element_perform_action(*axRef_, platform::ax::kRaiseAction);
}

platform::WindowLevel WindowElement::windowLevel() const {
  auto& ws = platform::window_server();
  const platform::ConnectionId cid = ws.cgs_default_connection();
  // -1 stands for a level that cannot be read, whether there is no connection or no level.
  if (cid == 0) return -1;
  auto level = ws.cgs_get_window_level(cid, wid_);
  return level ? *level : -1;
}

platform::WindowId WindowElement::parentWindowID() const {
  return parentWindowOf(wid_);
}

platform::Pid WindowElement::pid() const {
  if (axRef_) {
    auto pid = platform::accessibility().ax_ui_element_get_pid(*axRef_);
    // The accessibility pid wins when positive; otherwise the owner pid from construction, and
    // failing that, the window server's answer.
    if (pid && *pid > 0) return *pid;
  }
  return ownerPid_ != -1 ? ownerPid_ : getWindowPID(wid_);
}

}  // namespace trellune_native
