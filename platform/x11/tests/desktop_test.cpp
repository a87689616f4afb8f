// The X11 backend on a real X desktop: Xvfb, openbox and xterms, one server for the program.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "platform/x11/accessibility.h"
#include "platform/x11/x11_platform.h"
#include "x11_session.h"

namespace platform::x11 {
namespace {

using trellune_testing::X11Session;
using trellune_testing::XtermOptions;
using namespace std::chrono_literals;

constexpr uint32_t kOnScreen =
    window_list_option::kOnScreenOnly | window_list_option::kExcludeDesktopElements;

// The requests `body` sends on `c`: every request moves the sequence number on by one.
template <class F>
uint32_t requests_sent(xcb_connection_t* c, F&& body) {
  const uint32_t before = xcb_no_operation(c).sequence;
  body();
  return xcb_no_operation(c).sequence - before - 1;
}

// A client of the test's own, for windows made to order.
struct Client {
  explicit Client(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  }
  ~Client() { xcb_disconnect(c); }
  xcb_atom_t atom(std::string_view name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.data()), nullptr);
    xcb_atom_t a = r->atom;
    free(r);
    return a;
  }
  xcb_window_t window(Rect r, bool override_redirect) {
    xcb_window_t w = xcb_generate_id(c);
    uint32_t values[] = {override_redirect ? 1u : 0u};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(r.x()), int16_t(r.y()),
                      uint16_t(r.width()), uint16_t(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    return w;
  }
  void set(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::string_view bytes) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, bytes.size(), bytes.data());
    xcb_flush(c);
  }
  xcb_connection_t* c;
  xcb_screen_t* screen;
};

class X11DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = X11Session::start({.width = 1280, .height = 800}).release();
    auto terms = x_->xterms({{.title = "alpha", .geometry = "80x24+40+60"},
                             {.title = "Zürich ✓ 日本", .geometry = "60x20+420+240"}});
    alpha_ = terms[0];
    utf8_ = terms[1];
    auto connected = X11Platform::connect(x_->display());
    ASSERT_TRUE(connected) << connected.error_message();
    platform_ = new std::shared_ptr<X11Platform>(std::move(*connected));
  }
  static void TearDownTestSuite() {
    delete platform_;
    delete x_;
  }

  X11Platform& platform() { return **platform_; }
  WindowTable& table() { return platform().session().windows; }
  std::vector<Dictionary> on_screen() {
    return *platform().window_server().cg_window_list_copy_window_info(kOnScreen, 0);
  }
  // Waits for the window table to show what `accept` asks for.
  void expect_soon(const std::function<bool(const TableSnapshot&)>& accept, const char* what) {
    auto snapshot = table().wait_until(accept, 5.0);
    EXPECT_TRUE(accept(*snapshot)) << what;
  }
  static std::vector<WindowId> ids(const std::vector<Dictionary>& list) {
    std::vector<WindowId> out;
    for (const auto& d : list)
      out.push_back(static_cast<WindowId>(get_i64(d, window_key::kNumber).value_or(0)));
    return out;
  }
  static bool in_front_of(const TableSnapshot& s, WindowId a, WindowId b) {
    auto ia = s.index.find(a), ib = s.index.find(b);
    return ia != s.index.end() && ib != s.index.end() && ia->second < ib->second;
  }
  void activate(WindowId w) { x_->run({"xdotool", "windowactivate", "--sync", std::to_string(w)}); }

  static X11Session* x_;
  static X11Session::Program alpha_, utf8_;
  static std::shared_ptr<X11Platform>* platform_;
};

X11Session* X11DesktopTest::x_ = nullptr;
X11Session::Program X11DesktopTest::alpha_, X11DesktopTest::utf8_;
std::shared_ptr<X11Platform>* X11DesktopTest::platform_ = nullptr;

