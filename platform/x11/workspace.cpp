#include "platform/x11/workspace.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <thread>

#include "platform/x11/applications.h"

extern char** environ;

namespace platform::x11 {

namespace {

RunningApplication running(const Application& app) {
  RunningApplication r;
  r.pid = app.pid;
  r.localized_name = app.name;
  r.bundle_identifier = app.bundle_identifier;
  r.activation_policy = app.regular ? activation_policy::kRegular : activation_policy::kAccessory;
  r.active = app.active;
  r.hidden = app.hidden;
  return r;
}

// _NET_ACTIVE_WINDOW as a pager asks it: the window manager raises the window (showing it
// again when minimised) and gives it the focus.
void activate(const Connection& c, WindowId window) {
  constexpr uint32_t kSourcePager = 2;
  c.send_root_message(window, c.atom(Atom::_NET_ACTIVE_WINDOW),
                      {kSourcePager, XCB_CURRENT_TIME, XCB_NONE, 0, 0});
}

}  // namespace

bool openable_url(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    const unsigned char ch = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(ch) && ch != '+' && ch != '-' && ch != '.') return false;
  }
  for (unsigned char ch : url)
    if (ch < 0x20 || ch == 0x7F) return false;
  return true;
}

std::vector<RunningApplication> X11Workspace::ns_workspace_running_applications() {
  std::vector<RunningApplication> out;
  for (const Application& app : applications(*s_.windows.snapshot()))
    out.push_back(running(app));
  return out;
}

std::optional<RunningApplication> X11Workspace::ns_workspace_frontmost_application() {
  auto snapshot = s_.windows.snapshot();
  const ListedWindow* active = snapshot->find(snapshot->desktop.active);
  if (!active) return std::nullopt;
  auto app = application(*snapshot, active->record.pid);
  if (!app) return std::nullopt;
  return running(*app);
}

std::optional<RunningApplication> X11Workspace::ns_running_application_with_pid(Pid pid) {
  auto app = application(*s_.windows.snapshot(), pid);
  if (!app) return std::nullopt;
  return running(*app);
}

// The opener runs on its own (argument vector, no shell); a thread of its own waits for it so
// that it leaves no zombie. The answer says whether it started.
bool X11Workspace::ns_workspace_open_url(const std::string& url) {
  if (!openable_url(url)) return false;
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

OsResult<ProcessSerialNumber> X11Workspace::get_process_for_pid(Pid pid) {
  if (!application(*s_.windows.snapshot(), pid)) return kProcNotFound;
  return ProcessSerialNumber{0, static_cast<uint32_t>(pid)};
}

// Every window of the application is activated from the back to the front, so that its front
// window ends up in front of all and focused; with kSetFrontProcessFrontWindowOnly only that one.
OsStatus X11Workspace::set_front_process_with_options(const ProcessSerialNumber& psn,
                                                      uint32_t options) {
  if (psn.high != 0 || psn.low == 0 || psn.low > INT32_MAX) return kProcNotFound;
  auto app = application(*s_.windows.snapshot(), static_cast<Pid>(psn.low));
  if (!app) return kProcNotFound;
  if (!(options & kSetFrontProcessFrontWindowOnly)) {
    for (auto it = app->windows.rbegin(); it != app->windows.rend(); ++it)
      if (*it != app->main_window) activate(*s_.connection, *it);
  }
  activate(*s_.connection, app->main_window);
  return kNoErr;
}

}  // namespace platform::x11
