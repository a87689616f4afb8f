#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <vector>

#include "plugin/panic.h"
#include "plugin/threads.h"

namespace trellune_native_plugin {
namespace {

// The hook is process-wide and set once; each test program runs one test per process (ctest),
// and the hook below only records.
std::mutex reported_mutex;
std::vector<PanicInfo> reported;

void install_recording_hook() {
  set_panic_hook([](const PanicInfo& info) {
    std::lock_guard lock(reported_mutex);
    reported.push_back(info);
  });
}

TEST(Panic, CarriesMessageLocationThreadAndStack) {
  try {
    panic("not implemented");
    FAIL();
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "not implemented");
    EXPECT_EQ(p.info().file, "trellune-native-lib/plugin/tests/panic_test.cpp");
    EXPECT_GT(p.info().line, 0u);
    EXPECT_FALSE(p.info().frames.empty());
    EXPECT_EQ(panic_debug_form(p.info()),
              "PanicInfo { message: \"not implemented\", location: "
              "trellune-native-lib/plugin/tests/panic_test.cpp:" +
                  std::to_string(p.info().line) + ", thread: \"" + p.info().thread + "\" }");
  }
}

TEST(Panic, FailuresEscapingAPluginThreadAreReportedAndEndOnlyThatThread) {
  install_recording_hook();
  std::vector<std::thread> threads;
  threads.push_back(spawn_plugin_thread("panicking", [] { panic("lost the channel"); }));
  threads.push_back(
      spawn_plugin_thread("throwing", [] { throw std::runtime_error("out of range"); }));
  threads.push_back(spawn_plugin_thread("fine", [] {}));
  for (auto& thread : threads)
    thread.join();

  std::lock_guard lock(reported_mutex);
  ASSERT_EQ(reported.size(), 2u);
  std::sort(reported.begin(), reported.end(),
            [](const auto& a, const auto& b) { return a.thread < b.thread; });
  EXPECT_EQ(reported[0].message, "lost the channel");
  EXPECT_EQ(reported[0].thread, "panicking");
  EXPECT_EQ(reported[1].message, "out of range");
  EXPECT_EQ(reported[1].thread, "throwing");
  EXPECT_TRUE(reported[1].file.empty());
  EXPECT_NE(panic_debug_form(reported[1]).find("location: unknown"), std::string::npos);
}

}  // namespace
}  // namespace trellune_native_plugin
