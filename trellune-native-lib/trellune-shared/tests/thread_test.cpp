#include <gtest/gtest.h>
#include <pthread.h>

#include "trellune-shared/thread.h"

namespace trellune_shared {
namespace {

std::string name_seen_by_os(std::string name) {
  std::string seen;
  spawn_named_thread(std::move(name), [&] {
    char buffer[64] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    seen = buffer;
  }).join();
  return seen;
}

TEST(SpawnNamedThread, TheOsSeesTheNameCutTo15Bytes) {
  EXPECT_EQ(name_seen_by_os("event-tap-thread"), "event-tap-threa");
  EXPECT_EQ(name_seen_by_os("TabWindow"), "TabWindow");
  // A cut never splits a UTF-8 sequence: "é" is two bytes at offsets 14 and 15.
  EXPECT_EQ(name_seen_by_os("abcdefghijklmn\xC3\xA9z"), "abcdefghijklmn");
}

}  // namespace
}  // namespace trellune_shared
