/*
 * Runs a private X desktop for tests. start launches Xvfb with -displayfd, reads the display
 * number it writes to a pipe, and, when asked, launches openbox and waits until it really manages
 * windows. Every child is forked through launch, which gives it this process's environment with
 * DISPLAY set to the session's display, silences its stdio and has it killed if the test process
 * dies. Long-lived children are recorded in programs_ and stopped (SIGTERM, then SIGKILL) before
 * the server when the session is destroyed or end_server is called. run instead waits for a short
 * command and captures its output. The waits poll through short-lived XCB connections (Probe).
 */
#include "x11_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace trellune_testing {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartLimit = std::chrono::seconds(10);

struct Argv {
  // pointers aim into the copied strings, so strings is filled first and never changed afterwards.
  // The trailing null ends the list, as exec expects.
  explicit Argv(const std::vector<std::string>& args) : strings(args) {
    for (auto& s : strings)
      pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  std::vector<std::string> strings;
  std::vector<char*> pointers;
};

// This process's environment with DISPLAY naming `display` (left out when empty).
std::vector<std::string> environment_for(const std::string& display) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) out.emplace_back(*e);
  if (!display.empty()) out.push_back("DISPLAY=" + display);
  return out;
}

// Waits up to `limit` for the child to exit; true once it has been reaped.
bool reap(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    // ECHILD means there is nothing left to wait for, which also counts as reaped.
    if (done == pid || (done < 0 && errno == ECHILD)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // Gives the program up to 2 s to exit on SIGTERM before killing it, then up to 2 s more to be
  // reaped.
  if (!reap(pid, std::chrono::milliseconds(2000))) {
    ::kill(pid, SIGKILL);
    reap(pid, std::chrono::milliseconds(2000));
  }
}

// A small XCB client of the session's display for the waits.
struct Probe {
  explicit Probe(const std::string& display) {
    c = xcb_connect(display.c_str(), nullptr);
    // Throws rather than carrying a broken connection into the waits.
    if (xcb_connection_has_error(c)) throw std::runtime_error("cannot connect to " + display);
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  }
  ~Probe() { xcb_disconnect(c); }
  xcb_atom_t atom(const char* name) const {
    // only_if_exists is 0, so the server creates the atom if it does not exist yet; XCB_NONE comes
    // back only when the request fails.
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
  }
  std::vector<uint32_t> cardinals(uint32_t window, xcb_atom_t property) const {
    auto* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    std::vector<uint32_t> out;
    if (r && r->format == 32) {
      auto* v = static_cast<uint32_t*>(xcb_get_property_value(r));
      out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return out;
  }
  bool viewable(uint32_t window) const {
    auto* r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    // VIEWABLE means the window and all of its ancestors are mapped.
    bool yes = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(r);
    return yes;
  }
  xcb_connection_t* c;
  xcb_window_t root;
};

}  // namespace

std::unique_ptr<X11Session> X11Session::start(Options options) {
  // From here on the session is owned by the unique_ptr, so any throw below runs the destructor
  // and stops whatever was already launched.
  std::unique_ptr<X11Session> session(new X11Session());
  int fds[2];
  // O_CLOEXEC keeps the pipe out of every other child; launch clears the flag on the write end
  // only inside the Xvfb child.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string screen =
      std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  session->server_ = session->launch({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                      screen, "-nolisten", "tcp", "-noreset"},
                                     fds[1]);
  // With the parent's copy of the write end closed, a read returns 0 once Xvfb exits without
  // writing, which ends the wait early.
  close(fds[1]);
  // The server writes its display number once it accepts connections.
  std::string number;
  auto deadline = Clock::now() + kStartLimit;
  // Reads in 100 ms poll slices until a full line has arrived or 10 s have passed; the number may
  // arrive in several pieces.
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[32];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos)
    throw std::runtime_error("Xvfb did not start (no display number)");
  // A reply of "3\n" gives the display ":3".
  session->display_ = ":" + number.substr(0, number.find('\n'));
  if (options.window_manager) {
    // display_ is set by now, so openbox starts with DISPLAY naming the new server.
    session->programs_.push_back(session->launch({"openbox", "--sm-disable"}));
    session->wait_for_window_manager();
  }
  return session;
}

X11Session::~X11Session() {
  // Programs are stopped before the server they are connected to.
  for (pid_t pid : programs_)
    stop(pid);
  stop(server_);
}

// The child ends when the test program does (PR_SET_PDEATHSIG), and gets the display.
pid_t X11Session::launch(const std::vector<std::string>& argv, int keep_fd) const {
  Argv args(argv);
  Argv env(environment_for(display_));
  // Taken before fork so the child can tell whether its parent has already gone.
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died between fork and prctl, in which case the death signal never comes,
    // so the child leaves at once.
    if (getppid() != parent) _exit(127);
    // Clearing FD_CLOEXEC lets this one descriptor survive exec; Xvfb uses it as its -displayfd
    // pipe.
    if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // execvpe searches PATH for the program. Exit status 127 reports that exec failed.
    execvpe(args.pointers[0], args.pointers.data(), env.pointers.data());
    _exit(127);
  }
  return pid;
}

