// This process's own windows on a real X desktop (Xvfb, openbox, xterms; one server for the
// program): where they stand, what they show with and without a compositor, which clicks they
// take, how they follow the windows they are ordered above. Screenshots of each step go to
// TRELLUNE_X11_SHOTS_DIR, to be looked at.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/x11/appkit.h"
#include "platform/x11/regions.h"
#include "platform/x11/screen_capture.h"
#include "platform/x11/x11_platform.h"
#include "x11_session.h"

namespace platform::x11 {
namespace {

using trellune_testing::X11Session;
using namespace std::chrono_literals;

constexpr double kScreenHeight = 800;
constexpr uint32_t kOnScreen =
    window_list_option::kOnScreenOnly | window_list_option::kExcludeDesktopElements;
constexpr uint32_t kYellow = 0xFFFFD445;

// AppKit's bottom-left frame of a top-left one on the 1280 x 800 screen.
Rect appkit_frame(Rect r) {
  return Rect::make(r.x(), kScreenHeight - r.max_y(), r.width(), r.height());
}

// A tab as the toolkit draws one: `colour` inside a rounded rectangle, clear around it, and a
// half-covered red square in its middle.
PixelBuffer tab_pixels(uint32_t width, uint32_t height, uint32_t colour) {
  PixelBuffer p{width, height, std::vector<uint32_t>(size_t{width} * height, 0)};
  for (const auto& r : rounded_rectangle(width, height, 11))
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x)
        p.argb[size_t(y) * width + x] = colour;
  for (uint32_t y = height / 2 - 5; y < height / 2 + 5; ++y)
    for (uint32_t x = width / 2 - 5; x < width / 2 + 5; ++x)
      p.argb[size_t(y) * width + x] = 0x80800000;
  return p;
}

class X11WindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = X11Session::start({.width = 1280, .height = 800}).release();
    auto terms = x_->xterms({{.title = "alpha", .geometry = "80x24+40+60"},
                             {.title = "beta", .geometry = "80x24+600+300"}});
    alpha_ = terms[0];
    beta_ = terms[1];
    auto connected = X11Platform::connect(x_->display());
    ASSERT_TRUE(connected) << connected.error_message();
    platform_ = new std::shared_ptr<X11Platform>(std::move(*connected));
    probe_ = xcb_connect(x_->display().c_str(), nullptr);
    free(xcb_xfixes_query_version_reply(probe_, xcb_xfixes_query_version(probe_, 5, 0), nullptr));
  }
  static void TearDownTestSuite() {
    xcb_disconnect(probe_);
    delete platform_;
    delete x_;
  }
  void TearDown() override {
    for (WindowId w : appkit().ns_application_windows())
      appkit().ns_window_close(w);
    while (appkit().ns_application_next_event_matching_mask(~uint64_t{0}, true)) {
    }
  }

  X11Platform& platform() { return **platform_; }
  X11AppKit& appkit() { return static_cast<X11AppKit&>(platform().appkit()); }
  xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(probe_)).data->root; }

  // A borderless window (an overlay's), drawn and ordered front.
  WindowId tab(Rect top_left, const std::string& title = "Trellune Tab") {
    auto w = appkit().ns_window_create(appkit_rect(top_left), window_style::kBorderless, 2, false);
    EXPECT_TRUE(w);
    appkit().ns_window_set_title(*w, title);
    appkit().ns_window_set_contents(
        *w, tab_pixels(uint32_t(top_left.width()), uint32_t(top_left.height()), kYellow));
    appkit().ns_window_order_front(*w);
    return *w;
  }
  static Rect appkit_rect(Rect r) { return appkit_frame(r); }

  // The root's children bottom to top, as another client sees them.
  std::vector<xcb_window_t> stack() {
    auto* r = xcb_query_tree_reply(probe_, xcb_query_tree(probe_, root()), nullptr);
    std::vector<xcb_window_t> out(xcb_query_tree_children(r),
                                  xcb_query_tree_children(r) + xcb_query_tree_children_length(r));
    free(r);
    return out;
  }
  // The root child that holds a client window (its window manager frame).
  xcb_window_t frame_of(xcb_window_t w) {
    for (;;) {
      auto* r = xcb_query_tree_reply(probe_, xcb_query_tree(probe_, w), nullptr);
      const xcb_window_t parent = r ? r->parent : XCB_NONE;
      free(r);
      if (parent == root() || parent == XCB_NONE) return w;
      w = parent;
    }
  }
  // Whether `w` stands directly above `below`'s frame, only unmapped windows between.
  bool directly_above(xcb_window_t w, xcb_window_t below) {
    auto s = stack();
    auto a = std::find(s.begin(), s.end(), frame_of(below));
    auto b = std::find(s.begin(), s.end(), w);
    if (a == s.end() || b == s.end() || b < a) return false;
    return std::none_of(a + 1, b, [&](xcb_window_t c) { return mapped(c); });
  }
  bool mapped(xcb_window_t w) {
    auto* attrs =
        xcb_get_window_attributes_reply(probe_, xcb_get_window_attributes(probe_, w), nullptr);
    const bool is_mapped = attrs && attrs->map_state != XCB_MAP_STATE_UNMAPPED;
    free(attrs);
    return is_mapped;
  }
  // Whether `w` is mapped with some part on the screen (openbox keeps a mapped 1 x 1 window
  // off screen).
  bool shows(xcb_window_t w) {
    if (!mapped(w)) return false;
    auto* g = xcb_get_geometry_reply(probe_, xcb_get_geometry(probe_, w), nullptr);
    const bool on_screen = g && g->x + g->width > 0 && g->y + g->height > 0;
    free(g);
    return on_screen;
  }
  // Whether `w` is the topmost window that shows.
  bool on_top(xcb_window_t w) {
    auto s = stack();
    auto top = std::find_if(s.rbegin(), s.rend(), [&](xcb_window_t c) { return shows(c); });
    return top != s.rend() && *top == w;
  }

  static bool eventually(const std::function<bool()>& condition,
                         std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return condition();
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    auto r = x_->run(args);
    ASSERT_EQ(r.status, 0) << r.output;
  }
  void click_at(int x, int y) {
    xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    xdotool({"click", "1"});
  }
  std::optional<Event> next_event(EventType type, std::chrono::milliseconds limit = 3s) {
    std::optional<Event> found;
    eventually(
        [&] {
          while (auto e = appkit().ns_application_next_event_matching_mask(~uint64_t{0}, true))
            if (e->type == type) {
              found = e;
              return true;
            }
          return false;
        },
        limit);
    return found;
  }
  xcb_window_t active_window() {
    auto r = x_->run({"xdotool", "getactivewindow"});
    return static_cast<xcb_window_t>(std::stoul(r.output.empty() ? "0" : r.output));
  }

  // The screen as it shows, saved as `name`.png for a person to look at.
  PixelBuffer screenshot(const std::string& name) {
    auto shot = capture_screen(*platform().session().connection);
    EXPECT_TRUE(shot) << shot.error_message();
    if (const char* dir = std::getenv("TRELLUNE_X11_SHOTS_DIR"); dir && shot) {
      std::filesystem::create_directories(dir);
      auto png = encode_png(*shot);
      std::ofstream(std::filesystem::path(dir) / (name + ".png"), std::ios::binary)
          .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    }
    return shot ? *shot : PixelBuffer{};
  }
  static uint32_t pixel(const PixelBuffer& p, int x, int y) {
    return p.argb[size_t(y) * p.width + x];
  }

  static X11Session* x_;
  static X11Session::Program alpha_, beta_;
  static std::shared_ptr<X11Platform>* platform_;
  static xcb_connection_t* probe_;
};

