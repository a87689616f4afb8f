// The overlay end to end: a desktop-sim server shared by this test (the parent, through the
// launcher) and the real overlay process; the person's input comes from the desktop-sim
// command as hardware input. Screenshots of each tab kind land in the build folder.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/platform.h"
#include "sharing-tabs/tab_process.h"

namespace sharing_tabs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t front_window = 1020;  // (300, 60, 1000, 700): room below, not above
constexpr uint32_t back_window = 1010;   // (120, 90, 700, 500): room above

// Runs the desktop-sim command against the test's server and waits for it.
void desktop_sim(const std::vector<std::string>& args) {
  auto child = ChildProcess::spawn(DESKTOP_SIM_BIN, args);
  ASSERT_TRUE(child.ok()) << child.error_message();
  auto status = child->wait();
  ASSERT_TRUE(status.ok() && status->code() == 0) << args.front();
}

template <class F>
bool wait_for(F condition, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

struct TabFrame {
  double x = 0, y = 0, width = 0, height = 0;
  uint32_t wid = 0;
  int64_t pid = 0;
};

std::optional<TabFrame> tab_frame() {
  auto list = platform::window_server().cg_window_list_copy_window_info(
      platform::window_list_option::kOnScreenOnly, 0);
  if (!list) return std::nullopt;
  for (const auto& d : *list) {
    auto name = platform::get_string(d, platform::window_key::kName);
    if (!name || *name != "Trellune Tab") continue;
    auto bounds = platform::find(d, platform::window_key::kBounds);
    auto rect = bounds ? platform::rect_from_dictionary(*bounds) : std::nullopt;
    if (!rect) return std::nullopt;
    return TabFrame{rect->x(),
                    rect->y(),
                    rect->width(),
                    rect->height(),
                    static_cast<uint32_t>(*platform::get_i64(d, platform::window_key::kNumber)),
                    platform::get_i64(d, platform::window_key::kOwnerPID).value_or(0)};
  }
  return std::nullopt;
}

std::vector<uint32_t> stacking() {
  return platform::window_server()
      .cg_window_list_create(platform::window_list_option::kOnScreenOnly, 0)
      .value_or(std::vector<uint32_t>{});
}

// The desktop as a picture, and the tab's part of it (written to the build folder).
struct Picture {
  std::shared_ptr<cairo_surface_t> surface;
  uint32_t at(int x, int y) const {
    auto* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
  }
};

Picture screenshot(const std::string& name, const TabFrame& tab) {
  const fs::path dir = TAB_SCREENSHOT_DIR;
  fs::create_directories(dir);
  const fs::path whole = dir / ("desktop-" + name + ".png");
  desktop_sim({"screenshot", whole.string()});
  Picture p{std::shared_ptr<cairo_surface_t>(cairo_image_surface_create_from_png(whole.c_str()),
                                             cairo_surface_destroy)};
  // The tab with a margin of the desktop around it.
  const int margin = 10;
  cairo_surface_t* crop =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(tab.width) + 2 * margin,
                                 static_cast<int>(tab.height) + 2 * margin);
  cairo_t* cr = cairo_create(crop);
  cairo_set_source_surface(cr, p.surface.get(), -(tab.x - margin), -(tab.y - margin));
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(crop, (dir / ("tab-" + name + ".png")).c_str());
  cairo_surface_destroy(crop);
  return p;
}

// The tab's colour, drawn at full strength or at 0.8 over the desktop.
bool near(uint32_t c, uint32_t expected) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((c >> shift) & 0xFF);
    const int b = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - b) > 60) return false;
  }
  return true;
}

Picture load_picture(const fs::path& path) {
  return Picture{std::shared_ptr<cairo_surface_t>(cairo_image_surface_create_from_png(path.c_str()),
                                                  cairo_surface_destroy)};
}

fs::path reference_of(const std::string& name) {
  return fs::path(TAB_REFERENCE_DIR) / ("tab-" + name + ".png");
}

// The pixels of the tab's screenshot that differ from the reference by more than a little (font
// rasterisers and filters vary); nullopt when the sizes differ.
std::optional<int> pixels_off_reference(const std::string& name) {
  const Picture a = load_picture(fs::path(TAB_SCREENSHOT_DIR) / ("tab-" + name + ".png"));
  const Picture b = load_picture(reference_of(name));
  const int w = cairo_image_surface_get_width(a.surface.get());
  const int h = cairo_image_surface_get_height(a.surface.get());
  if (w != cairo_image_surface_get_width(b.surface.get()) ||
      h != cairo_image_surface_get_height(b.surface.get()))
    return std::nullopt;
  int differing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t ca = a.at(x, y), cb = b.at(x, y);
      for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((ca >> shift) & 0xFF) -
                     static_cast<int>((cb >> shift) & 0xFF)) > 48) {
          ++differing;
          break;
        }
      }
    }
  return differing;
}