TEST_F(X11DesktopTest, ListsXtermsWithPidTitleOwnerAndClientArea) {
  auto list = on_screen();
  for (const auto& [program, title] : {std::pair{alpha_, "alpha"}, {utf8_, "Zürich ✓ 日本"}}) {
    auto d =
        platform().window_server().cg_window_list_create_description_from_array({program.window});
    ASSERT_EQ(d->size(), 1u) << title;
    const Dictionary& w = d->front();
    EXPECT_EQ(get_i64(w, window_key::kOwnerPID), program.pid);
    EXPECT_EQ(get_string(w, window_key::kName), title);
    EXPECT_EQ(get_string(w, window_key::kOwnerName), "XTerm");
    EXPECT_EQ(get_i64(w, window_key::kLayer), 0);
    EXPECT_EQ(get_bool(w, window_key::kIsOnscreen), true);
    auto area = x_->xwininfo_area(program.window);
    EXPECT_EQ(rect_from_dictionary(*find(w, window_key::kBounds)),
              Rect::make(area[0], area[1], area[2], area[3]))
        << title;
    EXPECT_NE(std::find(ids(list).begin(), ids(list).end(), program.window), ids(list).end());
  }
  // The window manager's own check window is no window to list.
  auto snapshot = table().snapshot();
  ASSERT_NE(snapshot->desktop.window_manager, XCB_NONE);
  EXPECT_EQ(snapshot->find(snapshot->desktop.window_manager), nullptr);
  // The title the private property gives is the same text.
  auto& ws = platform().window_server();
  EXPECT_EQ(*ws.cgs_copy_window_property(ws.cgs_main_connection_id(), utf8_.window,
                                         window_key::kCGSWindowTitle),
            Value("Zürich ✓ 日本"));
}

TEST_F(X11DesktopTest, RaisingAWindowChangesTheOrder) {
  activate(alpha_.window);
  expect_soon([&](const auto& s) { return in_front_of(s, alpha_.window, utf8_.window); },
              "alpha in front");
  activate(utf8_.window);
  expect_soon([&](const auto& s) { return in_front_of(s, utf8_.window, alpha_.window); },
              "the other in front");
  auto list = ids(on_screen());
  auto a = std::find(list.begin(), list.end(), alpha_.window);
  auto u = std::find(list.begin(), list.end(), utf8_.window);
  EXPECT_LT(u, a);
}

TEST_F(X11DesktopTest, AWarmTableAnswersWithoutARequest) {
  auto& ws = platform().window_server();
  const ConnectionId cid = ws.cgs_main_connection_id();
  uint32_t sent = requests_sent(platform().session().connection->get(), [&] {
    EXPECT_GE(on_screen().size(), 2u);
    EXPECT_TRUE(ws.cg_window_list_create(window_list_option::kAll, 0));
    EXPECT_TRUE(ws.cgs_get_window_bounds(cid, alpha_.window));
    EXPECT_TRUE(ws.cgs_copy_spaces_for_windows(cid, space_mask::kAllSpaces, {alpha_.window}));
    EXPECT_TRUE(ws.sls_window_query_windows(cid, {alpha_.window}, 0));
  });
  EXPECT_EQ(sent, 0u);
}

TEST_F(X11DesktopTest, OwnersAreXClientsWithTheirPids) {
  auto& ws = platform().window_server();
  const ConnectionId cid = ws.cgs_main_connection_id();
  auto owner = ws.cgs_get_window_owner(cid, alpha_.window);
  ASSERT_TRUE(owner);
  EXPECT_NE(*owner, cid);
  EXPECT_NE(*owner, *ws.cgs_get_window_owner(cid, utf8_.window));
  EXPECT_EQ(*ws.cgs_connection_get_pid(*owner), alpha_.pid);
  // This process has no listed window: X-Resource knows it.
  EXPECT_EQ(*ws.cgs_connection_get_pid(cid), ::getpid());
  for (ConnectionId bogus : {0, -1, 0x7FFFFFFF})
    EXPECT_EQ(ws.cgs_connection_get_pid(bogus).code(), CgError::IllegalArgument) << bogus;
  EXPECT_EQ(ws.cgs_get_window_owner(cid, 0x12345).code(), CgError::IllegalArgument);
}