X11Session* X11WindowsTest::x_ = nullptr;
X11Session::Program X11WindowsTest::alpha_, X11WindowsTest::beta_;
std::shared_ptr<X11Platform>* X11WindowsTest::platform_ = nullptr;
xcb_connection_t* X11WindowsTest::probe_ = nullptr;

TEST_F(X11WindowsTest, AWindowIsListedWhereItWasPutUntilItGoes) {
  const WindowId w = tab(Rect::make(300, 100, 155, 40));
  EXPECT_EQ(appkit().ns_window_frame(w), appkit_rect(Rect::make(300, 100, 155, 40)));
  EXPECT_TRUE(appkit().ns_window_is_visible(w));
  EXPECT_EQ(appkit().ns_application_windows(), std::vector<WindowId>{w});

  auto& ws = platform().window_server();
  auto listed = [&]() -> std::optional<Dictionary> {
    const auto windows = ws.cg_window_list_copy_window_info(kOnScreen, 0);
    for (const auto& d : windows.value_or(std::vector<Dictionary>{}))
      if (get_i64(d, window_key::kNumber) == w) return d;
    return std::nullopt;
  };
  ASSERT_TRUE(eventually([&] { return listed().has_value(); }));
  const Dictionary d = *listed();
  EXPECT_EQ(get_i64(d, window_key::kOwnerPID), getpid());
  EXPECT_EQ(get_string(d, window_key::kName), "Trellune Tab");
  EXPECT_EQ(get_i64(d, window_key::kLayer), window_level::kNormal);
  EXPECT_EQ(rect_from_dictionary(*find(d, window_key::kBounds)), Rect::make(300, 100, 155, 40));

  // Moved by its top-left point, as the overlay places its tab.
  appkit().ns_window_set_frame_top_left_point(w, Point{320, kScreenHeight - 130});
  EXPECT_TRUE(eventually([&] {
    auto moved = listed();
    return moved && rect_from_dictionary(*find(*moved, window_key::kBounds)) ==
                        Rect::make(320, 130, 155, 40);
  }));
  // At the share box's level it is listed there, in every process.
  appkit().ns_window_set_level(w, window_level::kPopUpMenu);
  EXPECT_TRUE(eventually(
      [&] { return get_i64(*listed(), window_key::kLayer) == window_level::kPopUpMenu; }));

  appkit().ns_window_order_out(w);
  EXPECT_FALSE(appkit().ns_window_is_visible(w));
  EXPECT_TRUE(eventually([&] { return !listed(); }));
  EXPECT_TRUE(appkit().ns_window_close(w));
  EXPECT_FALSE(appkit().ns_window_close(w));
  EXPECT_FALSE(appkit().ns_window_set_title(w, "gone"));
  EXPECT_TRUE(appkit().ns_application_windows().empty());
  // Another program's window is not this process's to change.
  EXPECT_FALSE(appkit().ns_window_order_front(alpha_.window));
}