// At most 3% of the pixels may differ.
bool like_reference(const std::string& name) {
  const Picture reference = load_picture(reference_of(name));
  const int pixels = cairo_image_surface_get_width(reference.surface.get()) *
                     cairo_image_surface_get_height(reference.surface.get());
  const std::optional<int> off = pixels_off_reference(name);
  return off && *off <= pixels * 3 / 100;
}

// Compares the tab's part of a screenshot with the reference kept in the repository.
// TRELLUNE_UPDATE_REFERENCES=1 writes the references instead.
void expect_like_reference(const std::string& name) {
  const fs::path shot = fs::path(TAB_SCREENSHOT_DIR) / ("tab-" + name + ".png");
  const fs::path reference = reference_of(name);
  if (std::getenv("TRELLUNE_UPDATE_REFERENCES")) {
    fs::copy_file(shot, reference, fs::copy_options::overwrite_existing);
    return;
  }
  const Picture a = load_picture(shot), b = load_picture(reference);
  ASSERT_EQ(cairo_surface_status(b.surface.get()), CAIRO_STATUS_SUCCESS) << reference;
  const int w = cairo_image_surface_get_width(a.surface.get());
  const int h = cairo_image_surface_get_height(a.surface.get());
  ASSERT_EQ(w, cairo_image_surface_get_width(b.surface.get())) << name;
  ASSERT_EQ(h, cairo_image_surface_get_height(b.surface.get())) << name;
  EXPECT_LE(*pixels_off_reference(name), w * h * 3 / 100) << name << " differs from " << reference;
}

// Waits until the tab, as it stands now, is drawn like its reference (a move or a resize of
// the window can show before the drawing at its new size), then compares them.
void settle_like_reference(const std::string& name) {
  wait_for([&] {
    const std::optional<TabFrame> now = tab_frame();
    if (!now) return false;
    screenshot(name, *now);
    return std::getenv("TRELLUNE_UPDATE_REFERENCES") != nullptr || like_reference(name);
  });
  expect_like_reference(name);
}

std::string window_json(uint32_t wid, double x, double y, double w, double h,
                        const std::string& title = "w", int64_t pid = 1) {
  return "{\"wid\":" + std::to_string(wid) + ",\"title\":\"" + title +
         "\",\"owner\":\"app\",\"level\":0,\"pid\":" + std::to_string(pid) +
         ",\"visible\":true,\"bounds_x\":" + std::to_string(x) +
         ",\"bounds_y\":" + std::to_string(y) + ",\"bounds_w\":" + std::to_string(w) +
         ",\"bounds_h\":" + std::to_string(h) + "}";
}

// The tab window as the host lists it among the windows.
std::string tab_json(const TabFrame& tab) {
  return window_json(tab.wid, tab.x, tab.y, tab.width, tab.height, "Trellune Tab", tab.pid);
}

class TabWindowEndToEnd : public ::testing::Test {
 protected:
  // One desktop for the whole suite: this process's platform stays connected to the server it
  // first used.
  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("tab-e2e-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    socket = (dir / "desk.sock").string();
    auto started = ChildProcess::spawn(
        DESKTOP_SIM_BIN,
        {"serve", "--scene", TRELLUNE_SCENES_DIR "/plain-desk.json", "--socket", socket});
    ASSERT_TRUE(started.ok()) << started.error_message();
    server.emplace(std::move(*started));
    ASSERT_TRUE(wait_for([&] { return fs::exists(socket); }));
    // This process, the overlay it starts and the desktop-sim commands share the desktop.
    ::setenv("TRELLUNE_DESKTOP", socket.c_str(), 1);
  }
  static void TearDownTestSuite() {
    server.reset();
    fs::remove_all(dir);
  }
  void TearDown() override { overlay.reset(); }

  void start_overlay() {
    TabProcessBuilder builder;
    builder.program = SHARING_TAB_BIN;
    auto started = builder.build();
    ASSERT_TRUE(started.ok()) << started.error_message();
    overlay.emplace(std::move(*started));
  }

  void send(TabCommand command) {
    ASSERT_TRUE(overlay->request_sender.send({std::move(command)}).ok());
  }

