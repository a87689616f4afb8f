/*
 * Groups the window table's managed client windows by owning process and reads what /proc adds.
 * Both entry points walk the snapshot's windows front to back through add_window. The first window
 * of a process fills in its pid, name and identifier, and each later window updates its regular,
 * hidden, main and active fields. applications sorts the groups by process start time; application
 * keeps only one pid.
 */
#include "platform/x11/applications.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/x11/text.h"

namespace platform::x11 {

namespace {

// The process's start time in clock ticks since boot (/proc/<pid>/stat, field 22); 0 when gone.
uint64_t start_time(Pid pid) {
  // A process that is gone gives an empty string, no ')', and so 0.
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses: fields count from its last ')'.
  size_t end = stat.rfind(')');
  if (end == std::string::npos) return 0;
  // Skipping ") " leaves field 3 first; the loop discards fields 3 to 21, so the next read is
  // field 22.
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  for (int i = 3; i < 22 && fields >> field; ++i) {
  }
  uint64_t ticks = 0;
  fields >> ticks;
  return ticks;
}

bool shown_in_taskbar(const WindowRecord& r) {
  const WindowType type = r.effective_type();
  return !(r.state & window_state::kSkipTaskbar) &&
         (type == WindowType::Normal || type == WindowType::Dialog);
}

}  // namespace

bool process_exists(Pid pid) {
  // Non-positive pids are rejected before /proc is opened.
  if (pid <= 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  return stat.good();
}

std::string process_name(Pid pid) {
  if (pid <= 0) return {};
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return valid_utf8(name);
}

namespace {

// Adds a client window to its application.
void add_window(Application& app, const ListedWindow& w, const TableSnapshot& snapshot) {
  const WindowRecord& r = w.record;
  if (app.windows.empty()) {
    app.pid = r.pid;
    app.name = std::string(r.owner_name());
    if (app.name.empty()) app.name = process_name(r.pid);
    app.bundle_identifier = r.instance;
    // Starts true so that ANDing each window's state below gives "every window is minimised".
    app.hidden = true;
  }
  app.windows.push_back(r.id);
  app.regular = app.regular || shown_in_taskbar(r);
  app.hidden = app.hidden && r.hidden();
  // Windows arrive front to back, so the first viewable window replaces a non-viewable front
  // window and then holds the place.
  if (!app.main_window || (w.viewable && !snapshot.find(app.main_window)->viewable))
    app.main_window = r.id;
  // The active window always becomes main, overriding the rule above.
  const ListedWindow* active = snapshot.find(snapshot.desktop.active);
  if (active && active->record.id == r.id) {
    app.active = true;
    app.main_window = r.id;
  }
}

bool is_client_of(const ListedWindow& w, Pid pid) {
  // A pid of 0 matches any owner; unmanaged windows and windows with no known pid are never
  // counted.
  return w.record.managed && w.record.pid > 0 && (pid == 0 || w.record.pid == pid);
}

}  // namespace

std::vector<Application> applications(const TableSnapshot& snapshot) {
  std::map<Pid, Application> by_pid;
  for (const ListedWindow& w : snapshot.windows)
    if (is_client_of(w, 0)) add_window(by_pid[w.record.pid], w, snapshot);
  std::vector<std::pair<uint64_t, Application>> ordered;
  for (auto& [pid, app] : by_pid)
    ordered.emplace_back(start_time(pid), std::move(app));
  // The map already orders by pid; the stable sort keeps that order among equal start times, such
  // as vanished processes at 0.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Application> out;
  for (auto& [start, app] : ordered)
    out.push_back(std::move(app));
  return out;
}

std::optional<Application> application(const TableSnapshot& snapshot, Pid pid) {
  if (pid <= 0) return std::nullopt;
  Application app;
  for (const ListedWindow& w : snapshot.windows)
    if (is_client_of(w, pid)) add_window(app, w, snapshot);
  if (app.windows.empty()) return std::nullopt;
  return app;
}

}  // namespace platform::x11