TEST_F(X11WindowsTest, ContentsShowWithoutBlackCornersWithAndWithoutACompositor) {
  const Rect where = Rect::make(100, 120, 155, 40);  // over the alpha xterm's white
  const PixelBuffer before = screenshot("contents-0-before");
  const WindowId w = tab(where);
  const int left = int(where.x()), top = int(where.y());
  auto shows = [&](const PixelBuffer& s) { return pixel(s, left + 20, top + 20) == kYellow; };
  ASSERT_TRUE(eventually([&] { return shows(screenshot("contents-1-no-compositor")); }));
  PixelBuffer s = screenshot("contents-1-no-compositor");
  // The clear corners show what is below; the half-covered red shows opaque in its colour.
  EXPECT_EQ(pixel(s, left, top), pixel(before, left, top));
  EXPECT_EQ(pixel(s, left + 154, top + 39), pixel(before, left + 154, top + 39));
  EXPECT_EQ(pixel(s, left + 77, top + 20), 0xFFFF0000u);

  // A compositor shows the alpha: the half-covered red over the yellow... and the corners still
  // show what is below.
  const pid_t compositor = x_->spawn({"xcompmgr"});
  auto blended = [&](const PixelBuffer& shot) {
    const uint32_t p = pixel(shot, left + 77, top + 20);
    return p != 0xFFFF0000u && (p >> 16 & 0xFF) > 0xC0 && (p >> 8 & 0xFF) > 0x40;
  };
  EXPECT_TRUE(eventually([&] { return blended(screenshot("contents-2-xcompmgr")); }, 10s));
  s = screenshot("contents-2-xcompmgr");
  EXPECT_EQ(pixel(s, left + 20, top + 20), kYellow);
  EXPECT_EQ(pixel(s, left, top), pixel(before, left, top));
  x_->end(compositor);
  EXPECT_TRUE(eventually(
      [&] {
        return pixel(screenshot("contents-3-compositor-gone"), left + 77, top + 20) == 0xFFFF0000u;
      },
      10s));
  appkit().ns_window_close(w);
  EXPECT_TRUE(eventually([&] {
    return pixel(screenshot("contents-4-closed"), left + 20, top + 20) ==
           pixel(before, left + 20, top + 20);
  }));
}