TEST_F(X11DesktopTest, AMinimisedWindowIsOffScreen) {
  x_->run({"xdotool", "windowminimize", "--sync", std::to_string(alpha_.window)});
  expect_soon([&](const auto& s) { return !s.find(alpha_.window)->on_screen; }, "minimised");
  const AxElement app = platform().accessibility().ax_ui_element_create_application(alpha_.pid);
  EXPECT_EQ(*platform().accessibility().ax_ui_element_copy_attribute_value(
                AxElement{alpha_.pid, window_node(alpha_.window)}, ax::kMinimized),
            Value(true));
  EXPECT_EQ(*platform().accessibility().ax_ui_element_copy_attribute_value(app, "AXHidden"),
            Value(true));
  activate(alpha_.window);
  expect_soon([&](const auto& s) { return s.find(alpha_.window)->on_screen; }, "shown again");
}

TEST_F(X11DesktopTest, DesktopsAreSpaces) {
  auto& ws = platform().window_server();
  const ConnectionId cid = ws.cgs_main_connection_id();
  const std::string uuid = *ws.cg_display_create_uuid_from_display_id(ws.cg_main_display_id());
  EXPECT_EQ(ws.cgs_managed_display_get_current_space(cid, uuid), 1u);

  x_->run({"xdotool", "set_desktop_for_window", std::to_string(utf8_.window), "1"});
  expect_soon([&](const auto& s) { return !s.find(utf8_.window)->on_screen; }, "moved away");
  EXPECT_EQ(ws.cgs_copy_spaces_for_windows(cid, space_mask::kAllSpaces, {utf8_.window}),
            std::vector<SpaceId>{2});
  EXPECT_EQ(ws.cgs_copy_spaces_for_windows(cid, space_mask::kIncludesCurrent, {utf8_.window}),
            std::vector<SpaceId>{});
  auto list = ids(on_screen());
  EXPECT_EQ(std::find(list.begin(), list.end(), utf8_.window), list.end());

  x_->run({"xdotool", "set_desktop", "1"});
  expect_soon([&](const auto& s) { return s.find(utf8_.window)->on_screen; }, "switched");
  EXPECT_FALSE(table().snapshot()->find(alpha_.window)->on_screen);
  EXPECT_EQ(ws.cgs_managed_display_get_current_space(cid, uuid), 2u);
  EXPECT_EQ(ws.cgs_copy_spaces_for_windows(cid, space_mask::kVisible | space_mask::kAllSpaces,
                                           {alpha_.window, utf8_.window}),
            std::vector<SpaceId>{2});

  // A sticky window is on every desktop, however many a client claims there are.
  Client client(x_->display());
  const xcb_atom_t count = client.atom("_NET_NUMBER_OF_DESKTOPS");
  const uint32_t huge = 0xFFFFFFFF, four = 4;
  x_->run({"xdotool", "set_desktop_for_window", std::to_string(alpha_.window), "-1"});
  xcb_change_property(client.c, XCB_PROP_MODE_REPLACE, client.screen->root, count,
                      XCB_ATOM_CARDINAL, 32, 1, &huge);
  xcb_flush(client.c);
  // The window manager makes the window sticky in its own time: wait for both changes.
  expect_soon(
      [&](const auto& s) {
        return s.desktop.desktops > 4 && s.find(alpha_.window)->record.sticky();
      },
      "a huge desktop count and a sticky window");
  EXPECT_EQ(ws.cgs_copy_spaces_for_windows(cid, space_mask::kAllSpaces, {alpha_.window})->size(),
            1024u);
  xcb_change_property(client.c, XCB_PROP_MODE_REPLACE, client.screen->root, count,
                      XCB_ATOM_CARDINAL, 32, 1, &four);
  xcb_flush(client.c);
  expect_soon([&](const auto& s) { return s.desktop.desktops == 4; }, "four desktops again");
  EXPECT_EQ(ws.cgs_copy_spaces_for_windows(cid, space_mask::kAllSpaces, {alpha_.window}),
            (std::vector<SpaceId>{1, 2, 3, 4}));

  // Back where it was, through the window-server call that moves a window.
  ws.cgs_add_windows_to_spaces(cid, {utf8_.window, alpha_.window}, {1});
  x_->run({"xdotool", "set_desktop", "0"});
  expect_soon(
      [&](const auto& s) {
        return s.find(utf8_.window)->on_screen && s.find(alpha_.window)->on_screen;
      },
      "both on the first desktop");
}

