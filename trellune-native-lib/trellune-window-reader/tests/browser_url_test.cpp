/*
 * Checks how browser page addresses are looked up on a simulated desktop built by browsers(). The
 * desktop has Chrome, Safari Technology Preview and Firefox windows whose accessibility trees hold
 * a web area at different depths. window_list::get_browser_url is tested for which addresses are
 * reported or blocked, for skipping Firefox before any accessibility query, and for missing
 * windows and withdrawn trust. AXWindowHandle is tested for finding the window element and for the
 * bounded retries of find_browser_url under a hand-driven clock. browser_url_result is tested on
 * its own for the scheme rule.
 */
#include <gtest/gtest.h>

#include "osx-ffi/tests/sim_support.h"
#include "trellune-window-reader/ax_window.h"
#include "trellune-window-reader/tests/counting_platform.h"
#include "trellune-window-reader/window_list.h"

namespace trellune_window_reader {
namespace {

using platform::Rect;
using platform::sim::AxNodeSpec;
using test_support::application;
using test_support::window;

// Builds a bare accessibility node that carries only AXRole; callers add AXURL, window_number or
// other attributes afterwards.
AxNodeSpec node(uint64_t id, std::string role, std::vector<AxNodeSpec> children = {}) {
  AxNodeSpec n;
  n.id = id;
  n.attributes["AXRole"] = std::move(role);
  n.children = std::move(children);
  return n;
}

// With std::nullopt the node gets no AXURL attribute at all, which is how window 63 models a web
// area without an address.
AxNodeSpec web_area(uint64_t id, std::optional<std::string> url) {
  AxNodeSpec n = node(id, "AXWebArea");
  if (url) n.attributes["AXURL"] = platform::Url{*url};
  return n;
}

// A browser window: window element -> group -> web area.
AxNodeSpec browser_window(uint64_t id, platform::WindowId number, AxNodeSpec area) {
  // The group takes id + 1, so callers pass web area ids of id + 2 (10 and 12, 20 and 22, ...) to
  // keep every node id distinct; window_number ties the AX window to its window-server id.
  AxNodeSpec w = node(id, "AXWindow", {node(id + 1, "AXGroup", {std::move(area)})});
  w.window_number = number;
  return w;
}

// A web area `depth` levels below its window.
AxNodeSpec deep_window(uint64_t id, platform::WindowId number, int depth) {
  // For deep_window(1000, 64, 150) the web area gets id 1150, groups 1149 down to 1001 wrap it one
  // at a time, and window 1000 sits on top, so the web area is 150 levels below the window.
  AxNodeSpec inner = web_area(id + depth, "https://deep.example/");
  // Counting down makes each new group wrap the previous result, which leaves the lowest group id
  // nearest the window.
  for (int level = depth - 1; level >= 1; --level) {
    inner = node(id + level, "AXGroup", {std::move(inner)});
  }
  AxNodeSpec w = node(id, "AXWindow", {std::move(inner)});
  w.window_number = number;
  return w;
}

// Chrome (pid 600) owns windows 60, 61, 65, 64 and 66, Safari Technology Preview (601) owns 63 and
// Firefox (602) owns 62; window 64 holds its web area 150 levels down and window 66 only 60 levels
// down.
platform::sim::DesktopSpec browsers() {
  auto spec = platform::sim::default_desktop_spec();
  auto chrome = application(600, "Google Chrome");
  chrome.ax.children = {browser_window(10, 60, web_area(12, "https://example.org/page")),
                        browser_window(20, 61, web_area(22, "chrome://settings")),
                        browser_window(30, 65, web_area(32, "http://")), deep_window(1000, 64, 150),
                        deep_window(2000, 66, 60)};
  auto safari = application(601, "Safari Technology Preview");
  safari.ax.children = {browser_window(40, 63, web_area(42, std::nullopt))};
  auto firefox = application(602, "Firefox");
  firefox.ax.children = {browser_window(50, 62, web_area(52, "https://mozilla.org/"))};
  spec.applications = {chrome, safari, firefox};
  // Each AX window id used by the tests is also listed here with its owning pid; an unlisted id
  // such as 999 gives no result.
  for (auto [id, pid] :
       {std::pair{60, 600}, {61, 600}, {64, 600}, {65, 600}, {66, 600}, {63, 601}, {62, 602}}) {
    spec.windows.push_back(window(id, pid, Rect::make(0, 30, 800, 600)));
  }
  return spec;
}

// Window 64 is left out of these cases; its 150-level web area is covered by the AXWindowHandle
// test.
TEST(BrowserUrl, HttpAddressesAreReportedAndOtherSchemesBlocked) {
  test_support::SimDesktop sim(browsers());
  struct Case {
    uint32_t wid;
    std::optional<std::string> url;
    bool blocked;
  };
  const Case cases[] = {
      {60, "https://example.org/page", false},
      {61, std::nullopt, true},   // browser-internal page
      {65, "http://", false},     // exactly the 7-byte scheme
      {63, std::nullopt, false},  // a web area without address (Safari by substring)
      {66, "https://deep.example/", false},
  };
  for (const auto& c : cases) {
    auto result = window_list::get_browser_url(c.wid);
    // The outer result is the call's success and the inner optional is whether there was a lookup
    // result, so both are asserted before any field is read.
    ASSERT_TRUE(result) << result.error_message();
    ASSERT_TRUE(result->has_value()) << c.wid;
    EXPECT_EQ((*result)->wid, c.wid);
    EXPECT_EQ((*result)->url, c.url) << c.wid;
    EXPECT_EQ((*result)->blocked, c.blocked) << c.wid;
    EXPECT_GE((*result)->look_up_time.count(), 0);
  }
}

TEST(BrowserUrl, FirefoxIsNotLookedUpAtAll) {
  auto created = platform::sim::Desktop::create(browsers());
  ASSERT_TRUE(created);
  // Wrapping the simulated platform counts every accessibility call made while scope is installed,
  // trust checks included.
  auto counting = std::make_shared<test_support::CountingPlatform>(
      std::make_shared<platform::sim::SimPlatform>(*created));
  platform::ScopedPlatform scope(counting);
  // Firefox's window gives no result while the counter stays at zero, so Firefox is skipped before
  // any accessibility call; Chrome's window 60 then shows that the counter does move.
  EXPECT_EQ(*window_list::get_browser_url(62), std::nullopt);
  EXPECT_EQ(counting->queries(), 0);
  EXPECT_TRUE(window_list::get_browser_url(60)->has_value());
  EXPECT_GT(counting->queries(), 0);
}

TEST(BrowserUrl, MissingWindowsAndUntrustedLookUpsGiveNothing) {
  test_support::SimDesktop sim(browsers());
  EXPECT_EQ(*window_list::get_browser_url(999), std::nullopt);
  // Accessibility trust is withdrawn on the same desktop, so window 60 must now give no result and
  // leave no ax_records at all.
  auto trust = sim.desktop->trust();
  trust.accessibility = false;
  sim.desktop->set_trust(trust);
  EXPECT_EQ(*window_list::get_browser_url(60), std::nullopt);
  EXPECT_TRUE(sim.desktop->ax_records().empty());
}

// The finder's retries are driven by a clock that only moves when slept on.
class ManualClock : public FinderClock {
 public:
  time_point now() override { return now_; }
  // sleep_for only advances now_ and counts the call, so the finder reaches its time limit after a
  // known number of sleeps with no real waiting.
  void sleep_for(std::chrono::nanoseconds d) override {
    now_ += d;
    ++sleeps;
  }
  int sleeps = 0;