  std::string next_user_input() {
    RecvOptions options;
    options.deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      auto response = overlay->response_receiver.recv(options);
      if (!response) return response.error_message();
      if (auto* input = std::get_if<FromTabViewForTabOwner>(&response->value))
        return debug_string(*input);
    }
  }

  void move(double x, double y) { desktop_sim({"move", std::to_string(x), std::to_string(y)}); }

  static inline fs::path dir;
  static inline std::string socket;
  static inline std::optional<ChildProcess> server;
  std::optional<TabProcess> overlay;
};

TEST_F(TabWindowEndToEnd, TheTabFollowsSharesAndTurnsIntoAnUnshareTab) {
  ASSERT_NO_FATAL_FAILURE(start_overlay());

  send({TabCommand::Show{true, true, true}});
  send({TabCommand::UserColor{"#9D28B2", 0}});
  send(
      {TabCommand::SetShareableWindowsJson{"[" + window_json(back_window, 120, 90, 700, 500) + "," +
                                           window_json(front_window, 300, 60, 1000, 700) + "]"}});
  RemoteWindowInfo remote;
  remote.local_wid = front_window;
  remote.remote_wid = 9;
  remote.jid = "jid";
  remote.color = "#FF960C";
  remote.color_id = 1;
  remote.user_name = "Ann Example";
  remote.browser_url = "https://example.com/page";
  send({TabCommand::SetRemoteWindows{{remote}}});
  send({TabCommand::SetRemoteWindowsInDrawMode{{front_window}}});

  // Over the back window's uncovered part: a local tab 25 in and just above it, 180 wide
  // (follow mode), directly above the window in the stacking order.
  move(200, 300);
  std::optional<TabFrame> tab;
  ASSERT_TRUE(wait_for([&] {
    tab = tab_frame();
    return tab && tab->x == 145 && tab->y == 50 && tab->width == 180 && tab->height == 40;
  })) << (tab ? std::to_string(tab->x) + "," + std::to_string(tab->y) + " " +
                    std::to_string(tab->width)
              : "no tab");
  auto order = stacking();
  auto at = std::find(order.begin(), order.end(), tab->wid);
  ASSERT_NE(at, order.end());
  ASSERT_NE(at + 1, order.end());
  EXPECT_EQ(*(at + 1), back_window);
  // The default yellow, bottom-left in the tab, once drawn.
  ASSERT_TRUE(
      wait_for([&] { return near(screenshot("first-drawn", *tab).at(147, 88), 0xFFD445); }));

  // As the host does, the window data lists the tab window too, which keeps the controller's
  // idea of where the tab is current (the pointer on the tab keeps the target).
  send({TabCommand::SetShareableWindowsJson{"[" + window_json(back_window, 120, 90, 700, 500) +
                                            "," + window_json(front_window, 300, 60, 1000, 700) +
                                            "," + tab_json(*tab) + "]"}});

  // The pointer comes onto the tab (which turns fully opaque), and a click on Share (the
  // first control) is reported for the window.
  move(175, 70);
  ASSERT_TRUE(wait_for([&] { return screenshot("local-unshared", *tab).at(147, 88) == 0xFFD445; }));
  settle_like_reference("local-unshared");
  desktop_sim({"click", "175", "70"});
  EXPECT_EQ(next_user_input(), "ShareWindow(1010)");
  send({TabCommand::SetSharedWindows{{back_window}}});
  ASSERT_TRUE(wait_for([&] {
    Picture p = screenshot("local-shared-spotlight", *tab);
    return near(p.at(147, 88), 0x9D28B2);  // the user's colour
  }));
  settle_like_reference("local-shared-spotlight");

  // The window moves: the tab follows on the next pointer movement.
  desktop_sim({"set-window", std::to_string(back_window), "x=100", "y=150"});
  send({TabCommand::SetShareableWindowsJson{"[" + window_json(back_window, 100, 150, 700, 500) +
                                            "," + window_json(front_window, 300, 60, 1000, 700) +
                                            "," + tab_json(*tab) + "]"}});
  move(150, 400);
  ASSERT_TRUE(wait_for([&] {
    tab = tab_frame();
    return tab && tab->x == 125 && tab->y == 110;
  }));

  // At rest for 5 s the tab hides; the next movement brings it back.
  ASSERT_TRUE(wait_for([&] { return near(screenshot("moved", *tab).at(127, 148), 0x9D28B2); }));
  ASSERT_TRUE(
      wait_for([&] { return !near(screenshot("resting", *tab).at(127, 148), 0x9D28B2); }, 12s));
  move(151, 401);
  ASSERT_TRUE(wait_for([&] { return near(screenshot("back", *tab).at(127, 148), 0x9D28B2); }));

  // The remote window: the participant's colour, drawing on, an Open URL control, below the
  // window since there is no room above.
  move(1000, 500);
  ASSERT_TRUE(wait_for([&] {
    tab = tab_frame();
    return tab && tab->x == 325 && tab->y == 760;
  }));
  ASSERT_TRUE(wait_for([&] {
    Picture p = screenshot("remote-drawing-url", *tab);
    return near(p.at(330, 762), 0xFF960C);
  }));
  settle_like_reference("remote-drawing-url");

  // A window with no room above or below: the tab sits inside with the Move button.
  desktop_sim({"set-window", std::to_string(back_window), "x=100", "y=30", "height=795"});
  send({TabCommand::SetShareableWindowsJson{"[" + window_json(back_window, 100, 30, 700, 795) +
                                            "," + tab_json(*tab) + "]"}});
  send({TabCommand::SetRemoteWindows{{}}});
  move(150, 400);
  // The tab moves inside, wide enough for Move, Unshare and Spotlight.
  ASSERT_TRUE(wait_for([&] {
    tab = tab_frame();
    return tab && tab->x == 125 && tab->y == 30 + 795 - 40 && tab->width == 215;
  }));
  settle_like_reference("inside-move");

  // Move takes it to the right end of the bottom edge. The pointer on it there is on the tab:
  // it turns opaque and does not rest away.
  desktop_sim({"click", "140", "805"});
  ASSERT_TRUE(wait_for([&] {
    tab = tab_frame();
    return tab && tab->x == 100 + 700 - 215 - 25 && tab->y == 785;
  }));
  move(tab->x + 190, tab->y + 20);
  const auto opaque = [&] { return screenshot("moved-on-tab", *tab).at(tab->x + 2, tab->y + 38); };
  ASSERT_TRUE(wait_for([&] { return opaque() == 0x9D28B2; }));
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(opaque(), 0x9D28B2u) << "the tab under the pointer rested away";

  send({TabCommand::Close{}});
  ASSERT_TRUE(overlay->wait_timeout(5s).ok());
  EXPECT_EQ(overlay->exit_status()->code(), 0);
}

