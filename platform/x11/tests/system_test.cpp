// Power and thermal figures from a sysfs tree written by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/x11/system.h"

namespace platform::x11 {
namespace {

namespace fs = std::filesystem;

// Each test gets a private, empty directory that stands in for the sysfs root, so an X11System
// built on it reads only the files the test writes.
class SysfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name in the directory name keep parallel runs and different tests
    // from sharing one tree.
    root_ = fs::temp_directory_path() /
            ("sysfs-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clearing first removes whatever an earlier run left behind if it stopped before TearDown.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Missing parent directories are created on the way, and the text gets a trailing newline, so
  // the reader must cope with one.
  void write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path) << text << "\n";
  }
  fs::path root_;
};

// An empty tree has no cpufreq or thermal files, so both queries fail with kIOReturnNotFound
// rather than returning a default value.
TEST_F(SysfsTest, AMachineThatReportsNothingAnswersNotFound) {
  X11System system(root_);
  EXPECT_EQ(system.iopm_copy_cpu_power_status().code(), kIOReturnNotFound);
  EXPECT_EQ(system.iopm_get_thermal_warning_level().code(), kIOReturnNotFound);
  // The load advisory always answers: mains power, nothing hot.
  auto advisory = system.io_copy_system_load_advisory_detailed();
  ASSERT_TRUE(advisory);
  for (auto key : {"BatteryLevel", "CombinedLevel", "UserLevel", "ThermalLevel"})
    EXPECT_EQ(get_i64(*advisory, key), 3) << key;
}

TEST_F(SysfsTest, SpeedLimitFromTheFrequencyPolicy) {
  // The online list "0-2,5" names CPUs 0, 1, 2 and 5, which gives the 4 available CPUs expected
  // below.
  write("devices/system/cpu/online", "0-2,5");
  // Only cpu0 and cpu1 have frequency files: cpu0 is capped at 1500000 of 3000000 (50%) and cpu1
  // is uncapped (100%), and the expected limit of 75 is their average.
  write("devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "3000000");
  write("devices/system/cpu/cpu0/cpufreq/scaling_max_freq", "1500000");
  write("devices/system/cpu/cpu1/cpufreq/cpuinfo_max_freq", "3000000");
  write("devices/system/cpu/cpu1/cpufreq/scaling_max_freq", "3000000");
  auto status = X11System(root_).iopm_copy_cpu_power_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(get_i64(*status, "CPU_Speed_Limit"), 75);
  EXPECT_EQ(get_i64(*status, "CPU_Scheduler_Limit"), 100);
  EXPECT_EQ(get_i64(*status, "CPU_Available_CPUs"), 4);
}

TEST_F(SysfsTest, ThermalZonesAgainstTheirTripPoints) {
  write("class/thermal/thermal_zone0/temp", "50000");
  write("class/thermal/thermal_zone0/trip_point_0_type", "passive");
  write("class/thermal/thermal_zone0/trip_point_0_temp", "80000");
  write("class/thermal/thermal_zone0/trip_point_1_type", "critical");
  write("class/thermal/thermal_zone0/trip_point_1_temp", "100000");
  // The same object is queried again after each file changes, so every call must read the files
  // afresh instead of keeping earlier values.
  X11System system(root_);
  EXPECT_EQ(*system.iopm_get_thermal_warning_level(), 0u);

  // At 85000, the zone is past the passive trip at 80000 but below the critical trip at 100000.
  write("class/thermal/thermal_zone0/temp", "85000");
  EXPECT_EQ(*system.iopm_get_thermal_warning_level(), 5u);
  EXPECT_EQ(get_i64(*system.io_copy_system_load_advisory_detailed(), "ThermalLevel"), 2);

  // At 101000, the zone is past the critical trip: the warning level is 10, and CombinedLevel
  // drops to 1 with ThermalLevel while BatteryLevel stays high.
  write("class/thermal/thermal_zone0/temp", "101000");
  EXPECT_EQ(*system.iopm_get_thermal_warning_level(), 10u);
  auto advisory = system.io_copy_system_load_advisory_detailed();
  EXPECT_EQ(get_i64(*advisory, "ThermalLevel"), 1);
  EXPECT_EQ(get_i64(*advisory, "CombinedLevel"), 1);
}

TEST_F(SysfsTest, ABatteryRunningDown) {
  // A mains supply and a battery are both present, and a charging battery at 10% still counts as
  // fully fine (level 3).
  write("class/power_supply/AC/type", "Mains");
  write("class/power_supply/BAT0/type", "Battery");
  write("class/power_supply/BAT0/status", "Charging");
  write("class/power_supply/BAT0/capacity", "10");
  X11System system(root_);
  EXPECT_EQ(get_i64(*system.io_copy_system_load_advisory_detailed(), "BatteryLevel"), 3);
  // Once the battery discharges at 10%, its level is 1, and at 64% it rises to 2.
  write("class/power_supply/BAT0/status", "Discharging");
  EXPECT_EQ(get_i64(*system.io_copy_system_load_advisory_detailed(), "BatteryLevel"), 1);
  write("class/power_supply/BAT0/capacity", "64");
  EXPECT_EQ(get_i64(*system.io_copy_system_load_advisory_detailed(), "BatteryLevel"), 2);
}

}  // namespace
}  // namespace platform::x11
