// Accessibility writes, actions and observers on a real X desktop: xterms under openbox, moved,
// resized, raised and minimised through their elements, and an application's notifications
// when a window of its process opens, takes the focus and closes.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "platform/x11/accessibility.h"
#include "platform/x11/x11_platform.h"
#include "x11_session.h"

namespace platform::x11 {
namespace {

using trellune_testing::X11Session;

// The whole suite shares one X session under a window manager: two overlapping xterms and one
// connected platform, held in statics and freed in TearDownTestSuite.
class X11AccessibilityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = X11Session::start({.width = 1280, .height = 800}).release();
    auto terms = x_->xterms({{.title = "back", .geometry = "60x20+40+60"},
                             {.title = "front", .geometry = "60x20+120+120"}});
    back_ = terms[0];
    front_ = terms[1];
    // The --sync flag waits for the activation to finish before the platform connects, so "front"
    // starts focused and on top.
    x_->run({"xdotool", "windowactivate", "--sync", std::to_string(front_.window)});
    auto connected = X11Platform::connect(x_->display());
    ASSERT_TRUE(connected) << connected.error_message();
    platform_ = new std::shared_ptr<X11Platform>(std::move(*connected));
  }
  static void TearDownTestSuite() {
    // The platform is freed before the session it is connected to.
    delete platform_;
    delete x_;
  }

  Accessibility& ax() { return (*platform_)->accessibility(); }
  WindowTable& table() { return (*platform_)->session().windows; }
  // Pairs the program's pid with the node for its top-level window.
  static AxElement element(const X11Session::Program& p) {
    return AxElement{p.pid, window_node(p.window)};
  }
  // Waits for the window table to show what `accept` asks for.
  bool soon(const std::function<bool(const TableSnapshot&)>& accept) {
    // `accept` is applied again to the snapshot that wait_until returns, so this gives false when
    // that snapshot still doesn't match.
    return accept(*table().wait_until(accept, 5.0));
  }
  // Returns null for an unlisted window. The tests dereference the result, assuming the window is
  // listed.
  static const ListedWindow* find(const TableSnapshot& s, uint32_t window) {
    return s.find(window);
  }

  static X11Session* x_;
  static X11Session::Program back_, front_;
  static std::shared_ptr<X11Platform>* platform_;
};

X11Session* X11AccessibilityTest::x_ = nullptr;
X11Session::Program X11AccessibilityTest::back_, X11AccessibilityTest::front_;
std::shared_ptr<X11Platform>* X11AccessibilityTest::platform_ = nullptr;

TEST_F(X11AccessibilityTest, PositionAndSizeMoveAndResizeTheClientArea) {
  const AxElement window = element(back_);
  // Position can be written, but the title can't.
  EXPECT_TRUE(*ax().ax_ui_element_is_attribute_settable(window, ax::kPosition));
  EXPECT_FALSE(*ax().ax_ui_element_is_attribute_settable(window, ax::kTitle));

  ASSERT_EQ(ax().ax_ui_element_set_attribute_value(window, ax::kPosition, Value(Point{300, 210})),
            AxError::Success);
  // The table's origin must match the client-area origin that xwininfo reports.
  EXPECT_TRUE(soon([&](const TableSnapshot& s) {
    return find(s, back_.window)->bounds.origin == Point{300, 210};
  }));
  EXPECT_EQ(x_->xwininfo_area(back_.window)[0], 300);
  EXPECT_EQ(x_->xwininfo_area(back_.window)[1], 210);

  // xterm resizes by whole character cells: the window manager rounds to them.
  ASSERT_EQ(ax().ax_ui_element_set_attribute_value(window, ax::kSize, Value(Size{400, 300})),
            AxError::Success);
  // A 20-pixel tolerance on each side absorbs the window manager's rounding to whole cells.
  auto near = [](double a, double b) { return std::abs(a - b) < 20; };
  EXPECT_TRUE(soon([&](const TableSnapshot& s) {
    const Rect& b = find(s, back_.window)->bounds;
    return near(b.width(), 400) && near(b.height(), 300);
  }));
  auto area = x_->xwininfo_area(back_.window);
  EXPECT_EQ(area[0], 300) << "a resize keeps the corner";
  EXPECT_EQ(area[1], 210);
  EXPECT_TRUE(near(area[2], 400) && near(area[3], 300)) << area[2] << "x" << area[3];
  // The size read back is what X reports after rounding, not the 400×300 that was asked for.
  EXPECT_EQ(*ax().ax_ui_element_copy_attribute_value(window, ax::kSize),
            Value(Size{double(area[2]), double(area[3])}));

  // Values of the wrong kind, or no number at all, are refused before X sees them.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // A bool, a point with a NaN, and a Size (the wrong kind for a position) are each refused.
  for (const Value& bad : {Value(true), Value(Point{kNaN, 3}), Value(Size{10, 10})})
    EXPECT_EQ(ax().ax_ui_element_set_attribute_value(window, ax::kPosition, bad),
              AxError::IllegalArgument)
        << bad.debug_string();
  EXPECT_EQ(ax().ax_ui_element_set_attribute_value(window, ax::kTitle, Value("renamed")),
            AxError::AttributeUnsupported);
  // The pid is back's but the window is front's, so the element matches no window of that process.
  EXPECT_EQ(ax().ax_ui_element_set_attribute_value(AxElement{back_.pid, window_node(front_.window)},
                                                   ax::kPosition, Value(Point{0, 0})),
            AxError::InvalidUIElement);
}

