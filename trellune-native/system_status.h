// Processor throttling and thermal status from IOKit's power management.
#pragma once

#include <cstdint>

#include "platform/system.h"
#include "trellune-shared/result.h"

namespace trellune_native {

struct CpuStatus {
  // From the processor power status; -1 when the machine does not report it.
  int8_t availableCPUs = -1;
  int8_t schedulerLimit = -1;
  int8_t speedLimit = -1;
  // From the system load advisory.
  int8_t batteryLevel = 0;
  int8_t userLevel = 0;
  int8_t thermalLevel = 0;
  int8_t combinedLevel = 0;
  bool hasThermalWarningLevel = false;
  uint32_t thermalWarningLevel = 0;
};

// The error names the answer that was missing or failed.
trellune_shared::Result<CpuStatus> loadCpuStatus(platform::System& system);

}  // namespace trellune_native
