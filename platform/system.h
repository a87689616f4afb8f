// System facade: power and thermal status (IOKit), permissions other than accessibility
// (screen capture, input monitoring, capture devices) and process information.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/outcome.h"
#include "platform/value.h"

namespace platform {

struct OperatingSystemVersion {
  int64_t major = 14;
  int64_t minor = 0;
  int64_t patch = 0;
  friend bool operator==(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
};

// AVMediaType names.
inline constexpr const char* kAVMediaTypeVideo = "vide";
inline constexpr const char* kAVMediaTypeAudio = "soun";

class System {
 public:
  virtual ~System() = default;

  // IOPMCopyCPUPowerStatus: "CPU_Scheduler_Limit", "CPU_Available_CPUs", "CPU_Speed_Limit";
  // kIOReturnNotFound on machines that do not report it.
  virtual OsResult<Dictionary> iopm_copy_cpu_power_status() = 0;
  // IOCopySystemLoadAdvisoryDetailed: "BatteryLevel", "CombinedLevel", "UserLevel",
  // "ThermalLevel"; nothing when unavailable.
  virtual std::optional<Dictionary> io_copy_system_load_advisory_detailed() = 0;
  // IOPMGetThermalWarningLevel; kIOReturnNotFound when there is no warning level.
  virtual OsResult<uint32_t> iopm_get_thermal_warning_level() = 0;

  // CGPreflightScreenCaptureAccess / CGRequestScreenCaptureAccess.
  virtual bool cg_preflight_screen_capture_access() = 0;
  virtual bool cg_request_screen_capture_access() = 0;
  // IOHIDCheckAccess(kIOHIDRequestTypeListenEvent) == granted.
  virtual bool iohid_check_access_listen_event() = 0;
  // [AVCaptureDevice requestAccessForMediaType:completionHandler:]; the handler runs later on
  // an arbitrary thread.
  virtual void av_capture_device_request_access_for_media_type(
      const std::string& media_type, std::function<void(bool granted)> completion) = 0;

  // NSProcessInfo.
  virtual double ns_process_info_system_uptime() = 0;
  virtual OperatingSystemVersion ns_process_info_operating_system_version() = 0;

  // NSLog: one line in this process's log, which is its standard error here (as NSLog also
  // writes there on the real machine). The same for every backend.
  void ns_log(std::string_view message) const;
};

}  // namespace platform