TEST_F(X11AccessibilityTest, RaiseRestacksWithoutTheFocusAndMinimisedRoundTrips) {
  x_->run({"xdotool", "windowactivate", "--sync", std::to_string(front_.window)});
  // Waits for the table to catch up with the activation before acting on "back".
  ASSERT_TRUE(soon([&](const TableSnapshot& s) { return s.desktop.active == front_.window; }));
  const AxElement back = element(back_);
  EXPECT_EQ(*ax().ax_ui_element_copy_action_names(back),
            std::vector<std::string>{std::string(ax::kRaiseAction)});
  // The node 0 carries no actions, and a window offers raise but not press.
  EXPECT_TRUE(ax().ax_ui_element_copy_action_names(AxElement{back_.pid, 0})->empty());
  EXPECT_EQ(ax().ax_ui_element_perform_action(back, ax::kPressAction), AxError::ActionUnsupported);

  ASSERT_EQ(ax().ax_ui_element_perform_action(back, ax::kRaiseAction), AxError::Success);
  EXPECT_TRUE(soon([&](const TableSnapshot& s) {
    // A smaller index means nearer the front, which is what this check needs after the raise.
    return s.index.at(back_.window) < s.index.at(front_.window);
  }));
  EXPECT_EQ(table().snapshot()->desktop.active, front_.window) << "a raise leaves the focus";

  ASSERT_EQ(ax().ax_ui_element_set_attribute_value(back, ax::kMinimized, Value(true)),
            AxError::Success);
  EXPECT_TRUE(soon([&](const TableSnapshot& s) { return find(s, back_.window)->record.hidden(); }));
  EXPECT_EQ(*ax().ax_ui_element_copy_attribute_value(back, ax::kMinimized), Value(true));
  // Shown again, it is also the active window.
  ASSERT_EQ(ax().ax_ui_element_set_attribute_value(back, ax::kMinimized, Value(false)),
            AxError::Success);
  // Unminimising must also make "back" the desktop's active window.
  EXPECT_TRUE(soon([&](const TableSnapshot& s) {
    return !find(s, back_.window)->record.hidden() && s.desktop.active == back_.window;
  }));
}

// A window of the test's own that says it belongs to the `back` xterm's process.
class ForeignWindow {
 public:
  // Uses a connection of its own, not the platform's. The window is set on the root at 500,400
  // with a size of 200×100, and its _NET_WM_PID carries the given pid.
  ForeignWindow(const std::string& display, Pid pid) : c_(xcb_connect(display.c_str(), nullptr)) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    id_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id_, screen->root, 500, 400, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    // 11 is the length of "_NET_WM_PID". The reply is dereferenced without a null check.
    auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 11, "_NET_WM_PID"), nullptr);
    const uint32_t value = static_cast<uint32_t>(pid);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, reply->atom, XCB_ATOM_CARDINAL, 32, 1,
                        &value);
    free(reply);
    xcb_map_window(c_, id_);
    xcb_flush(c_);
  }
  // Closing the connection also takes the window away, since X destroys a client's windows when it
  // disconnects.
  ~ForeignWindow() { xcb_disconnect(c_); }
  uint32_t id() const { return id_; }
  void destroy() {
    xcb_destroy_window(c_, id_);
    xcb_flush(c_);
  }

 private:
  xcb_connection_t* c_;
  uint32_t id_ = 0;
};

