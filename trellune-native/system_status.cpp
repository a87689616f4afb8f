/*
 * Fills a CpuStatus from three system readings in order: CPU power status, system load advisory,
 * thermal warning level. The loop stops at the first step that fails and returns its error, so
 * later fields keep their defaults. A not-found code from the power status or the thermal warning
 * is not an error and leaves those fields unset, while a missing load advisory fails the whole
 * read.
 */
#include "system_status.h"

#include <fmt/format.h>

#include <optional>
#include <string_view>

namespace trellune_native {

namespace {

using trellune_shared::make_error;

// The keys are read as signed 8-bit numbers, as IOKit's CFNumbers are declared.
std::optional<int8_t> read_sint8(const platform::Dictionary& dict, std::string_view key) {
  auto value = platform::get_i64(dict, key);
  if (!value) return std::nullopt;
  // Keeps the low 8 bits, so a value from -128 to 127 is unchanged.
  return static_cast<int8_t>(*value);
}

trellune_shared::Result<void> read_power_status(platform::System& system, CpuStatus& status) {
  auto power = system.iopm_copy_cpu_power_status();
  if (!power.ok() && power.code() == platform::kIOReturnNotFound) return trellune_shared::ok();
  if (!power.ok())
    return make_error(fmt::format("IOPMCopyCPUPowerStatus failed with {:#x}",
                                  static_cast<uint32_t>(power.code_number())));
  auto scheduler = read_sint8(*power, "CPU_Scheduler_Limit");
  auto cpus = read_sint8(*power, "CPU_Available_CPUs");
  auto speed = read_sint8(*power, "CPU_Speed_Limit");
  // All three keys are needed; if any is absent, the status fails and nothing from this step is
  // stored.
  if (!scheduler || !cpus || !speed) return make_error("CPU power status is incomplete");
  status.schedulerLimit = *scheduler;
  status.availableCPUs = *cpus;
  status.speedLimit = *speed;
  return trellune_shared::ok();
}

trellune_shared::Result<void> read_load_advisory(platform::System& system, CpuStatus& status) {
  auto advisory = system.io_copy_system_load_advisory_detailed();
  if (!advisory) return make_error("no system load advisory");
  auto battery = read_sint8(*advisory, "BatteryLevel");
  auto combined = read_sint8(*advisory, "CombinedLevel");
  auto user = read_sint8(*advisory, "UserLevel");
  auto thermal = read_sint8(*advisory, "ThermalLevel");
  if (!battery || !combined || !user || !thermal)
    return make_error("system load advisory is incomplete");
  status.batteryLevel = *battery;
  status.combinedLevel = *combined;
  status.userLevel = *user;
  status.thermalLevel = *thermal;
  return trellune_shared::ok();
}

trellune_shared::Result<void> read_thermal_warning(platform::System& system, CpuStatus& status) {
  auto level = system.iopm_get_thermal_warning_level();
  if (level.ok()) {
    // The flag tells a read level apart from a default one, since a not-found code leaves it
    // false.
    status.hasThermalWarningLevel = true;
    status.thermalWarningLevel = *level;
    return trellune_shared::ok();
  }
  if (level.code() == platform::kIOReturnNotFound) return trellune_shared::ok();
  return make_error(fmt::format("IOPMGetThermalWarningLevel failed with {:#x}",
                                static_cast<uint32_t>(level.code_number())));
}

}  // namespace

trellune_shared::Result<CpuStatus> loadCpuStatus(platform::System& system) {
  CpuStatus status;
  for (auto step : {read_power_status, read_load_advisory, read_thermal_warning}) {
    auto done = step(system, status);
    if (!done) return done.error();
  }
  return status;
}

}  // namespace trellune_native
