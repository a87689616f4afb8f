// Window listing on a real X desktop: the X11 backend cold (a new connection and its table,
// then a list) and warm (a list from a current table), side by side with a plain Xlib listing
// that reads the same properties window by window, in the same run. Requests are counted by the
// connections' sequence numbers.
//
//   build/default/bin/platform_x11_window_list_bench [--rounds N]
//
// It starts its own Xvfb and openbox, and makes 1, 50 and 200 client windows of its own.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "measure.h"
#include "platform/x11/x11_platform.h"
#include "x11_session.h"

namespace {

using bench::Measure;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Client windows of one connection, managed by the window manager, with what programs set.
class Windows {
 public:
  explicit Windows(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~Windows() { xcb_disconnect(c_); }

  void grow_to(size_t n) {
    xcb_atom_t net_name = atom("_NET_WM_NAME"), utf8 = atom("UTF8_STRING"),
               pid_atom = atom("_NET_WM_PID");
    const uint32_t pid = static_cast<uint32_t>(getpid());
    while (windows_.size() < n) {
      const size_t i = windows_.size();
      xcb_window_t w = xcb_generate_id(c_);
      xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, int16_t(20 + (i % 40) * 20),
                        int16_t(20 + (i % 30) * 15), 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                        XCB_COPY_FROM_PARENT, 0, nullptr);
      std::string name = "window " + std::to_string(i) + " — bench";
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, net_name, utf8, 8, name.size(),
                          name.data());
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                          name.size(), name.data());
      static constexpr char kClass[] = "bench\0Bench";  // instance and class, each ended by NUL
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                          sizeof kClass, kClass);
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, pid_atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
      xcb_map_window(c_, w);
      windows_.push_back(w);
    }
    xcb_flush(c_);
    // Until the window manager lists every one of them.
    xcb_atom_t clients = atom("_NET_CLIENT_LIST");
    for (int i = 0; i < 1000; ++i) {
      auto* r = xcb_get_property_reply(
          c_, xcb_get_property(c_, 0, root_, clients, XCB_ATOM_WINDOW, 0, 4096), nullptr);
      size_t listed = r ? size_t(xcb_get_property_value_length(r)) / 4 : 0;
      free(r);
      if (listed >= n) {
        // The window manager is still framing and placing the last of them: measure once it is
        // done, not against its work.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "the window manager did not list %zu windows\n", n);
    std::exit(1);
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, strlen(name), name), nullptr);
    xcb_atom_t a = r->atom;
    free(r);
    return a;
  }
  xcb_connection_t* c_;
  xcb_window_t root_;
  std::vector<xcb_window_t> windows_;
};

constexpr uint32_t kOnScreen = platform::window_list_option::kOnScreenOnly |
                               platform::window_list_option::kExcludeDesktopElements;

// A process's first list: connect (atoms, extensions, the whole table), then list.
Measure xcb_cold(const std::string& display) {
  Measure m;
  auto start = Clock::now();
  auto connected = platform::x11::X11Platform::connect(display);
  auto list = (*connected)->window_server().cg_window_list_copy_window_info(kOnScreen, 0);
  m.ms = ms_since(start);
  xcb_connection_t* c = (*connected)->session().connection->get();
  m.requests = xcb_no_operation(c).sequence - 1;
  m.listed = list->size();
  return m;
}

Measure xcb_warm(platform::x11::X11Platform& p, int repeats) {
  xcb_connection_t* c = p.session().connection->get();
  const uint32_t before = xcb_no_operation(c).sequence;
  std::vector<double> times;
  size_t listed = 0;
  for (int i = 0; i < repeats; ++i) {
    auto start = Clock::now();
    auto list = p.window_server().cg_window_list_copy_window_info(kOnScreen, 0);
    times.push_back(ms_since(start));
    listed = list->size();
  }
  Measure m;
  m.ms = median(times);
  m.requests = (xcb_no_operation(c).sequence - before - 1) / repeats;
  m.listed = listed;
  return m;
}

}  // namespace

// The machine's load (1, 5 and 15 minutes): the figures mean little without it.
std::string load_average() {
  std::string load;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    char line[128] = {};
    if (std::fgets(line, sizeof line, f)) load = line;
    std::fclose(f);
  }
  const size_t end = load.find(' ', load.find(' ', load.find(' ') + 1) + 1);
  return load.substr(0, end);
}

int main(int argc, char** argv) {
  int rounds = 7;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));

  auto x = trellune_testing::X11Session::start({.width = 1280, .height = 800});
  Windows windows(x->display());
  std::printf("load average %s\n", load_average().c_str());
  std::printf("%8s | %20s | %20s | %9s | %20s\n", "windows", "Xlib, round trips", "XCB cold",
              "Xlib/cold", "XCB warm (median)");
  for (size_t n : {1, 50, 200}) {
    windows.grow_to(n);
    std::vector<double> xlib_times, cold_times;
    Measure xlib, cold;
    for (int r = 0; r < rounds; ++r) {
      xlib = bench::xlib_listing(x->display());
      xlib_times.push_back(xlib.ms);
      cold = xcb_cold(x->display());
      cold_times.push_back(cold.ms);
    }
    auto warm_platform = platform::x11::X11Platform::connect(x->display());
    Measure warm = xcb_warm(**warm_platform, 2000);
    const double xlib_ms = median(xlib_times), cold_ms = median(cold_times);
    std::printf("%8zu | %8.3f ms %5lu req | %8.3f ms %5lu req | %8.1fx | %8.4f ms %3lu req\n",
                warm.listed, xlib_ms, xlib.requests, cold_ms, cold.requests, xlib_ms / cold_ms,
                warm.ms, warm.requests);
  }
  std::printf("load average %s\n", load_average().c_str());
  return 0;
}
