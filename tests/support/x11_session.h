// An X desktop for a C++ test program: its own Xvfb on a free display (-displayfd) of the size
// the test gives, openbox as the EWMH window manager, and the X programs the test starts
// (xterms with a title, geometry and command), each waited for until it is mapped. Everything
// it started ends when the session goes, and with the test program if that dies first.
//
//   auto x = trellune_testing::X11Session::start({.width = 1280, .height = 800});
//   auto term = x->xterm({.title = "notes", .geometry = "80x24+40+60"});
//   setenv("TRELLUNE_DESKTOP", ("x11:" + x->display()).c_str(), 1);
//
// One session per test program (or fixture): starting one takes about a second.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace trellune_testing {

struct XtermOptions {
  std::string title = "xterm";
  std::string geometry = "80x24+0+0";  // columns x rows + x + y
  std::vector<std::string> command = {"sleep", "600"};
};

struct MonitorSpec {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
};

struct CommandResult {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string output;
};

class X11Session {
 public:
  struct Options {
    int width = 1280;
    int height = 800;
    bool window_manager = true;
  };
  struct Program {
    pid_t pid = 0;
    uint32_t window = 0;  // its client window
  };

  // Throws std::runtime_error when the server or the window manager does not come up.
  static std::unique_ptr<X11Session> start(Options options);
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  // ":N", for DISPLAY or TRELLUNE_DESKTOP=x11:<display>.
  const std::string& display() const { return display_; }

  // Starts an xterm and waits (up to 10 s) until the window manager has mapped its window.
  Program xterm(const XtermOptions& options);
  // Starts several and waits for all of them at once.
  std::vector<Program> xterms(const std::vector<XtermOptions>& options);
  // Starts any X program on the display; does not wait for a window.
  pid_t spawn(const std::vector<std::string>& argv);
  // Ends a program this session started (SIGTERM, then SIGKILL) and reaps it.
  void end(pid_t pid);

  // Runs a command on the display and waits for it (xdotool, xrandr, xwininfo, xprop).
  CommandResult run(const std::vector<std::string>& argv) const;
  // Replaces the screen's monitors (xrandr --setmonitor); the first becomes the primary.
  void set_monitors(const std::vector<MonitorSpec>& monitors) const;
  // The client window's area in root coordinates as xwininfo reports it: x, y, width, height.
  std::vector<int> xwininfo_area(uint32_t window) const;

  // Ends the X server now (the session's programs end with it).
  void end_server();

 private:
  X11Session() = default;
  pid_t launch(const std::vector<std::string>& argv, int keep_fd = -1) const;
  void wait_for_window_manager();
  uint32_t client_window_of(pid_t pid) const;

  pid_t server_ = 0;
  std::string display_;
  std::vector<pid_t> programs_;
};

}  // namespace trellune_testing
