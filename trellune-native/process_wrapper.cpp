/*
 * Tracks one process that remote input reached. The constructor creates the process's application
 * element and subscribes to its focused-window-changed notification, so each focus change re-reads
 * the focused window into focusedWindowID_ through updateFocusedWindow. Window wrappers are
 * created lazily, one per window id, and cached in a map for the life of this object.
 * raiseWindowNonDisruptive reuses that cache, then brings the whole process forward with its front
 * window only.
 */
#include "process_wrapper.h"

#include "platform/platform.h"
#include "system_log.h"

namespace trellune_native {

ProcessWrapper::ProcessWrapper(platform::Pid pid)
    : pid_(pid), appElement_(std::make_unique<ApplicationElement>(pid)) {
  system_log("Starting to observe process {}", pid);
  // The callback captures this and runs updateFocusedWindow each time the process reports a new
  // focused window.
  appElement_->addObserver(std::string(platform::ax::kFocusedWindowChangedNotification),
                           [this] { updateFocusedWindow(); });
}

std::shared_ptr<WindowWrapper> ProcessWrapper::windowWrapperFor(platform::WindowId wid) {
  // operator[] inserts an empty pointer for an unseen id, so the null check builds the wrapper
  // once; later calls for that id return the same shared wrapper.
  auto& wrapper = windowWrappers_[wid];
  if (!wrapper) wrapper = std::make_shared<WindowWrapper>(wid, *this);
  return wrapper;
}

void ProcessWrapper::updateFocusedWindow() {
  auto& ax = platform::accessibility();
  auto focused =
      ax.ax_ui_element_copy_attribute_value(*appElement_->axRef(), platform::ax::kFocusedWindow);
  // Each of the three failure paths logs and resets the id to 0, so a window that lost focus never
  // stays recorded as focused.
  if (!focused) {
    system_log("AXUIElementCopyAttributeValue for kAXFocusedWindowAttribute failed with {}",
               focused.code_number());
    focusedWindowID_ = 0;
    return;
  }
  auto element = focused->as_element();
  // A focused value that is not an element is logged with the IllegalArgument code, since no call
  // returned an error for it.
  if (!element) {
    system_log("AXUIElementCopyAttributeValue for kAXFocusedWindowAttribute failed with {}",
               platform::code_number(platform::AxError::IllegalArgument));
    focusedWindowID_ = 0;
    return;
  }
  auto number = ax.ax_ui_element_get_window(*element);
  if (!number) {
    system_log("failed to get window ID of focused window with {}", number.code_number());
    focusedWindowID_ = 0;
    return;
  }
  focusedWindowID_ = *number;
  system_log("Updated focused window ID to {}", focusedWindowID_);
}

void ProcessWrapper::bringToFront() {
  auto& workspace = platform::workspace();
  auto psn = workspace.get_process_for_pid(pid_);
  if (!psn) {
    system_log("Failed to get process for pid {}", pid_);
    return;
  }
  (void)workspace.set_front_process_with_options(*psn, platform::kSetFrontProcessFrontWindowOnly);
}

void ProcessWrapper::raiseWindowNonDisruptive(platform::WindowId wid, int32_t x, int32_t y,
                                              const std::string& remoteUserId) {
  auto wrapper = windowWrapperFor(wid);
  // Order: mark the window main, raise it, activate it at the remote user's point, and only then
  // bring the process to the front.
  wrapper->mainElement().setMain(true);
  wrapper->element().raise();
  wrapper->activateAt({static_cast<double>(x), static_cast<double>(y)}, remoteUserId, false);
  bringToFront();
}

void ProcessWrapper::logWindows() const {
  // The per-window debug snapshot is never filled in: its fields print as zeros.
  for (const auto& [wid, wrapper] : windowWrappers_) {
    system_log(
        "[DEBUG] wid: {} f_wid: 0 ts: (null) bounds: {{{{0, 0}}, {{0, 0}}}} target bounds: "
        "{{{{0, 0}}, {{0, 0}}}} flip: {{{{0, 0}}, {{0, 0}}}} f_rect: {{{{0, 0}}, {{0, 0}}}} "
        "track: 0 vis: 0 flipEqZero: 0 zoom: 0 fullscrn: 0",
        wid);
  }
}

}  // namespace trellune_native
