// The workspace facade on X: running applications from the client windows' processes, the
// front application from _NET_ACTIVE_WINDOW, bringing an application forward through EWMH
// activation requests, URLs opened by the desktop's opener (xdg-open).
#pragma once

#include "platform/workspace.h"
#include "platform/x11/session.h"

namespace platform::x11 {

class X11Workspace final : public Workspace {
 public:
  explicit X11Workspace(Session& session) : s_(session) {}

  std::vector<RunningApplication> ns_workspace_running_applications() override;
  std::optional<RunningApplication> ns_workspace_frontmost_application() override;
  std::optional<RunningApplication> ns_running_application_with_pid(Pid pid) override;
  bool ns_workspace_open_url(const std::string& url) override;
  OsResult<ProcessSerialNumber> get_process_for_pid(Pid pid) override;
  OsStatus set_front_process_with_options(const ProcessSerialNumber& psn,
                                          uint32_t options) override;

 private:
  Session& s_;
};

// Whether `url` may be handed to the opener: an absolute URL (a scheme, then ':') without
// control characters, so that the opener never takes it for an option or a second argument.
bool openable_url(std::string_view url);

}  // namespace platform::x11