TEST_F(X11WindowsTest, ClicksInsideTheInputRegionReachTheWindowOthersTheWindowBelow) {
  xdotool({"windowactivate", "--sync", std::to_string(alpha_.window)});
  const Rect where = Rect::make(700, 320, 155, 40);  // over the beta xterm
  const WindowId w = tab(where);
  // Only the left half takes clicks, as the toolkit says where its buttons are.
  appkit().ns_window_set_input_region(w, {Rect::make(0, 0, 77, 40)});
  appkit().ns_cursor_set("resizeLeftRightCursor");

  click_at(710, 330);
  auto down = next_event(event_type::kLeftMouseDown);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->window_number, w);
  EXPECT_EQ(down->location, (Point{710, 330}));
  EXPECT_EQ(down->location_in_window, (Point{10, 30}));
  EXPECT_TRUE(next_event(event_type::kLeftMouseUp));
  EXPECT_NE(active_window(), beta_.window);

  click_at(800, 330);  // inside the window's rectangle, outside the region: the xterm's
  EXPECT_TRUE(eventually([&] { return active_window() == beta_.window; }));
  EXPECT_FALSE(next_event(event_type::kLeftMouseDown, 300ms));

  // The pointer over the window shows the cursor set: the resize arrows, then the arrow.
  xdotool({"mousemove", "--sync", "710", "330"});
  auto cursor_image = [&] {
    auto* r =
        xcb_xfixes_get_cursor_image_reply(probe_, xcb_xfixes_get_cursor_image(probe_), nullptr);
    std::vector<uint32_t> image;
    if (r)
      image.assign(xcb_xfixes_get_cursor_image_cursor_image(r),
                   xcb_xfixes_get_cursor_image_cursor_image(r) + r->width * r->height);
    free(r);
    return image;
  };
  const auto resize = cursor_image();
  appkit().ns_cursor_set("arrowCursor");
  EXPECT_TRUE(eventually([&] { return cursor_image() != resize; }));
  appkit().ns_cursor_set("resizeLeftRightCursor");
  EXPECT_TRUE(eventually([&] { return cursor_image() == resize; }));
}

// Pixels left clear take no clicks, as on a window server that hit-tests the alpha: a click on
// a rounded corner reaches the xterm below, with or without a compositor showing the alpha.
TEST_F(X11WindowsTest, ClicksOnClearPixelsReachTheWindowBelowWithAndWithoutACompositor) {
  const Rect where = Rect::make(700, 400, 155, 40);  // over the beta xterm
  const WindowId w = tab(where);
  const int left = int(where.x()), top = int(where.y());
  for (const bool composited : {false, true}) {
    SCOPED_TRACE(composited ? "xcompmgr" : "no compositor");
    const pid_t compositor = composited ? x_->spawn({"xcompmgr"}) : 0;
    // The half-covered red square shows blended once the compositor runs, opaque without.
    EXPECT_TRUE(eventually(
        [&] {
          return (pixel(screenshot("clear-pixels"), left + 77, top + 20) != 0xFFFF0000u) ==
                 composited;
        },
        10s));
    xdotool({"windowactivate", "--sync", std::to_string(alpha_.window)});
    click_at(left + 20, top + 20);  // the yellow: the window's
    auto down = next_event(event_type::kLeftMouseDown);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->window_number, w);
    EXPECT_NE(active_window(), beta_.window);

    click_at(left + 1, top + 1);  // the clear corner: the xterm's
    EXPECT_TRUE(eventually([&] { return active_window() == beta_.window; }));
    EXPECT_FALSE(next_event(event_type::kLeftMouseDown, 300ms));
    if (compositor) x_->end(compositor);
  }
}