TEST_F(X11AccessibilityTest, ObserversHearWindowsOpenTakeTheFocusAndClose) {
  // Records (notification, window) pairs. Callbacks arrive only while the run loop below is being
  // run.
  std::vector<std::pair<std::string, WindowId>> heard;
  auto observer = *ax().ax_observer_create(
      back_.pid, [&](uint64_t, const AxElement& e, const std::string& name) {
        // Assumes every element notified here is a window node.
        heard.emplace_back(name, *window_of_node(e.node));
      });
  // The observer's source goes on this thread's run loop, so the pumping in `hear` delivers the
  // callbacks.
  RunLoop::current()->add_source(ax().ax_observer_get_run_loop_source(observer),
                                 kCFRunLoopDefaultMode);
  const AxElement app{back_.pid, AxElement::kApplicationNode};
  for (auto name : {ax::kWindowCreatedNotification, ax::kFocusedWindowChangedNotification,
                    ax::kUIElementDestroyedNotification})
    ASSERT_EQ(ax().ax_observer_add_notification(observer, app, name), AxError::Success);
  // Registering the same notification twice is refused, as are an unknown name and an element of
  // another process.
  EXPECT_EQ(ax().ax_observer_add_notification(observer, app, ax::kWindowCreatedNotification),
            AxError::NotificationAlreadyRegistered);
  EXPECT_EQ(ax().ax_observer_add_notification(observer, app, "AXValueChanged"),
            AxError::NotificationUnsupported);
  EXPECT_EQ(ax().ax_observer_add_notification(observer, element(front_),
                                              ax::kFocusedWindowChangedNotification),
            AxError::IllegalArgument)
      << "another process's element";
  x_->run({"xdotool", "windowactivate", "--sync", std::to_string(back_.window)});

  // Runs the run loop in 50 ms slices, returning after each handled source, until the wanted pair
  // is heard or 5 seconds pass.
  auto hear = [&](std::pair<std::string, WindowId> wanted) {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         std::chrono::steady_clock::now() < deadline;) {
      if (std::find(heard.begin(), heard.end(), wanted) != heard.end()) return true;
      RunLoop::current()->run_in_mode(kCFRunLoopDefaultMode, 0.05, true);
    }
    return false;
  };
  // A window that claims back's pid must show up as one of that process's windows.
  ForeignWindow extra(x_->display(), back_.pid);
  EXPECT_TRUE(hear({std::string(ax::kWindowCreatedNotification), extra.id()}));
  x_->run({"xdotool", "windowactivate", "--sync", std::to_string(extra.id())});
  EXPECT_TRUE(hear({std::string(ax::kFocusedWindowChangedNotification), extra.id()}));

  // Main in an inactive application: in front of its other window, the focus left elsewhere.
  x_->run({"xdotool", "windowactivate", "--sync", std::to_string(front_.window)});
  // Setting main on "back" while "front" is active makes it the focused window of its own
  // application, while the desktop focus stays on "front".
  ASSERT_EQ(ax().ax_ui_element_set_attribute_value(element(back_), ax::kMain, Value(true)),
            AxError::Success);
  EXPECT_TRUE(hear({std::string(ax::kFocusedWindowChangedNotification), back_.window}));
  EXPECT_EQ(*ax().ax_ui_element_copy_attribute_value(element(back_), ax::kMain), Value(true));
  EXPECT_EQ(table().snapshot()->desktop.active, front_.window);

  // Destroying the window must be heard as the destruction of that window's element.
  extra.destroy();
  EXPECT_TRUE(hear({std::string(ax::kUIElementDestroyedNotification), extra.id()}));

  // Removed, and once released, nothing more is told.
  EXPECT_EQ(ax().ax_observer_remove_notification(observer, app, ax::kWindowCreatedNotification),
            AxError::Success);
  // A second removal of the same notification finds nothing registered.
  EXPECT_EQ(ax().ax_observer_remove_notification(observer, app, ax::kWindowCreatedNotification),
            AxError::NotificationNotRegistered);
  heard.clear();
  // Releases the observer. After this, the new window below must produce no callback at all.
  observer.reset();
  ForeignWindow later(x_->display(), back_.pid);
  // Waits until the table lists the window, then runs the loop 0.2 s without stopping early, so
  // that any notification still queued would have been delivered.
  EXPECT_TRUE(soon([&](const TableSnapshot& s) { return s.find(later.id()) != nullptr; }));
  RunLoop::current()->run_in_mode(kCFRunLoopDefaultMode, 0.2, false);
  EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace platform::x11