TEST_F(X11DesktopTest, AClosedWindowLeavesTheList) {
  auto term = x_->xterm({.title = "short-lived", .geometry = "20x5+700+500"});
  expect_soon([&](const auto& s) { return s.find(term.window) != nullptr; }, "listed");
  x_->end(term.pid);
  expect_soon([&](const auto& s) { return s.find(term.window) == nullptr; }, "gone");
  EXPECT_TRUE(platform()
                  .window_server()
                  .cg_window_list_create_description_from_array({term.window})
                  ->empty());
}

TEST_F(X11DesktopTest, OverrideRedirectWindowsAreListedWhileMapped) {
  Client client(x_->display());
  xcb_window_t popup = client.window(Rect::make(200, 150, 120, 40), true);
  client.set(popup, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "popup");
  xcb_map_window(client.c, popup);
  xcb_flush(client.c);
  expect_soon([&](const auto& s) { return s.find(popup) && s.find(popup)->on_screen; }, "mapped");
  auto list = on_screen();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(ids(list).front(), popup);  // above every client window
  EXPECT_EQ(get_i64(list.front(), window_key::kLayer), window_level::kPopUpMenu);
  EXPECT_EQ(get_string(list.front(), window_key::kName), "popup");
  EXPECT_EQ(rect_from_dictionary(*find(list.front(), window_key::kBounds)),
            Rect::make(200, 150, 120, 40));
  xcb_unmap_window(client.c, popup);
  xcb_flush(client.c);
  expect_soon([&](const auto& s) { return !s.find(popup) || !s.find(popup)->on_screen; },
              "unmapped");
}

TEST_F(X11DesktopTest, NamesAsProgramsStoreThemAndAsTheyChange) {
  Client client(x_->display());
  xcb_window_t w = client.window(Rect::make(600, 100, 200, 100), false);
  client.set(w, client.atom("_NET_WM_NAME"), client.atom("UTF8_STRING"), "caf\xc3\xa9 \xff!");
  client.set(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "caf\xe9 old");
  client.set(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, std::string_view("made\0Made\0", 10));
  xcb_map_window(client.c, w);
  xcb_flush(client.c);
  // The id may be that of an earlier test's window whose end the table has not seen yet.
  expect_soon([&](const auto& s) { return s.find(w) && s.find(w)->record.app_class == "Made"; },
              "managed");
  auto name = [&] {
    auto d = platform().window_server().cg_window_list_create_description_from_array({w});
    return d->empty() ? std::optional<std::string>() : get_string(d->front(), window_key::kName);
  };
  EXPECT_EQ(name(), "café \uFFFD!");
  EXPECT_EQ(
      get_string(
          platform().window_server().cg_window_list_create_description_from_array({w})->front(),
          window_key::kOwnerName),
      "Made");
  // Without _NET_WM_NAME, the legacy name in Latin-1.
  xcb_delete_property(client.c, w, client.atom("_NET_WM_NAME"));
  xcb_flush(client.c);
  expect_soon([&](const auto& s) { return s.find(w) && s.find(w)->record.name() == "café old"; },
              "fell back to WM_NAME");
  xcb_destroy_window(client.c, w);
  xcb_flush(client.c);
  expect_soon([&](const auto& s) { return s.find(w) == nullptr; }, "destroyed");
}