// A remote participant's name in each script: every character drawn with a font that has it
// (no empty boxes), right-to-left names in their order, the tab wide enough for what is drawn.
TEST_F(TabWindowEndToEnd, NamesInEveryScript) {
  // The back window where the scene has it, whatever an earlier test did to it.
  desktop_sim({"set-window", std::to_string(back_window), "x=120", "y=90", "height=500"});
  ASSERT_NO_FATAL_FAILURE(start_overlay());
  send({TabCommand::Show{true, true, false}});
  send(
      {TabCommand::SetShareableWindowsJson{"[" + window_json(back_window, 120, 90, 700, 500) + "," +
                                           window_json(front_window, 300, 60, 1000, 700) + "]"}});
  struct Name {
    std::string file;
    std::string user_name;
  };
  const Name names[] = {
      {"name-japanese", "山田 花子"},
      {"name-chinese", "王小明"},
      {"name-hebrew", "דנה לוי"},
      {"name-arabic", "محمد علي"},
      {"name-emoji", "Ann 🎉👩‍💻"},
      {"name-mixed", "Dana (דנה) 2"},
  };
  double x = 1000;
  for (const auto& name : names) {
    SCOPED_TRACE(name.file);
    RemoteWindowInfo remote;
    remote.local_wid = front_window;
    remote.remote_wid = 9;
    remote.jid = "jid";
    remote.color = "#008578";
    remote.color_id = 2;
    remote.user_name = name.user_name;
    send({TabCommand::SetRemoteWindows{{remote}}});
    x = x == 1000 ? 1001 : 1000;  // a movement keeps the tab from resting away
    move(x, 500);
    std::optional<TabFrame> tab;
    ASSERT_TRUE(wait_for([&] {
      tab = tab_frame();
      return tab && tab->x == 325 && tab->y == 760 &&
             near(screenshot(name.file, *tab).at(327, 780), 0x008578);
    }));
    // The name drawn at its width (the window is resized twice, 250 ms apart).
    std::this_thread::sleep_for(700ms);
    settle_like_reference(name.file);
  }
  send({TabCommand::Close{}});
  ASSERT_TRUE(overlay->wait_timeout(5s).ok());
}

}  // namespace
}  // namespace sharing_tabs