TEST_F(X11WindowsTest, StaysDirectlyAboveTheWindowItWasOrderedAbove) {
  const WindowId w = tab(Rect::make(60, 40, 155, 40));
  appkit().ns_window_order_window(w, WindowOrdering::Above, alpha_.window);
  EXPECT_TRUE(eventually([&] { return directly_above(w, alpha_.window); }));
  screenshot("stacking-0-above-alpha");

  // Another window comes forward: the tab stays with its window, under the other one.
  xdotool({"windowactivate", "--sync", std::to_string(beta_.window)});
  EXPECT_TRUE(eventually([&] { return directly_above(w, alpha_.window); }));
  EXPECT_TRUE(eventually([&] { return on_top(frame_of(beta_.window)); }));
  // Its window comes forward: the tab comes with it.
  xdotool({"windowactivate", "--sync", std::to_string(alpha_.window)});
  EXPECT_TRUE(eventually([&] { return directly_above(w, alpha_.window); }));
  screenshot("stacking-1-alpha-raised-again");
  // The window lists agree: the tab just in front of its window.
  auto& ws = platform().window_server();
  EXPECT_TRUE(eventually([&] {
    auto list = *ws.cg_window_list_create(kOnScreen, 0);
    auto t = std::find(list.begin(), list.end(), w);
    return t != list.end() && t + 1 != list.end() && *(t + 1) == alpha_.window;
  }));

  // Ordered above the other window: it goes there and follows that one.
  appkit().ns_window_order_window(w, WindowOrdering::Above, beta_.window);
  EXPECT_TRUE(eventually([&] { return directly_above(w, beta_.window); }));
  xdotool({"windowactivate", "--sync", std::to_string(beta_.window)});
  EXPECT_TRUE(eventually([&] { return directly_above(w, beta_.window); }));
}

TEST_F(X11WindowsTest, AWindowAboveTheNormalLevelStaysOnTop) {
  const WindowId box = tab(Rect::make(500, 200, 300, 200), "Screen region to share:play");
  appkit().ns_window_set_level(box, window_level::kPopUpMenu);
  appkit().ns_window_make_key_and_order_front(box);
  EXPECT_TRUE(eventually([&] { return on_top(box); }));
  for (auto term : {alpha_, beta_, alpha_}) {
    xdotool({"windowactivate", "--sync", std::to_string(term.window)});
    EXPECT_TRUE(eventually([&] { return on_top(box); }));
  }
  screenshot("share-box-level-on-top");
}

TEST_F(X11WindowsTest, AWindowDragMovesTheWindowWithThePointerUntilTheRelease) {
  const WindowId w = tab(Rect::make(400, 500, 155, 40));
  xdotool({"mousemove", "--sync", "420", "510"});
  xdotool({"mousedown", "1"});
  auto down = next_event(event_type::kLeftMouseDown);
  ASSERT_TRUE(down);
  xdotool({"mousemove", "--sync", "450", "530"});  // before the drag is handed over
  ASSERT_TRUE(appkit().ns_window_perform_window_drag_with_event(w, *down));
  auto frame = [&] { return appkit().ns_window_frame(w)->origin; };
  EXPECT_EQ(frame(), (Point{430, kScreenHeight - 520 - 40})) << "caught up with the pointer";
  xdotool({"mousemove", "--sync", "520", "610"});
  EXPECT_TRUE(eventually([&] { return frame() == Point{500, kScreenHeight - 600 - 40}; }));
  xdotool({"mouseup", "1"});
  EXPECT_FALSE(next_event(event_type::kLeftMouseUp, 300ms)) << "the release reaches no window";
  xdotool({"mousemove", "--sync", "540", "630"});
  EXPECT_EQ(frame(), (Point{500, kScreenHeight - 600 - 40})) << "the drag ended";
  EXPECT_EQ(x_->xwininfo_area(w), (std::vector<int>{500, 600, 155, 40}));
  // With the button up there is nothing to drag.
  EXPECT_FALSE(appkit().ns_window_perform_window_drag_with_event(w, *down));
}

}  // namespace
}  // namespace platform::x11
