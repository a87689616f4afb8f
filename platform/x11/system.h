// The system facade on X: processor, battery and thermal figures from sysfs where the machine
// has them (the platform's not-found answers where it has none); every permission granted, as
// X asks for none; the uptime from the monotonic clock.
#pragma once

#include <filesystem>

#include "platform/system.h"

namespace platform::x11 {

class X11System final : public System {
 public:
  // `sysfs`: where sysfs is mounted (a test gives a tree of its own).
  explicit X11System(std::filesystem::path sysfs = "/sys") : sysfs_(std::move(sysfs)) {}

  OsResult<Dictionary> iopm_copy_cpu_power_status() override;
  std::optional<Dictionary> io_copy_system_load_advisory_detailed() override;
  OsResult<uint32_t> iopm_get_thermal_warning_level() override;

  bool cg_preflight_screen_capture_access() override { return true; }
  bool cg_request_screen_capture_access() override { return true; }
  bool iohid_check_access_listen_event() override { return true; }
  void av_capture_device_request_access_for_media_type(
      const std::string& media_type, std::function<void(bool granted)> completion) override;

  double ns_process_info_system_uptime() override;
  OperatingSystemVersion ns_process_info_operating_system_version() override;

 private:
  std::filesystem::path sysfs_;
};

}  // namespace platform::x11
