// Workspace facade: running applications (NSWorkspace, NSRunningApplication), opening URLs,
// and the process services that bring a process to the front.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/outcome.h"
#include "platform/types.h"

namespace platform {

struct RunningApplication {
  Pid pid = 0;
  std::string localized_name;
  std::string bundle_identifier;
  int32_t activation_policy = 0;  // activation_policy values
  bool active = false;            // frontmost
  bool hidden = false;
};

// ProcessSerialNumber.
struct ProcessSerialNumber {
  uint32_t high = 0;
  uint32_t low = 0;
  friend bool operator==(const ProcessSerialNumber&, const ProcessSerialNumber&) = default;
};

// SetFrontProcessWithOptions options.
inline constexpr uint32_t kSetFrontProcessFrontWindowOnly = 1;

class Workspace {
 public:
  virtual ~Workspace() = default;

  // [NSWorkspace sharedWorkspace].runningApplications, in launch order.
  virtual std::vector<RunningApplication> ns_workspace_running_applications() = 0;
  virtual std::optional<RunningApplication> ns_workspace_frontmost_application() = 0;
  // [NSRunningApplication runningApplicationWithProcessIdentifier:].
  virtual std::optional<RunningApplication> ns_running_application_with_pid(Pid pid) = 0;
  // [NSWorkspace openURL:]: true when the URL could be opened.
  virtual bool ns_workspace_open_url(const std::string& url) = 0;

  // GetProcessForPID / SetFrontProcessWithOptions.
  virtual OsResult<ProcessSerialNumber> get_process_for_pid(Pid pid) = 0;
  virtual OsStatus set_front_process_with_options(const ProcessSerialNumber& psn,
                                                  uint32_t options) = 0;
};

}  // namespace platform