// Openbox names itself on the root before it manages windows: a window mapped in between is
// never managed. So it is ready once a probe window of ours gets managed (WM_STATE).
void X11Session::wait_for_window_manager() {
  Probe probe(display_);
  const xcb_atom_t check = probe.atom("_NET_SUPPORTING_WM_CHECK");
  const xcb_atom_t wm_state = probe.atom("WM_STATE");
  auto deadline = Clock::now() + kStartLimit;
  // First waits, in 20 ms steps, for the window manager to announce itself on the root. The same
  // 10 s deadline covers both this wait and the loop below.
  while (probe.cardinals(probe.root, check).empty()) {
    if (Clock::now() >= deadline) throw std::runtime_error("openbox did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Each round maps a fresh 10x10 window and gives it up to 15 checks 20 ms apart (about 300 ms)
  // to gain WM_STATE, then destroys it. Rounds repeat until one window is managed or the deadline
  // passes.
  for (;;) {
    xcb_window_t w = xcb_generate_id(probe.c);
    xcb_create_window(probe.c, XCB_COPY_FROM_PARENT, w, probe.root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(probe.c, w);
    xcb_flush(probe.c);
    bool managed = false;
    for (int i = 0; i < 15 && !managed; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      managed = !probe.cardinals(w, wm_state).empty();
    }
    xcb_destroy_window(probe.c, w);
    xcb_flush(probe.c);
    if (managed) return;
    if (Clock::now() >= deadline) throw std::runtime_error("openbox manages no window");
  }
}

pid_t X11Session::spawn(const std::vector<std::string>& argv) {
  pid_t pid = launch(argv);
  programs_.push_back(pid);
  return pid;
}

void X11Session::end(pid_t pid) {
  stop(pid);
  // Removes every entry equal to pid from programs_.
  std::erase(programs_, pid);
}

uint32_t X11Session::client_window_of(pid_t pid) const {
  // Opens a fresh connection on each call, so each poll sees the current client list.
  Probe probe(display_);
  const xcb_atom_t clients = probe.atom("_NET_CLIENT_LIST");
  const xcb_atom_t wm_pid = probe.atom("_NET_WM_PID");
  for (uint32_t w : probe.cardinals(probe.root, clients)) {
    auto owner = probe.cardinals(w, wm_pid);
    // The first listed client whose _NET_WM_PID matches and which is viewable wins; 0 means none
    // has appeared yet.
    if (!owner.empty() && static_cast<pid_t>(owner[0]) == pid && probe.viewable(w)) return w;
  }
  return 0;
}

std::vector<X11Session::Program> X11Session::xterms(const std::vector<XtermOptions>& options) {
  std::vector<Program> started;
  for (const auto& o : options) {
    // -e takes all remaining arguments as the command, so it must come last.
    std::vector<std::string> argv = {"xterm", "-T", o.title, "-geometry", o.geometry, "-e"};
    argv.insert(argv.end(), o.command.begin(), o.command.end());
    started.push_back(Program{spawn(argv), 0});
  }
  auto deadline = Clock::now() + kStartLimit;
  // All xterms are started before any is waited for, and they share one 10 s deadline rather than
  // getting 10 s each.
  for (Program& p : started) {
    // A window of 0 means not yet mapped. The assignment in the condition stores the window once
    // it is found.
    while (!(p.window = client_window_of(p.pid))) {
      if (Clock::now() >= deadline) throw std::runtime_error("an xterm was not mapped in time");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return started;
}

X11Session::Program X11Session::xterm(const XtermOptions& options) {
  return xterms({options}).front();
}

CommandResult X11Session::run(const std::vector<std::string>& argv) const {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  Argv args(argv);
  Argv env(environment_for(display_));
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // dup2 makes a copy without FD_CLOEXEC, so stdout survives exec while the original pipe ends
    // close.
    dup2(fds[1], STDOUT_FILENO);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDERR_FILENO);
    execvpe(args.pointers[0], args.pointers.data(), env.pointers.data());
    _exit(127);
  }
  close(fds[1]);
  CommandResult result;
  char buffer[4096];
  ssize_t n;
  // Reads until end of file, which comes only when every holder of the write end has closed it,
  // normally when the command exits.
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    result.output.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // Retries the blocking wait whenever a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A command killed by a signal reports -1; a failed exec reports 127.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void X11Session::set_monitors(const std::vector<MonitorSpec>& monitors) const {
  // The screen's own monitor gives way to the first one, which takes its output (and so its
  // primary flag); the others have no output.
  run({"xrandr", "--output", "screen", "--primary"});
  for (size_t i = 0; i < monitors.size(); ++i) {
    const MonitorSpec& m = monitors[i];
    // Widths and heights carry a physical size of a quarter of the pixel count in millimetres. For
    // example, a 1920x1080 monitor at (1920, 0) gives "1920/480x1080/270+1920+0".
    std::string geometry = std::to_string(m.width) + "/" + std::to_string(m.width / 4) + "x" +
                           std::to_string(m.height) + "/" + std::to_string(m.height / 4) + "+" +
                           std::to_string(m.x) + "+" + std::to_string(m.y);
    // Only the first monitor takes the output "screen"; the rest are given "none".
    auto r = run({"xrandr", "--setmonitor", m.name, geometry, i == 0 ? "screen" : "none"});
    if (r.status != 0) throw std::runtime_error("xrandr --setmonitor " + m.name + " failed");
  }
}

std::vector<int> X11Session::xwininfo_area(uint32_t window) const {
  auto r = run({"xwininfo", "-id", std::to_string(window)});
  auto value = [&](const std::string& label) {
    size_t at = r.output.find(label);
    if (at == std::string::npos) throw std::runtime_error("xwininfo said no " + label);
    // stoi skips the spaces after the label and stops at the first non-digit. A missing label or a
    // non-numeric value throws.
    return std::stoi(r.output.substr(at + label.size()));
  };
  return {value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"),
          value("Height:")};
}

void X11Session::end_server() {
  stop(server_);
  // Zero makes the destructor's stop return at once, and clearing programs_ leaves the destructor
  // nothing else to do.
  server_ = 0;
  for (pid_t pid : programs_)
    stop(pid);
  programs_.clear();
}

}  // namespace trellune_testing
