/*
 * Exercises the simulated accessibility facade against a desktop built from one spec: a browser
 * process whose element tree holds two windows, a group with a web area, and a button. Each test
 * builds its own SimFixture, so stacking, trust and recorded calls never carry over between tests.
 * Reads are checked against both the tree and the window server, failures against the platform's
 * error codes, and writes and actions against the desktop's record log. Observers are checked by
 * delivering notifications to a run loop on a second thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/sim/tests/sim_fixture.h"
#include "trellune-shared/channel.h"

namespace platform::sim {
namespace {

using testing::SimFixture;
using testing::window;

// Elements of this process are addressed as AxElement{kBrowser, node id}; node 0 is the
// application element.
constexpr Pid kBrowser = 300;

// A browser with two windows; the first is main and focused and shows a web page.
DesktopSpec browser_desktop() {
  DesktopSpec spec = default_desktop_spec();
  // Window 50 is listed first, so it starts at the front of the stacking order, which the
  // untrusted and raise tests rely on.
  spec.windows = {window(50, kBrowser, Rect::make(0, 25, 800, 600)),
                  window(51, kBrowser, Rect::make(100, 100, 400, 300))};
  // No AXTitle attribute is given to node 1, yet the read test expects "Example": the title comes
  // from this window name.
  spec.windows[0].name = "Example";
  ApplicationSpec app;
  app.pid = kBrowser;
  app.name = "Google Chrome";
  AxNodeSpec web;
  web.id = 3;
  // The URL is held as a Url value, so the read test reaches it through as_url rather than as a
  // string.
  web.attributes = {{"AXRole", Value("AXWebArea")}, {"AXURL", Value(Url{"https://example.com/"})}};
  AxNodeSpec group;
  group.id = 4;
  group.attributes = {{"AXRole", Value("AXGroup")}};
  group.children = {web};
  AxNodeSpec w1;
  w1.id = 1;
  // This links node 1 to window 50, which is what ax_ui_element_get_window answers and what ties
  // AXPosition to that window's bounds.
  w1.window_number = 50;
  w1.attributes = {{"AXRole", Value("AXWindow")}, {"AXSubrole", Value("AXStandardWindow")}};
  w1.children = {group};
  AxNodeSpec w2;
  w2.id = 2;
  w2.window_number = 51;
  w2.attributes = {{"AXRole", Value("AXWindow")}};
  // Reading AXSubrole on node 2 fails with CannotComplete rather than being absent, so the failure
  // table sees that code and not AttributeUnsupported.
  w2.read_errors = {{"AXSubrole", AxError::CannotComplete}};
  // Being a direct child of the application does not make it a window: AXWindows leaves it out,
  // and get_window on it fails.
  AxNodeSpec button;  // no window number
  button.id = 5;
  button.attributes = {{"AXRole", Value("AXButton")}};
  app.ax.children = {w1, w2, button};
  // Both point at node id 1, so AXFocusedWindow answers node 1's element and AXMain is true there
  // and false on node 2.
  app.main_window = 1;
  app.focused_window = 1;
  spec.applications = {app};
  return spec;
}

TEST(AccessibilityTest, ReadsFollowTheTreeAndTheWindowServer) {
  SimFixture f(browser_desktop());
  auto& ax = f.ax();
  AxElement app = ax.ax_ui_element_create_application(kBrowser);
  auto windows = ax.ax_ui_element_copy_attribute_value(app, "AXWindows");
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->as_array()->size(), 2u);  // the button is not a window
  // AXWindows keeps child order, so index 0 is node 1, linked to window 50.
  AxElement first = *(*windows->as_array())[0].as_element();
  EXPECT_EQ(*ax.ax_ui_element_get_window(first), 50u);
  EXPECT_EQ(*ax.ax_ui_element_copy_attribute_value(app, "AXFocusedWindow"), Value(first));
  EXPECT_EQ(*ax.ax_ui_element_copy_attribute_value(first, "AXMain"), Value(true));
  EXPECT_EQ(*ax.ax_ui_element_copy_attribute_value(AxElement{kBrowser, 2}, "AXMain"), Value(false));
  EXPECT_EQ(*ax.ax_ui_element_copy_attribute_value(first, "AXSubrole"), Value("AXStandardWindow"));
  // (0, 25) is window 50's origin from the spec; the tree holds no AXPosition.
  EXPECT_EQ(*ax.ax_ui_element_copy_attribute_value(first, "AXPosition"), Value(Point{0, 25}));
  EXPECT_EQ(*ax.ax_ui_element_copy_attribute_value(first, "AXTitle"), Value("Example"));
  auto web = ax.ax_ui_element_copy_attribute_value(AxElement{kBrowser, 3}, "AXURL");
  ASSERT_TRUE(web);
  EXPECT_EQ(web->as_url()->absolute_string, "https://example.com/");
  EXPECT_EQ(*ax.ax_ui_element_get_pid(first), kBrowser);
}

TEST(AccessibilityTest, FailuresCarryThePlatformsCodes) {
  SimFixture f(browser_desktop());
  auto& ax = f.ax();
  struct Case {
    AxElement element;
    const char* attribute;
    AxError expected;
  };
  // The four rows separate an unreadable attribute, an unknown name on a real element, an unknown
  // node in a known process, and an unknown pid, which answers CannotComplete rather than
  // InvalidUIElement.
  const Case cases[] = {
      {AxElement{kBrowser, 2}, "AXSubrole", AxError::CannotComplete},  // unreadable
      {AxElement{kBrowser, 1}, "AXNoSuchThing", AxError::AttributeUnsupported},
      {AxElement{kBrowser, 77}, "AXRole", AxError::InvalidUIElement},  // no such element
      {AxElement{999, 0}, "AXWindows", AxError::CannotComplete},       // no such process
  };
  for (const auto& c : cases)
    EXPECT_EQ(ax.ax_ui_element_copy_attribute_value(c.element, c.attribute).code(), c.expected)
        << c.attribute;
  // Node 5 exists, but it has no window number, so the answer is Failure.
  EXPECT_EQ(ax.ax_ui_element_get_window(AxElement{kBrowser, 5}).code(), AxError::Failure);
}

TEST(AccessibilityTest, AnUntrustedProcessCannotReadOrWrite) {
  DesktopSpec spec = browser_desktop();
  spec.trust.accessibility = false;
  SimFixture f(spec);
  auto& ax = f.ax();
  // Creating the element works without trust; only the reads, writes and actions below are
  // refused.
  AxElement app = ax.ax_ui_element_create_application(kBrowser);
  EXPECT_FALSE(ax.ax_is_process_trusted());
  EXPECT_FALSE(ax.ax_is_process_trusted_with_options(true));
  // After one plain check and one check with the prompt option, the desktop has counted one
  // prompt.
  EXPECT_EQ(f.desktop->ax_trust_prompts(), 1);
  EXPECT_EQ(ax.ax_ui_element_copy_attribute_value(app, "AXWindows").code(), AxError::APIDisabled);
  EXPECT_EQ(ax.ax_ui_element_get_window(AxElement{kBrowser, 1}).code(), AxError::APIDisabled);
  EXPECT_EQ(ax.ax_ui_element_perform_action(AxElement{kBrowser, 2}, "AXRaise"),
            AxError::APIDisabled);
  // The refused AXRaise on window 51's element leaves window 50 at the front.
  EXPECT_EQ(f.desktop->stacking_order().front(), 50u);  // nothing moved
  // Trust is read on each call, so granting it here takes effect without rebuilding the fixture.
  f.desktop->set_trust(TrustSpec{});
  EXPECT_TRUE(ax.ax_ui_element_copy_attribute_value(app, "AXWindows"));
}

TEST(AccessibilityTest, WritesAndActionsAreRecordedAndTakeEffect) {
  SimFixture f(browser_desktop());
  auto& ax = f.ax();
  AxElement second{kBrowser, 2};
  EXPECT_EQ(ax.ax_ui_element_set_attribute_value(second, "AXMain", Value(true)), AxError::Success);
  EXPECT_EQ(*ax.ax_ui_element_copy_attribute_value(AxElement{kBrowser, 0}, "AXMainWindow"),
            Value(second));
  // A non-boolean value is refused with IllegalArgument but is still recorded, as records[1].
  EXPECT_EQ(ax.ax_ui_element_set_attribute_value(second, "AXMain", Value("yes")),
            AxError::IllegalArgument);
  // Writing AXPosition moves window 51 in the window server; its 400 x 300 size is kept.
  EXPECT_EQ(ax.ax_ui_element_set_attribute_value(second, "AXPosition", Value(Point{5, 6})),
            AxError::Success);
  EXPECT_EQ(*f.ws().cgs_get_window_bounds(f.ws().cgs_main_connection_id(), 51),
            Rect::make(5, 6, 400, 300));
  EXPECT_EQ(ax.ax_ui_element_perform_action(second, "AXRaise"), AxError::Success);
  EXPECT_EQ(f.desktop->stacking_order().front(), 51u);
  EXPECT_EQ(ax.ax_ui_element_perform_action(AxElement{kBrowser, 5}, "AXRaise"),
            AxError::ActionUnsupported);
  EXPECT_EQ(ax.ax_ui_element_set_attribute_value(AxElement{kBrowser, 5}, "AXMain", Value(true)),
            AxError::AttributeUnsupported);

  // One record per call above, failures included: set AXMain, bad AXMain, AXPosition, AXRaise, the
  // button's AXRaise and the button's AXMain. The caller pid is the fixture's own.
  auto records = f.desktop->ax_records();
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0].kind, AxRecord::Kind::SetAttribute);
  EXPECT_EQ(records[0].name, "AXMain");
  EXPECT_EQ(records[0].value, Value(true));
  EXPECT_EQ(records[0].caller_pid, testing::kSelfPid);
  EXPECT_EQ(records[1].result, AxError::IllegalArgument);
  EXPECT_EQ(records[3].kind, AxRecord::Kind::PerformAction);
  EXPECT_EQ(records[3].name, "AXRaise");
  EXPECT_EQ(records[4].result, AxError::ActionUnsupported);
}

TEST(AccessibilityTest, ObserversHearNotificationsOnTheirRunLoop) {
  SimFixture f(browser_desktop());
  auto& ax = f.ax();
  auto [heard_tx, heard_rx] = trellune_shared::unbounded<std::string>();
  // Capacity 1 is enough: the loop thread hands back its run loop once, so the main thread can
  // stop it later.
  auto [ready_tx, ready_rx] = trellune_shared::bounded<std::shared_ptr<RunLoop>>(1);
  // The callback only sends "name@node" into a channel, leaving the checks to the test thread.
  AxObserver observer = *ax.ax_observer_create(
      kBrowser, [tx = heard_tx](uint64_t, const AxElement& e, const std::string& name) {
        (void)tx.send(name + "@" + std::to_string(e.node));
      });
  AxElement app = ax.ax_ui_element_create_application(kBrowser);
  ASSERT_EQ(ax.ax_observer_add_notification(observer, app, "AXFocusedWindowChanged"),
            AxError::Success);
  EXPECT_EQ(ax.ax_observer_add_notification(observer, app, "AXFocusedWindowChanged"),
            AxError::NotificationAlreadyRegistered);
  std::thread loop_thread([&, tx = std::move(ready_tx)]() mutable {
    auto loop = RunLoop::current();
    // The observer's source is added before the loop is handed back, so the notifications posted
    // below find it on a running loop's thread.
    loop->add_source(ax.ax_observer_get_run_loop_source(observer), kCFRunLoopDefaultMode);
    (void)tx.send(loop);
    loop->run();
  });
  auto loop = *ready_rx.recv();
  // Registered on the application: every element of it is heard; other names are not.
  f.desktop->post_ax_notification(AxElement{kBrowser, 2}, "AXWindowCreated");
  f.desktop->post_ax_notification(AxElement{kBrowser, 2}, "AXFocusedWindowChanged");
  // The first post does not match the registered name and yields nothing, so the first string
  // heard is node 2's focus change.
  EXPECT_EQ(heard_rx.recv(), "AXFocusedWindowChanged@2");
  EXPECT_EQ(ax.ax_observer_remove_notification(observer, app, "AXFocusedWindowChanged"),
            AxError::Success);
  EXPECT_EQ(ax.ax_observer_remove_notification(observer, app, "AXFocusedWindowChanged"),
            AxError::NotificationNotRegistered);
  // The loop is stopped and its thread joined before the observer is released.
  loop->stop();
  loop_thread.join();
  observer.reset();
  f.desktop->post_ax_notification(AxElement{kBrowser, 2}, "AXFocusedWindowChanged");
  // After removal and release, a matching post reaches nothing; try_recv returns at once instead
  // of blocking.
  EXPECT_EQ(heard_rx.try_recv().status, trellune_shared::RecvStatus::Empty);
}

}  // namespace
}  // namespace platform::sim
