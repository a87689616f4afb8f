/*
 * Fills the platform's IOKit-shaped system queries from files under `sysfs_`. CPU frequency caps
 * become a speed-limit percentage, thermal-zone temperatures checked against their trip points
 * become a warning level, and a discharging battery's capacity becomes an advisory level. The read
 * helpers return nothing on any open, read or parse failure, so a missing file only skips that
 * CPU, zone or supply. The combined advisory is the lowest of the battery, thermal and user
 * levels, and the user level is fixed at great. Permission requests are granted, and uptime comes
 * from the platform clock.
 */
#include "platform/x11/system.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/run_loop.h"

namespace platform::x11 {

namespace fs = std::filesystem;

namespace {

// IOKit's system-load advisory levels and thermal warning levels.
constexpr int64_t kLevelBad = 1;
constexpr int64_t kLevelOk = 2;
constexpr int64_t kLevelGreat = 3;
constexpr uint32_t kThermalWarningNormal = 0;
constexpr uint32_t kThermalWarningDanger = 5;
constexpr uint32_t kThermalWarningCrisis = 10;

// Only the first line is read; a file that can't be opened, or has no line at all, gives nullopt.
std::optional<std::string> read_line(const fs::path& path) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  return line;
}

// std::stoll skips leading spaces and ignores trailing text, so "42 mW" reads as 42; text with no
// leading digits, or a number outside int64 range, throws and becomes nullopt.
std::optional<int64_t> read_number(const fs::path& path) {
  auto line = read_line(path);
  if (!line) return std::nullopt;
  try {
    return static_cast<int64_t>(std::stoll(*line));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// "0-3,5,7-8" (sysfs CPU lists): how many CPUs.
int64_t count_cpus(const std::string& list) {
  // Trace for "0-3,5,7-8": 4 + 1 + 2 = 7. An empty list gives 0, and a part that fails to parse
  // adds nothing.
  int64_t count = 0;
  size_t at = 0;
  while (at < list.size()) {
    size_t comma = list.find(',', at);
    std::string part = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    size_t dash = part.find('-');
    try {
      if (dash == std::string::npos) {
        // A lone number is parsed only to check that it is one; "x" is skipped rather than
        // counted.
        if (!part.empty()) {
          (void)std::stoll(part);
          ++count;
        }
      } else {
        // Ranges are inclusive, so "7-8" adds 8 - 7 + 1 = 2. If either end throws, the sum is
        // never added.
        count += std::stoll(part.substr(dash + 1)) - std::stoll(part.substr(0, dash)) + 1;
      }
    } catch (const std::exception&) {
    }
    // The last part has no comma after it. A trailing comma leaves `at` at the end, which also
    // stops the loop.
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return count;
}

// The error_code overload turns a missing directory into an empty list instead of an exception.
// Sorting by name gives a fixed visiting order.
std::vector<fs::path> entries(const fs::path& dir, std::string_view prefix) {
  std::vector<fs::path> out;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error))
    if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

// How hot the machine is against its thermal zones' trip points: the warning level, or nothing
// when it has no thermal zone.
std::optional<uint32_t> thermal_warning(const fs::path& sysfs) {
  // `level` stays nullopt until some zone has a readable temperature. That is how "no thermal
  // zone" differs from "cool".
  auto zones = entries(sysfs / "class/thermal", "thermal_zone");
  std::optional<uint32_t> level;
  for (const fs::path& zone : zones) {
    auto temp = read_number(zone / "temp");
    if (!temp) continue;
    // Once a zone is readable the level is at least Normal, and a higher level set by an earlier
    // zone is kept.
    level = std::max(level.value_or(kThermalWarningNormal), kThermalWarningNormal);
    // Trip points are probed from 0 upward, at most 32 of them. Probing stops at the first index
    // missing either its type or its temperature.
    for (int trip = 0; trip < 32; ++trip) {
      auto type = read_line(zone / ("trip_point_" + std::to_string(trip) + "_type"));
      auto at = read_number(zone / ("trip_point_" + std::to_string(trip) + "_temp"));
      if (!type || !at) break;
      // A trip at or below zero is ignored, as is one not yet reached. For example, temp 85000
      // against a passive trip at 80000 gives Danger, while a hot trip at 95000 adds nothing.
      if (*at <= 0 || *temp < *at) continue;
      // Any other trip type raises nothing.
      if (*type == "hot" || *type == "critical") {
        level = std::max(*level, kThermalWarningCrisis);
      } else if (*type == "passive") {
        level = std::max(*level, kThermalWarningDanger);
      }
    }
  }
  return level;
}

// The battery's advisory level: great on mains or without a battery, worse as it runs down.
int64_t battery_level(const fs::path& sysfs) {
  // The empty prefix takes every supply. The first discharging battery with a readable capacity
  // decides. Mains supplies, charging or full batteries and unreadable capacities all fall through
  // to Great.
  for (const fs::path& supply : entries(sysfs / "class/power_supply", "")) {
    if (read_line(supply / "type") != "Battery") continue;
    if (read_line(supply / "status") != "Discharging") continue;
    auto capacity = read_number(supply / "capacity");
    if (!capacity) continue;
    // 20 and above is Ok and 19 is Bad.
    return *capacity >= 20 ? kLevelOk : kLevelBad;
  }
  return kLevelGreat;
}

}  // namespace

// The speed limit is how far the CPUs' frequency policy caps them below their top speed.
OsResult<Dictionary> X11System::iopm_copy_cpu_power_status() {
  // Frequencies are summed over CPUs rather than averaged, so a faster CPU weighs more. Each cap
  // is clamped to its own maximum, which keeps the limit at or below 100.
  int64_t allowed = 0, top = 0;
  for (const fs::path& cpu : entries(sysfs_ / "devices/system/cpu", "cpu")) {
    auto cap = read_number(cpu / "cpufreq/scaling_max_freq");
    auto max = read_number(cpu / "cpufreq/cpuinfo_max_freq");
    if (!cap || !max || *max <= 0) continue;
    allowed += std::min(*cap, *max);
    top += *max;
  }
  // Not found when no CPU had both readings with a positive maximum.
  if (top == 0) return kIOReturnNotFound;
  // An unreadable online list becomes an empty string and so counts 0 CPUs.
  const int64_t cpus =
      count_cpus(read_line(sysfs_ / "devices/system/cpu/online").value_or(std::string()));
  // For two CPUs at a 3000000 maximum, capped at 3000000 and 1500000: 100 × 4500000 / 6000000 =
  // 75.
  return Dictionary{
      {"CPU_Scheduler_Limit", Value(100)},
      {"CPU_Available_CPUs", Value(cpus)},
      {"CPU_Speed_Limit", Value(static_cast<int64_t>(std::lround(100.0 * allowed / top)))},
  };
}

std::optional<Dictionary> X11System::io_copy_system_load_advisory_detailed() {
  const int64_t battery = battery_level(sysfs_);
  // Having no thermal zone counts as Normal here, whereas iopm_get_thermal_warning_level answers
  // not found.
  const uint32_t warning = thermal_warning(sysfs_).value_or(kThermalWarningNormal);
  const int64_t thermal = warning >= kThermalWarningCrisis   ? kLevelBad
                          : warning >= kThermalWarningDanger ? kLevelOk
                                                             : kLevelGreat;
  // Since the user level is fixed at the top, the combined level is the lower of the battery and
  // thermal levels.
  const int64_t user = kLevelGreat;
  return Dictionary{
      {"BatteryLevel", Value(battery)},
      {"CombinedLevel", Value(std::min({battery, thermal, user}))},
      {"UserLevel", Value(user)},
      {"ThermalLevel", Value(thermal)},
  };
}

OsResult<uint32_t> X11System::iopm_get_thermal_warning_level() {
  auto level = thermal_warning(sysfs_);
  if (!level) return kIOReturnNotFound;
  return *level;
}

// Every media type is granted. An empty completion has nothing scheduled.
void X11System::av_capture_device_request_access_for_media_type(
    const std::string&, std::function<void(bool)> completion) {
  // The answer comes later, not inside the call, as the real completion handler does.
  if (completion) dispatch_async_main([completion] { completion(true); });
}

double X11System::ns_process_info_system_uptime() {
  return Clock::uptime();
}

// Callers compare against macOS versions; they get the version the interface stands for.
OperatingSystemVersion X11System::ns_process_info_operating_system_version() {
  return OperatingSystemVersion{};
}

}  // namespace platform::x11
