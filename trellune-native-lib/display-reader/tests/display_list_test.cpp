/*
 * Runs DisplayInfo::list on a simulated desktop, the default display plus one placed above it,
 * first from the main thread and then from a worker that has to go through the main queue.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "display-reader/display_info.h"
#include "osx-ffi/tests/sim_support.h"
#include "platform/run_loop.h"

namespace display_reader {
namespace {

platform::sim::DesktopSpec two_displays() {
  auto spec = platform::sim::default_desktop_spec();
  platform::sim::DisplaySpec above;
  above.id = 7;
  // list() is expected to return this same rectangle unchanged.
  above.frame = platform::Rect::make(-240, -1080, 1920, 1080);
  spec.displays.push_back(above);
  spec.spaces.push_back({2, platform::space_type::kUser, 7});
  return spec;
}

TEST(DisplayList, ReadsTheDesktopsScreensOnTheMainThread) {
  test_support::SimDesktop sim(two_displays());
  auto displays = DisplayInfo::list();
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].bounds, geometry::ScreenBounds::make(0, 0, 1440, 900));
  EXPECT_EQ(displays[0].work_bounds, geometry::ScreenBounds::make(0, 25, 1440, 875));
  EXPECT_TRUE(displays[0].is_primary);
  EXPECT_EQ(displays[1].id, 7u);
  EXPECT_EQ(displays[1].bounds, geometry::ScreenBounds::make(-240, -1080, 1920, 1080));
  EXPECT_FALSE(displays[1].is_primary);
}

TEST(DisplayList, AnotherThreadGoesThroughTheMainQueue) {
  test_support::SimDesktop sim(two_displays());
  std::vector<DisplayInfo> displays;
  std::atomic<bool> done = false;
  std::thread worker([&] {
    displays = DisplayInfo::list();
    done = true;
    // Wakes the main run loop so the polling loop sees done without waiting out its timeout.
    platform::RunLoop::main()->wake_up();
  });
  // The main thread keeps serving its queue until the worker has its answer.
  while (!done) {
    // Without this the worker's synchronous dispatch would never run and both threads would block.
    platform::RunLoop::main()->run_in_mode(platform::kCFRunLoopDefaultMode, 0.05, true);
  }
  worker.join();
  // The main thread's direct call must agree with the worker's result.
  EXPECT_EQ(displays, DisplayInfo::list());
  EXPECT_EQ(displays.size(), 2u);
}

}  // namespace
}  // namespace display_reader
