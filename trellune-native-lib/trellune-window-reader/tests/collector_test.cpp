/*
 * Exercises collector::window_list and related collector and window_list helpers against simulated
 * desktops. CountingPlatform shows how many accessibility queries a collection makes, and
 * LogRecorder and captured stdout check what is logged or printed. The InvalidCacheFile fixture
 * runs in a scratch directory to check the blacklist file that is written there. The collector
 * keeps per-process caches and a blacklist between calls, so CollectorTest resets that state
 * before and after each test, and a test that builds several desktops resets it between them too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "osx-ffi/tests/sim_support.h"
#include "trellune-window-reader/collector.h"
#include "trellune-window-reader/tests/counting_platform.h"
#include "trellune-window-reader/window_list.h"

namespace trellune_window_reader {
namespace {

namespace fs = std::filesystem;
using platform::Rect;
using test_support::application;
using test_support::CountingPlatform;
using test_support::SimDesktop;
using test_support::window;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The log channel whose messages the fullscreen group test checks.
constexpr std::string_view kCollector = "trellune_window_reader::collector";

class CollectorTest : public ::testing::Test {
 protected:
  void SetUp() override { collector::reset_process_state(); }
  void TearDown() override { collector::reset_process_state(); }
};

// One application whose every window sits in its own place, plus (when asked) an untitled
// window inside a sibling further back: the one case that needs accessibility.
platform::sim::DesktopSpec many_windows(int count, bool nested_untitled) {
  auto spec = platform::sim::default_desktop_spec();
  auto app = application(400, "Preview");
  // Window i has id 100 + i, pid 400, the title Document i and a 50x40 frame at (10i, 30 + 5i), so
  // i = 2 gives window 102 at (20, 40); its AX node takes id 1 + i and the standard subrole.
  for (int i = 0; i < count; ++i) {
    auto w = window(100 + i, 400, Rect::make(10 * i, 30 + 5 * i, 50, 40));
    w.name = "Document " + std::to_string(i);
    spec.windows.push_back(w);
    platform::sim::AxNodeSpec node;
    node.id = 1 + i;
    node.attributes["AXRole"] = "AXWindow";
    node.attributes["AXSubrole"] = "AXStandardWindow";
    node.window_number = 100 + i;
    app.ax.children.push_back(node);
  }
  // The untitled window 99 goes first in the window list, while its AX node, with subrole
  // AXDialog, is added after all the others.
  if (nested_untitled) {
    auto sheet = window(99, 400, Rect::make(0, 30, 20, 20));
    sheet.name = "";
    spec.windows.insert(spec.windows.begin(), sheet);
    platform::sim::AxNodeSpec node;
    node.id = 999;
    node.attributes["AXRole"] = "AXWindow";
    node.attributes["AXSubrole"] = "AXDialog";
    node.window_number = 99;
    app.ax.children.push_back(node);
  }
  spec.applications = {app};
  return spec;
}

TEST_F(CollectorTest, AccessibilityIsAskedOnlyForUntitledNestedWindowsWhenTheFlagIsOff) {
  // Each run resets state and builds its own desktop and counter, so one run's count never
  // includes another run's queries.
  auto run = [](bool nested, bool use_ax) {
    collector::reset_process_state();
    auto sim_platform = std::make_shared<platform::sim::SimPlatform>(
        *platform::sim::Desktop::create(many_windows(30, nested)));
    auto counting = std::make_shared<CountingPlatform>(sim_platform);
    platform::ScopedPlatform scope(counting);
    auto windows = collector::window_list(use_ax);
    EXPECT_TRUE(windows);
    // On failure an empty map is returned, so the query count can still be compared.
    return std::make_pair(counting->queries(), windows.ok() ? *windows : collector::WindowMap{});
  };
  // Thirty titled windows with the flag off need no accessibility at all.
  EXPECT_EQ(run(false, false).first, 0);

  // Adding untitled window 99 forces accessibility queries even with the flag off; the result
  // reports it with the standard subrole and leaves AX maps of one application and one window.
  auto [nested_queries, nested] = run(true, false);
  EXPECT_GT(nested_queries, 0);
  EXPECT_LE(nested_queries, 40);  // one application's window list, once
  ASSERT_TRUE(nested.contains(99));
  EXPECT_EQ(nested.at(99).subrole, kSubroleStandard);  // AXDialog
  EXPECT_EQ(collector::ax_map_sizes(), (std::pair<size_t, size_t>{1, 1}));

  // With the flag on every window is asked about.
  EXPECT_GE(run(false, true).first, 30);
}

TEST_F(CollectorTest, AccessibilityMapsArePerThreadAndPrunedToTheResult) {
  auto spec = many_windows(3, false);
  // Window 100's AX node becomes a floating window, reported as kSubroleOther, and main_window = 2
  // names AX node 2, which is window 101, so only 101 is flagged main.
  spec.applications[0].ax.children[0].attributes["AXSubrole"] = "AXFloatingWindow";
  spec.applications[0].main_window = 2;
  SimDesktop sim(spec);
  auto windows = collector::window_list(true);
  ASSERT_TRUE(windows);
  EXPECT_EQ(windows->at(100).subrole, kSubroleOther);
  EXPECT_EQ(windows->at(101).subrole, kSubroleStandard);
  EXPECT_TRUE(windows->at(101).main_window);
  EXPECT_FALSE(windows->at(100).main_window);
  // One application with three windows is kept in the calling thread's maps.
  EXPECT_EQ(collector::ax_map_sizes(), (std::pair<size_t, size_t>{1, 3}));

  std::pair<size_t, size_t> other_thread;
  // A new thread sees empty maps, so each thread has its own maps.
  std::thread([&] { other_thread = collector::ax_map_sizes(); }).join();
  EXPECT_EQ(other_thread, (std::pair<size_t, size_t>{0, 0}));

  // After 101 is removed, the next collection prunes the window map down to the two windows still
  // listed.
  sim.desktop->remove_window(101);
  ASSERT_TRUE(collector::window_list(true));
  EXPECT_EQ(collector::ax_map_sizes(), (std::pair<size_t, size_t>{1, 2}));
}

// Each case makes one window-server call fail: window_list returns the matching error, while
// list_app_windows still succeeds with an empty list and logs the failure.
TEST_F(CollectorTest, ListFailuresAreLoggedAndGiveNoWindows) {
  SimDesktop sim(many_windows(2, false));
  test_support::LogRecorder log;
  struct Case {
    const char* failing_call;
    std::string_view error;
  };
  const Case cases[] = {
      {"CGWindowListCopyWindowInfo", collector::kCouldNotGetWindowList},
      {"CGWindowListCreateDescriptionFromArray", collector::kCouldNotGetWindowListInfo},
  };
  for (const auto& c : cases) {
    sim.desktop->set_call_failing(c.failing_call, true);
    auto windows = collector::window_list(false);
    ASSERT_FALSE(windows);
    EXPECT_EQ(windows.error_message(), c.error);
    auto listed = window_list::list_app_windows();
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
    // Re-enabling the call before the next case keeps each failure separate.
    sim.desktop->set_call_failing(c.failing_call, false);
  }
  EXPECT_THAT(log.messages("trellune_window_reader::window_list"),
              ElementsAre("Failed to get window list: Could not get window list",
                          "Failed to get window list: Could not get window list info"));
  // With both calls working again, the two windows come back in ascending id order.
  auto listed = window_list::list_app_windows();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_LT((*listed)[0].id, (*listed)[1].id);
}

// Each test runs in a fresh directory named after the pid, with WRITE_INVALID_CACHE set to an
// empty value; the tests expect invalid_windows.txt to appear in that current directory. TearDown
// undoes the steps in reverse order.
class InvalidCacheFile : public CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    previous_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("invalid-cache-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    setenv("WRITE_INVALID_CACHE", "", 1);
  }
  void TearDown() override {
    unsetenv("WRITE_INVALID_CACHE");
    fs::current_path(previous_);
    fs::remove_all(dir_);
    CollectorTest::TearDown();
  }
  // Windows 7, 12 and 56 of pid 201 are expected on the blacklist while 34 of pid 200 is not; 7
  // also has a zero size.
  static platform::sim::DesktopSpec desktop() {
    auto spec = platform::sim::default_desktop_spec();
    spec.applications = {application(200, "Notes"), application(201, "Helper", 1)};
    spec.windows = {
        window(12, 201, Rect::make(0, 30, 10, 10), {}), window(34, 200, Rect::make(0, 30, 10, 10)),
        window(56, 201, Rect::make(0, 30, 10, 10), {}), window(7, 201, Rect::make(0, 30, 0, 0))};
    return spec;
  }
  fs::path previous_;
  fs::path dir_;
};

TEST_F(InvalidCacheFile, ListsTheBlacklistInAscendingOrderWithTrailingCommas) {
  SimDesktop sim(desktop());
  ASSERT_TRUE(collector::window_list(false));
  std::ifstream in(dir_ / "invalid_windows.txt");
  std::stringstream text;
  text << in.rdbuf();
  // Ids are written in ascending order, each followed by a comma, the last one included.
  EXPECT_EQ(text.str(), "7,12,56,");
}

TEST_F(InvalidCacheFile, AFailedWriteReachesTheCaller) {
  SimDesktop sim(desktop());
  // A directory at the file's path makes opening it for writing fail.
  fs::create_directory(dir_ / "invalid_windows.txt");  // cannot be opened as a file
  auto listed = window_list::list_app_windows();
  ASSERT_FALSE(listed);
  EXPECT_THAT(listed.error_message(), HasSubstr("invalid_windows.txt"));
  // The blacklist itself was taken.
  EXPECT_EQ(collector::invalid_window_blacklist_snapshot(), (std::set<uint32_t>{7, 12, 56}));
}

// Reuses only the scene part of the fullscreen_group.json fixture from the scene tests.
platform::sim::DesktopSpec fullscreen_scene() {
  std::ifstream in(fs::path(TRELLUNE_COLLECTOR_SCENES) / "fullscreen_group.json");
  std::stringstream text;
  text << in.rdbuf();
  return SimDesktop::scene(nlohmann::json::parse(text.str()).at("scene").dump());
}

TEST_F(CollectorTest, FullscreenGroupLogLines) {
  auto spec = fullscreen_scene();
  auto group_windows = spec.windows;
  // Holding the group's windows back means they appear only after the first collection.
  spec.windows.clear();
  SimDesktop sim(spec);
  test_support::LogRecorder log;
  ASSERT_TRUE(collector::window_list(false));  // the cache now exists, empty
  for (auto w : group_windows)
    ASSERT_TRUE(sim.desktop->add_window(w, false));
  // Four more collections run with the windows present; the expected log shows only one new-group
  // line and one create line for all of them.
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(collector::window_list(false));
  auto groups = collector::fullscreen_group_cache_snapshot();
  ASSERT_TRUE(groups && groups->contains("Keynote-5"));
  const uint32_t container = groups->at("Keynote-5").container_window_id;
  ASSERT_NE(container, 0u);
  // Removing every member makes the next collection destroy the container window, which the
  // simulated desktop then keeps as closed.
  for (auto w : group_windows)
    sim.desktop->remove_window(w.id);
  ASSERT_TRUE(collector::window_list(false));

  EXPECT_THAT(
      log.messages(kCollector),
      ElementsAre(
          "new fullscreen group 101 for w 101 gk <Keynote-5>",
          fmt::format("create-0 fullscreen parent {} for w 101 gk <Keynote-5> title "
                      "<qvtxfscrgrp:0:0:1440:900:101:102:150>",
                      container),
          fmt::format("[destroy_fullscreen_group_parent_container_window] window {} result 0",
                      container)));
  EXPECT_TRUE(sim.desktop->window(container)->closed);
}

// Mail (pid 401) joins Preview (pid 400); the exempt docked applications are printed to stdout on
// the first collection and not again on the second.
TEST_F(CollectorTest, ExemptDockedApplicationsArePrintedOnce) {
  auto spec = many_windows(1, false);
  spec.applications.push_back(application(401, "Mail"));
  spec.windows.push_back(window(500, 401, Rect::make(0, 30, 10, 10), {}));
  SimDesktop sim(spec);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(collector::window_list(false));
  ASSERT_TRUE(collector::window_list(false));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Exempt docked applications: [400, 401]\n");
}

// Windows 1 and 2 name each other as parent and window 3 hangs below 1. The walk from 3 is
// expected to stop at 1 rather than loop. Window 4 has no parent, unknown window 77 gives none,
// and 3's group id is 0.
TEST_F(CollectorTest, ParentChainsEndAtTheTopmostAncestorEvenWhenTheyLoop) {
  auto spec = platform::sim::default_desktop_spec();
  spec.applications = {application(200, "Notes")};
  auto a = window(1, 200, Rect::make(0, 30, 10, 10));
  a.parent = 2;
  auto b = window(2, 200, Rect::make(0, 30, 10, 10));
  b.parent = 1;
  auto c = window(3, 200, Rect::make(0, 30, 10, 10));
  c.parent = 1;
  spec.windows = {a, b, c, window(4, 200, Rect::make(0, 30, 10, 10))};
  SimDesktop sim(spec);
  EXPECT_EQ(collector::window_parent_id(3), 1u);
  EXPECT_EQ(collector::window_parent_id(4), std::nullopt);
  EXPECT_EQ(collector::window_parent_id(77), std::nullopt);
  EXPECT_EQ(collector::get_group_id_for_context_windows(3), 0u);
}

TEST(CollectorHelpers, TabWindowsOwnersAndMarkerTitles) {
  WindowInfo tab;
  tab.title = "Trellune Tab";
  tab.owner = "trellune-sharing-tab";
  // Only the owner trellune-sharing-tab makes a tab window, and the owner names are matched
  // exactly, so Electron Helper matches neither.
  EXPECT_TRUE(collector::is_tab_window(tab));
  tab.owner = "Trellune";
  EXPECT_FALSE(collector::is_tab_window(tab));
  EXPECT_TRUE(collector::is_owned_by_electron_or_trellune("Trellune"));
  EXPECT_TRUE(collector::is_owned_by_electron_or_trellune("Electron"));
  EXPECT_FALSE(collector::is_owned_by_electron_or_trellune("Electron Helper"));

  TrelluneFullscreenGroupItem group;
  group.display.bounds = geometry::ScreenBounds::make(-1440, -900.5, 1440, 900);
  // The bounds keep their fraction and the members follow in order, all colon-separated, giving
  // -1440:-900.5:1440:900:7:8:9 after the prefix.
  group.members = {7, 8, 9};
  EXPECT_EQ(collector::fullscreen_group_marker_title(group),
            "qvtxfscrgrp:-1440:-900.5:1440:900:7:8:9");
}

}  // namespace
}  // namespace trellune_window_reader