TEST_F(X11DesktopTest, TwoMonitorsAreTwoDisplays) {
  x_->set_monitors({{"LEFT", 0, 0, 640, 800}, {"RIGHT", 640, 0, 640, 800}});
  // A platform connected now reads them at once (a running one within a second).
  auto fresh = X11Platform::connect(x_->display());
  ASSERT_TRUE(fresh);
  auto& ws = (*fresh)->window_server();
  auto displays = *ws.cg_get_online_display_list(16);
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0], ws.cg_main_display_id());
  EXPECT_EQ(ws.cg_display_bounds(displays[0]), Rect::make(0, 0, 640, 800));
  EXPECT_EQ(ws.cg_display_bounds(displays[1]), Rect::make(640, 0, 640, 800));
  EXPECT_EQ(*ws.cg_get_displays_with_point(Point{700, 10}, 4), std::vector<DisplayId>{displays[1]});
  EXPECT_EQ(*ws.cg_get_displays_with_point(Point{640, 10}, 4), std::vector<DisplayId>{displays[1]});
  EXPECT_EQ(ws.cg_display_bounds(12345), Rect{});
  // The same monitor has the same id and UUID in every process.
  EXPECT_EQ(displays, *platform().window_server().cg_get_online_display_list(16));
  EXPECT_NE(*ws.cg_display_create_uuid_from_display_id(displays[0]),
            *ws.cg_display_create_uuid_from_display_id(displays[1]));

  auto screens = (*fresh)->appkit().ns_screen_screens();
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(get_i64(screens[1].device_description, "NSScreenNumber"), displays[1]);
  EXPECT_EQ(screens[1].frame, Rect::make(640, 0, 640, 800));  // bottom-left, against LEFT
  EXPECT_EQ(screens[0].visible_frame, Rect::make(0, 0, 640, 800));
  EXPECT_EQ(screens[0].backing_scale_factor, 1.0);
}

TEST_F(X11DesktopTest, ApplicationsAreTheClientWindowsProcesses) {
  auto& workspace = platform().workspace();
  auto apps = workspace.ns_workspace_running_applications();
  auto alpha = std::find_if(apps.begin(), apps.end(),
                            [&](const RunningApplication& a) { return a.pid == alpha_.pid; });
  ASSERT_NE(alpha, apps.end());
  EXPECT_EQ(alpha->localized_name, "XTerm");
  EXPECT_EQ(alpha->bundle_identifier, "xterm");
  EXPECT_EQ(alpha->activation_policy, activation_policy::kRegular);
  EXPECT_EQ(workspace.get_process_for_pid(1).code(), kProcNotFound);

  auto psn = workspace.get_process_for_pid(alpha_.pid);
  ASSERT_TRUE(psn);
  EXPECT_EQ(workspace.set_front_process_with_options(*psn, kSetFrontProcessFrontWindowOnly),
            kNoErr);
  expect_soon([&](const auto& s) { return s.desktop.active == alpha_.window; }, "activated");
  EXPECT_EQ(workspace.ns_workspace_frontmost_application()->pid, alpha_.pid);
  expect_soon([&](const auto& s) { return in_front_of(s, alpha_.window, utf8_.window); }, "raised");
}

TEST_F(X11DesktopTest, AccessibilityReadsWindowLevelAttributes) {
  auto& ax = platform().accessibility();
  activate(alpha_.window);
  expect_soon([&](const auto& s) { return s.desktop.active == alpha_.window; }, "active");
  const AxElement app = ax.ax_ui_element_create_application(alpha_.pid);
  auto windows = ax.ax_ui_element_copy_attribute_value(app, ax::kWindows);
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->as_array()->size(), 1u);
  const AxElement window = *windows->as_array()->front().as_element();
  EXPECT_EQ(*ax.ax_ui_element_get_window(window), alpha_.window);
  EXPECT_EQ(*ax.ax_ui_element_copy_attribute_value(app, ax::kFocusedWindow), Value(window));
  EXPECT_EQ(*ax.ax_ui_element_copy_attribute_value(app, ax::kFrontmost), Value(true));
  EXPECT_EQ(*ax.ax_ui_element_copy_attribute_value(window, ax::kTitle), Value("alpha"));
  EXPECT_EQ(*ax.ax_ui_element_copy_attribute_value(window, ax::kSubrole),
            Value(ax::kStandardWindowSubrole));
  EXPECT_EQ(*ax.ax_ui_element_copy_attribute_value(window, ax::kMain), Value(true));
  EXPECT_EQ(*ax.ax_ui_element_copy_attribute_value(window, ax::kMinimized), Value(false));
  auto bounds = *platform().window_server().cgs_get_window_bounds(1, alpha_.window);
  EXPECT_EQ(*ax.ax_ui_element_copy_attribute_value(window, ax::kPosition), Value(bounds.origin));
  EXPECT_EQ(*ax.ax_ui_element_copy_attribute_value(window, ax::kSize), Value(bounds.size));

  // Another process's window through this application, a process that is gone, an attribute
  // that does not exist.
  EXPECT_EQ(ax.ax_ui_element_copy_attribute_value(AxElement{alpha_.pid, window_node(utf8_.window)},
                                                  ax::kTitle)
                .code(),
            AxError::InvalidUIElement);
  EXPECT_EQ(ax.ax_ui_element_copy_attribute_value(AxElement{0x7FFFFFF0, 0}, ax::kWindows).code(),
            AxError::CannotComplete);
  EXPECT_EQ(ax.ax_ui_element_copy_attribute_value(window, "AXNothing").code(),
            AxError::AttributeUnsupported);
}

