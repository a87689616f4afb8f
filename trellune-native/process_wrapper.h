// One process that remote input reached: its application element, the wrappers of its windows
// and which of its windows has the keyboard focus (learnt from its notifications).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "element.h"
#include "window_wrapper.h"

namespace trellune_native {

class ProcessWrapper {
 public:
  explicit ProcessWrapper(platform::Pid pid);

  platform::Pid pid() const { return pid_; }
  platform::WindowId focusedWindowID() const { return focusedWindowID_; }
  ApplicationElement& appElement() { return *appElement_; }

  // Created on first use, kept for the life of the process.
  std::shared_ptr<WindowWrapper> windowWrapperFor(platform::WindowId wid);
  void updateFocusedWindow();
  void raiseWindowNonDisruptive(platform::WindowId wid, int32_t x, int32_t y,
                                const std::string& remoteUserId);
  // SetFrontProcessWithOptions, front window only.
  void bringToFront();
  // The debug tracing line of every window.
  void logWindows() const;

 private:
  platform::Pid pid_;
  std::map<platform::WindowId, std::shared_ptr<WindowWrapper>> windowWrappers_;
  std::unique_ptr<ApplicationElement> appElement_;
  platform::WindowId focusedWindowID_ = 0;
};

}  // namespace trellune_native