 private:
  time_point now_{};
};

TEST(AXWindowHandle, FindsTheWindowElementAndNotAWebArea150LevelsDown) {
  test_support::SimDesktop sim(browsers());
  auto descriptor = WindowDescriptor::for_window_id(64);
  ASSERT_TRUE(descriptor);
  auto handle = AXWindowHandle::for_window_info(*descriptor);
  ASSERT_TRUE(handle);
  // The handle is the window node itself (pid 600, node 1000), not the web area at node 1150.
  EXPECT_EQ(handle->element(), (platform::AxElement{600, 1000}));
  ManualClock clock;
  // With the web area out of reach every walk fails, and sleeps counts the pauses between those
  // walks.
  EXPECT_EQ(handle->find_browser_url(accessibility_tree_source(), clock), std::nullopt);
  EXPECT_EQ(clock.sleeps, 4);  // five walks in its one second

  auto firefox = WindowDescriptor::for_window_id(62);
  ASSERT_TRUE(firefox);
  auto other = AXWindowHandle::for_window_info(*firefox);
  ASSERT_TRUE(other);
  // Called directly, the handle does read Firefox's address with the default source and clock;
  // only get_browser_url skips Firefox.
  EXPECT_EQ(other->find_browser_url(), (platform::Url{"https://mozilla.org/"}));
}

TEST(BrowserUrl, ResultMapping) {
  using window_list::browser_url_result;
  EXPECT_EQ(browser_url_result(1, "https://a.b").url, "https://a.b");
  EXPECT_FALSE(browser_url_result(1, "https://a.b").blocked);
  EXPECT_TRUE(browser_url_result(1, "HTTPS://a.b").blocked);
  EXPECT_TRUE(browser_url_result(1, "file:///etc/hosts").blocked);
  EXPECT_TRUE(browser_url_result(1, "http:/").blocked);
  EXPECT_TRUE(browser_url_result(1, "").blocked);
  EXPECT_FALSE(browser_url_result(1, std::nullopt).blocked);
}

}  // namespace
}  // namespace trellune_window_reader