TEST_F(X11DesktopTest, OpenUrlHandsTheUrlToTheOpenerAsOneArgument) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("opener-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path record = dir / "argv";
  {
    std::ofstream script(dir / "xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << record << ".tmp\n"
           << "mv " << record << ".tmp " << record << "\n";
  }
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  const std::string path = std::getenv("PATH");
  setenv("PATH", (dir.string() + ":" + path).c_str(), 1);

  auto& workspace = platform().workspace();
  const std::string url = "https://example.com/a b;$(touch pwned)'\"";
  EXPECT_TRUE(workspace.ns_workspace_open_url(url));
  for (int i = 0; i < 500 && !fs::exists(record); ++i)
    std::this_thread::sleep_for(10ms);
  std::ifstream recorded(record);
  std::string text((std::istreambuf_iterator<char>(recorded)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, url + "\n");
  // What the opener could take for an option or for two arguments never reaches it.
  for (const char* refused : {"--help", "-x:y", "no-scheme", "a:b\nc:d", ""})
    EXPECT_FALSE(workspace.ns_workspace_open_url(refused)) << refused;

  setenv("PATH", path.c_str(), 1);
  fs::remove_all(dir);
}

TEST_F(X11DesktopTest, EventThreadHandsEventsToSubscribers) {
  Session& session = platform().session();
  Connection& c = *session.connection;
  std::mutex mutex;
  std::condition_variable seen_cv;
  int seen = 0;
  bool on_thread = false;
  auto subscription = session.events.subscribe(
      EventFilter::window_of(c.own_window()), [&](const xcb_generic_event_t& e) {
        if ((e.response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return;
        std::lock_guard lock(mutex);
        ++seen;
        on_thread = session.events.on_thread();
        seen_cv.notify_all();
      });
  auto touch = [&] {
    xcb_change_property(c.get(), XCB_PROP_MODE_REPLACE, c.own_window(), XCB_ATOM_WM_ICON_NAME,
                        XCB_ATOM_STRING, 8, 1, "x");
    c.flush();
  };
  touch();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(seen_cv.wait_for(lock, 5s, [&] { return seen == 1; }));
    EXPECT_TRUE(on_thread);
  }
  // Work posted to the thread runs after the events already there: the end of a subscription
  // holds once it has run.
  subscription.reset();
  touch();
  std::promise<bool> ran;
  session.events.post([&] { ran.set_value(session.events.on_thread()); });
  EXPECT_TRUE(ran.get_future().get());
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, 1);
}

// ---- selection and a display that goes ----

TEST(X11SelectionTest, AnUnreachableDisplayFailsTheSelectionNamingIt) {
  setenv("TRELLUNE_DESKTOP", "x11::4711", 1);
  auto selected = select_from_environment();
  unsetenv("TRELLUNE_DESKTOP");
  ASSERT_FALSE(selected);
  EXPECT_EQ(selected.error_message(),
            "TRELLUNE_DESKTOP=x11::4711: cannot open X display :4711: the connection failed");
}

TEST(X11SelectionTest, ADisplayThatGoesAwayEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto x = X11Session::start({.width = 320, .height = 200, .window_manager = false});
        setenv("TRELLUNE_DESKTOP", ("x11:" + x->display()).c_str(), 1);
        auto platform = select_from_environment();
        if (!platform) std::_Exit(1);
        x->end_server();
        std::this_thread::sleep_for(10s);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(101), "X display :[0-9]+ is gone");
}

}  // namespace
}  // namespace platform::x11
