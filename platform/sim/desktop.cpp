/*
 * Implements the simulated desktop: default specs, a check of each DesktopSpec at creation,
 * window-server style queries, calls that drive the desktop and accessors for what was recorded.
 * Every public Desktop method locks mutex_ and works on the shared State, whose spec.windows
 * vector is the stacking order from front to back: window_at returns the first hit, and raise
 * inserts a window ahead of windows of its level or lower. Recorded description dictionaries are
 * folded into typed window fields by absorb_description, and whatever keys are left overlay the
 * generated dictionary in describe. Processes get connection ids the first time they are seen, so
 * connection queries work for any pid that owns an application or a window.
 */
#include "platform/sim/desktop.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/sim/desktop_state.h"
#include "platform/window_list.h"

namespace platform::sim {

using trellune_shared::make_error;
using trellune_shared::Result;

// ---- spec defaults ----

PowerSpec default_power_spec() {
  // The dictionaries answered for CPU power status and load advisory until set_power replaces
  // them.
  PowerSpec p;
  p.cpu_power_status = Dictionary{{"CPU_Scheduler_Limit", Value(100)},
                                  {"CPU_Available_CPUs", Value(8)},
                                  {"CPU_Speed_Limit", Value(100)}};
  p.load_advisory = Dictionary{{"BatteryLevel", Value(3)},
                               {"CombinedLevel", Value(3)},
                               {"UserLevel", Value(3)},
                               {"ThermalLevel", Value(3)}};
  p.thermal_warning_level = 0;
  return p;
}

DesktopSpec default_desktop_spec() {
  // One 1440 by 900 display with id 1 at the origin and a 25-point menu bar, one user space 1 on
  // that display, and the pointer at (720, 450), the centre of the frame.
  DesktopSpec spec;
  DisplaySpec display;
  display.id = 1;
  display.frame = Rect::make(0, 0, 1440, 900);
  display.menu_bar_height = 25;
  spec.displays.push_back(display);
  spec.spaces.push_back(SpaceSpec{1, space_type::kUser, 1});
  spec.pointer = Point{720, 450};
  spec.power = default_power_spec();
  return spec;
}

std::string_view post_target_name(PostTarget target) {
  switch (target) {
    case PostTarget::HidTap:
      return "hid";
    case PostTarget::SessionTap:
      return "session";
    case PostTarget::AnnotatedSessionTap:
      return "annotated-session";
    case PostTarget::Pid:
      return "pid";
    case PostTarget::Hardware:
      return "hardware";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

// ---- description absorption ----

void absorb_description(WindowSpec& w) {
  // A key that is absent or null leaves the window untouched. The key is erased only when apply
  // returns true, so a value that disagrees with a typed field stays in the description and wins
  // in describe.
  auto take = [&](std::string_view key, auto&& apply) {
    auto it = w.description.find(key);
    if (it == w.description.end() || it->second.is_null()) return;
    if (apply(it->second)) w.description.erase(it);
  };
  // The number must be a whole value from 1 to UINT32_MAX. It fills an unset id (0); with an
  // explicit id 5 and a recorded number 7, the apply returns false, so 7 stays recorded and is
  // what describe reports.
  take(window_key::kNumber, [&](const Value& v) {
    auto n = v.as_number() ? v.as_number()->to_i64() : std::nullopt;
    if (!n || *n < 1 || *n > UINT32_MAX) return false;
    if (w.id == 0) w.id = static_cast<WindowId>(*n);
    return w.id == static_cast<WindowId>(*n);
  });
  // Same rule as the number: a pid of 0 is filled from the record, and a disagreeing recorded pid
  // stays in the description.
  take(window_key::kOwnerPID, [&](const Value& v) {
    auto n = v.as_number() ? v.as_number()->to_i32() : std::nullopt;
    if (!n) return false;
    if (w.pid == 0) w.pid = *n;
    return w.pid == *n;
  });
  take(window_key::kOwnerName, [&](const Value& v) {
    if (!v.as_string()) return false;
    w.owner_name = *v.as_string();
    return true;
  });
  take(window_key::kName, [&](const Value& v) {
    if (!v.as_string()) return false;
    w.name = *v.as_string();
    return true;
  });
  take(window_key::kLayer, [&](const Value& v) {
    auto n = v.as_number() ? v.as_number()->to_i32() : std::nullopt;
    if (!n) return false;
    w.level = *n;
    return true;
  });
  // The record must parse as a rect and have exactly four keys before it replaces the bounds
  // field.
  take(window_key::kBounds, [&](const Value& v) {
    auto r = rect_from_dictionary(v);
    // Only the exact four-key form round-trips; anything else is answered as recorded.
    if (!r || v.as_dictionary()->size() != 4) return false;
    w.bounds = *r;
    return true;
  });
  // The on-screen flag sets ordered_in; on_screen still checks closed and the current spaces.
  take(window_key::kIsOnscreen, [&](const Value& v) {
    if (!v.as_bool()) return false;
    w.ordered_in = *v.as_bool();
    return true;
  });
  take(window_key::kAlpha, [&](const Value& v) {
    if (!v.as_number()) return false;
    w.alpha = v.as_number()->to_f64();
    return true;
  });
  take(window_key::kSharingState, [&](const Value& v) {
    auto n = v.as_number() ? v.as_number()->to_i64() : std::nullopt;
    if (!n) return false;
    w.sharing_state = *n;
    return true;
  });
  take(window_key::kStoreType, [&](const Value& v) {
    auto n = v.as_number() ? v.as_number()->to_i64() : std::nullopt;
    if (!n) return false;
    w.store_type = *n;
    return true;
  });
}

// ---- state helpers ----

void Desktop::State::ensure_index() const {
  // Rebuilt only while index_valid is false. It maps ids to positions in spec.windows and
  // spec.applications, so the maps are right only as long as those vectors keep their order.
  if (index_valid) return;
  window_index.clear();
  window_index.reserve(spec.windows.size());
  // A closed window may share its number with a later one; the open one is the window.
  for (size_t i = 0; i < spec.windows.size(); ++i)
    if (!spec.windows[i].closed) window_index.try_emplace(spec.windows[i].id, i);
  app_index.clear();
  app_index.reserve(spec.applications.size());
  // try_emplace keeps the first application for a pid; check_spec rejects duplicate pids anyway.
  for (size_t i = 0; i < spec.applications.size(); ++i)
    app_index.try_emplace(spec.applications[i].pid, i);
  index_valid = true;
}

// Only open windows are indexed, so a closed window is never found by id here; the pointer points
// into spec.windows.
WindowSpec* Desktop::State::find_window(WindowId id) {
  ensure_index();
  auto found = window_index.find(id);
  return found == window_index.end() ? nullptr : &spec.windows[found->second];
}

const WindowSpec* Desktop::State::find_window(WindowId id) const {
  // Shares the lazily built index with the non-const lookup, which may have to rebuild it first.
  return const_cast<State*>(this)->find_window(id);
}

const DisplaySpec* Desktop::State::find_display(DisplayId id) const {
  for (const auto& d : spec.displays)
    if (d.id == id) return &d;
  return nullptr;
}

const SpaceSpec* Desktop::State::find_space(SpaceId id) const {
  for (const auto& s : spec.spaces)
    if (s.id == id) return &s;
  return nullptr;
}

ApplicationSpec* Desktop::State::find_app(Pid pid) {
  ensure_index();
  auto found = app_index.find(pid);
  return found == app_index.end() ? nullptr : &spec.applications[found->second];
}

const ApplicationSpec* Desktop::State::find_app(Pid pid) const {
  return const_cast<State*>(this)->find_app(pid);
}

// A connection of 0 marks a process seen without a connection. New ids come from next_connection
// and are recorded in both directions, so pid_for_connection can map back.
ConnectionId Desktop::State::connection_for(Pid pid) {
  auto& process = processes[pid];
  if (process.connection == 0) {
    process.pid = pid;
    process.connection = next_connection++;
    connection_pids[process.connection] = pid;
  }
  return process.connection;
}

std::optional<Pid> Desktop::State::pid_for_connection(ConnectionId cid) const {
  // 0 is never handed out as a connection id.
  if (cid == 0) return std::nullopt;
  auto it = connection_pids.find(cid);
  if (it == connection_pids.end()) return std::nullopt;
  return it->second;
}

// Unlike connection_for, this never creates a process entry or a connection.
std::optional<ConnectionId> Desktop::State::known_connection_for(Pid pid) const {
  auto it = processes.find(pid);
  if (it == processes.end() || it->second.connection == 0) return std::nullopt;
  return it->second.connection;
}

// A space is current when the display it belongs to shows it now; an unknown space, or one whose
// display is missing, is not.
bool Desktop::State::space_is_current(SpaceId id) const {
  const SpaceSpec* space = find_space(id);
  if (!space) return false;
  const DisplaySpec* display = find_display(space->display);
  return display && display->current_space == id;
}

// A window on all spaces reports every space id in spec order.
std::vector<SpaceId> Desktop::State::window_spaces(const WindowSpec& w) const {
  if (!w.all_spaces) return w.spaces;
  std::vector<SpaceId> all;
  for (const auto& s : spec.spaces)
    all.push_back(s.id);
  return all;
}

// A closed window or one ordered out is never on screen. A window on all spaces, or one that lists
// no spaces, counts as on screen whichever space is current.
bool Desktop::State::on_screen(const WindowSpec& w) const {
  if (w.closed || !w.ordered_in) return false;
  if (w.all_spaces || w.spaces.empty()) return true;
  return std::any_of(w.spaces.begin(), w.spaces.end(),
                     [&](SpaceId s) { return space_is_current(s); });
}

// Falls back from the window's own owner name to its application's name, then to the process name,
// then to an empty string.
std::string Desktop::State::owner_name(const WindowSpec& w) const {
  if (w.owner_name) return *w.owner_name;
  if (const ApplicationSpec* app = find_app(w.pid)) return app->name;
  auto it = processes.find(w.pid);
  return it == processes.end() ? std::string() : it->second.name;
}

// Builds the dictionary the window list answers. The owner name is left out when empty and the
// on-screen key appears only when on_screen holds. The recorded description is applied last: a
// recorded null removes a generated key, e.g. a null alpha drops the alpha entry.
Dictionary Desktop::State::describe(const WindowSpec& w, Pid caller) const {
  Dictionary d;
  d[std::string(window_key::kNumber)] = Value(w.id);
  d[std::string(window_key::kStoreType)] = Value(w.store_type);
  d[std::string(window_key::kLayer)] = Value(w.level);
  d[std::string(window_key::kBounds)] = Value(dictionary_from_rect(w.bounds));
  d[std::string(window_key::kSharingState)] = Value(w.sharing_state);
  d[std::string(window_key::kAlpha)] = Value(w.alpha);
  d[std::string(window_key::kOwnerPID)] = Value(w.pid);
  std::string owner = owner_name(w);
  if (!owner.empty()) d[std::string(window_key::kOwnerName)] = Value(owner);
  // Without screen-recording permission the window server leaves other processes' window
  // names out.
  if (w.name && (spec.trust.screen_recording || w.pid == caller))
    d[std::string(window_key::kName)] = Value(*w.name);
  if (on_screen(w)) d[std::string(window_key::kIsOnscreen)] = Value(true);
  for (const auto& [key, value] : w.description) {
    if (value.is_null()) {
      d.erase(key);
    } else {
      d[key] = value;
    }
  }
  return d;
}

// The primary display is displays.front(); check_spec makes sure it exists and sits at the origin.
// 0 only with no displays.
double Desktop::State::primary_height() const {
  return spec.displays.empty() ? 0 : spec.displays.front().frame.height();
}

// Visible area in top-left coordinates: the explicit visible rect, else the frame minus the menu
// bar at the top, with the height clamped at 0. A 1440 by 900 frame with a 25-point bar gives (0,
// 25, 1440, 875).
Rect Desktop::State::visible_top_left(const DisplaySpec& d) const {
  if (d.visible) return *d.visible;
  return Rect::make(d.frame.x(), d.frame.y() + d.menu_bar_height, d.frame.width(),
                    std::max(0.0, d.frame.height() - d.menu_bar_height));
}

namespace {

// Outside a rounded corner of the window's corner mask.
bool cut_by_corner_mask(const WindowSpec& w, Point p) {
  // The radius is clamped to half of the smaller side: a mask of 20 on a window 30 wide gives 15.
  const double r = std::min({w.corner_mask, w.bounds.width() / 2, w.bounds.height() / 2});
  // The negated test also returns false for a NaN radius.
  if (!(r > 0)) return false;
  const double x = p.x - w.bounds.x(), y = p.y - w.bounds.y();
  const double width = w.bounds.width(), height = w.bounds.height();
  // A point in the middle band, horizontal or vertical, is never in a corner square.
  if ((x >= r && x <= width - r) || (y >= r && y <= height - r)) return false;
  // Centre of the nearest corner's circle; with r = 10, the window-relative point (1, 1) is about
  // 12.7 from (10, 10), so it is cut.
  const double cx = x < r ? r : width - r, cy = y < r ? r : height - r;
  return std::hypot(x - cx, y - cy) > r;
}

}  // namespace

bool Desktop::State::takes_click_at(const WindowSpec& w, Point p) {
  if (!w.bounds.contains(p) || cut_by_corner_mask(w, p)) return false;
  // With no input region the whole bounds, less the corners, take clicks.
  if (w.input_region.empty()) return true;
  for (const Rect& r : w.input_region) {
    // Input region rects are relative to the window's top-left corner.
    Rect global = Rect::make(w.bounds.x() + r.x(), w.bounds.y() + r.y(), r.width(), r.height());
    if (global.contains(p)) return true;
  }
  return false;
}

// Walks front to back and returns the first window taking the click, skipping windows that are off
// screen, ignore the mouse or have alpha at or below 0; 0 when none does.
WindowId Desktop::State::window_at(Point p) const {
  for (const auto& w : spec.windows) {
    if (!on_screen(w) || w.ignores_mouse || w.alpha <= 0) continue;
    if (takes_click_at(w, p)) return w.id;
  }
  return 0;
}

// Searches every entry, closed ones too, by id. The window goes ahead of the first window at its
// level or lower, so it stays behind higher-level windows: with levels [25, 0, 0], raising the
// last one puts it second.
void Desktop::State::raise(WindowId id) {
  auto it = std::find_if(spec.windows.begin(), spec.windows.end(),
                         [&](const WindowSpec& w) { return w.id == id; });
  if (it == spec.windows.end()) return;
  WindowSpec w = std::move(*it);
  spec.windows.erase(it);
  auto pos = std::find_if(spec.windows.begin(), spec.windows.end(),
                          [&](const WindowSpec& other) { return other.level <= w.level; });
  spec.windows.insert(pos, std::move(w));
  // Positions have moved, so the layout is marked changed after the reorder.
  layout_changed();
}

// ---- creation ----

namespace {

// Numbers the accessibility elements of an application that have none (the application
// element is node 0) and checks the focused and main window references.
Result<void> assign_node_ids(ApplicationSpec& app) {
  // The application node's id is marked used first so no child can take it. The tree is walked
  // with an explicit stack; a non-zero id seen twice is an error, and unnumbered nodes then get
  // the smallest unused ids counting up from 1.
  std::set<uint64_t> used{AxElement::kApplicationNode};
  std::vector<AxNodeSpec*> pending;
  std::vector<AxNodeSpec*> stack{&app.ax};
  while (!stack.empty()) {
    AxNodeSpec* node = stack.back();
    stack.pop_back();
    for (auto& child : node->children) {
      if (child.id != 0 && !used.insert(child.id).second)
        return make_error(fmt::format("accessibility element id {} is used twice", child.id));
      if (child.id == 0) pending.push_back(&child);
      stack.push_back(&child);
    }
  }
  uint64_t next = 1;
  for (AxNodeSpec* node : pending) {
    while (used.count(next))
      ++next;
    node->id = next;
    used.insert(next);
  }
  // An application element without a role gets AXApplication.
  if (!app.ax.attributes.count("AXRole")) app.ax.attributes["AXRole"] = Value("AXApplication");
  // The focused and main window references must name an element id of this tree; 0 means none.
  for (uint64_t ref : {app.focused_window, app.main_window})
    if (ref != 0 && !used.count(ref))
      return make_error(fmt::format("window element {} does not exist", ref));
  return {};
}

// Validates the spec and fills it in: display uuids, a space for a display without one, each
// display's current space, accessibility ids and absorbed window descriptions. The first problem
// found is returned and the spec may already be partly filled.
Result<void> check_spec(DesktopSpec& spec) {
  if (spec.displays.empty()) return make_error("a desktop needs at least one display");
  const DisplaySpec& primary = spec.displays.front();
  // screens() flips coordinates against the first display's height, which assumes the primary
  // display starts at (0, 0).
  if (primary.frame.x() != 0 || primary.frame.y() != 0)
    return make_error(
        fmt::format("displays[0]: the primary display must be at (0, 0), not ({}, {})",
                    primary.frame.x(), primary.frame.y()));
  std::set<DisplayId> display_ids;
  for (size_t i = 0; i < spec.displays.size(); ++i) {
    auto& d = spec.displays[i];
    if (d.id == 0) return make_error(fmt::format("displays[{}]: id must not be 0", i));
    if (!display_ids.insert(d.id).second)
      return make_error(fmt::format("displays[{}]: id {} is used twice", i, d.id));
    if (d.frame.width() <= 0 || d.frame.height() <= 0)
      return make_error(fmt::format("displays[{}]: frame needs a positive width and height", i));
    // An empty uuid is filled in from the display id, so each display has one.
    if (d.uuid.empty())
      d.uuid = fmt::format("5A1D0000-0000-4000-8000-{:012X}", static_cast<uint64_t>(d.id));
  }
  // A display without spaces gets one user space.
  SpaceId next_space = 1;
  // Starts above the highest listed space id, so a space added for a bare display never reuses an
  // id.
  for (const auto& s : spec.spaces)
    next_space = std::max(next_space, s.id + 1);
  std::set<SpaceId> space_ids;
  for (size_t i = 0; i < spec.spaces.size(); ++i) {
    const auto& s = spec.spaces[i];
    if (s.id == 0) return make_error(fmt::format("spaces[{}]: id must not be 0", i));
    if (!space_ids.insert(s.id).second)
      return make_error(fmt::format("spaces[{}]: id {} is used twice", i, s.id));
    if (!display_ids.count(s.display))
      return make_error(fmt::format("spaces[{}]: display {} does not exist", i, s.display));
  }
  for (size_t i = 0; i < spec.displays.size(); ++i) {
    auto& d = spec.displays[i];
    // The first space listed for a display becomes its current space when none is set.
    auto first = std::find_if(spec.spaces.begin(), spec.spaces.end(),
                              [&](const SpaceSpec& s) { return s.display == d.id; });
    if (first == spec.spaces.end()) {
      spec.spaces.push_back(SpaceSpec{next_space, space_type::kUser, d.id});
      space_ids.insert(next_space);
      // Taken after push_back, which may have moved the vector's storage.
      first = std::prev(spec.spaces.end());
      ++next_space;
    }
    if (d.current_space == 0) d.current_space = first->id;
    auto current = std::find_if(spec.spaces.begin(), spec.spaces.end(),
                                [&](const SpaceSpec& s) { return s.id == d.current_space; });
    // An explicit current space must exist and belong to this display.
    if (current == spec.spaces.end() || current->display != d.id)
      return make_error(fmt::format("displays[{}]: current space {} is not a space of display {}",
                                    i, d.current_space, d.id));
  }
  std::set<Pid> pids;
  for (size_t i = 0; i < spec.applications.size(); ++i) {
    const auto& a = spec.applications[i];
    if (a.pid <= 0) return make_error(fmt::format("applications[{}]: pid must be positive", i));
    if (!pids.insert(a.pid).second)
      return make_error(fmt::format("applications[{}]: pid {} is used twice", i, a.pid));
  }
  for (size_t i = 0; i < spec.applications.size(); ++i) {
    if (auto assigned = assign_node_ids(spec.applications[i]); !assigned)
      return make_error(fmt::format("applications[{}]: {}", i, assigned.error_message()));
  }
  std::set<WindowId> window_ids;
  for (size_t i = 0; i < spec.windows.size(); ++i) {
    auto& w = spec.windows[i];
    // Absorbed before the id check, so a numeric window number in the description can supply the
    // id.
    absorb_description(w);
    if (w.id == 0)
      return make_error(
          fmt::format("windows[{}]: no window id (id, or a numeric {})", i, window_key::kNumber));
    if (!window_ids.insert(w.id).second)
      return make_error(fmt::format("windows[{}]: id {} is used twice", i, w.id));
    // Every listed space must exist; an empty list is allowed and means the window shows on any
    // space.
    for (SpaceId s : w.spaces)
      if (!space_ids.count(s))
        return make_error(fmt::format("windows[{}]: space {} does not exist", i, s));
  }
  return {};
}

}  // namespace

// Stores the spec as given; create runs check_spec first and sets up the counters and connections.
Desktop::Desktop(DesktopSpec spec) : state_(std::make_shared<State>()) {
  state_->spec = std::move(spec);
}

Result<std::shared_ptr<Desktop>> Desktop::create(DesktopSpec spec) {
  if (auto checked = check_spec(spec); !checked) return checked.error();
  auto desktop = std::make_shared<Desktop>(std::move(spec));
  State& s = *desktop->state_;
  // New windows added later get ids above the highest one in the spec.
  for (const auto& w : s.spec.windows)
    s.next_window_id = std::max(s.next_window_id, w.id + 1);
  // Applications get connections first, in spec order; window owners without an application get
  // theirs after, and a pid already seen keeps its connection.
  for (auto& app : s.spec.applications) {
    auto& process = s.processes[app.pid];
    process.pid = app.pid;
    process.name = app.name;
    process.connection = s.next_connection++;
    s.connection_pids[process.connection] = app.pid;
  }
  for (const auto& w : s.spec.windows)
    s.connection_for(w.pid);
  return desktop;
}

// Reuses the pid's connection if it has one and keeps a name already known; the given name is used
// only when none is.
Caller Desktop::connect(Pid pid, const std::string& name) {
  std::lock_guard lock(mutex_);
  ConnectionId cid = state_->connection_for(pid);
  auto& process = state_->processes[pid];
  if (process.name.empty()) process.name = name;
  process.connected = true;
  return Caller{pid, process.name, cid};
}

// Removes the pid's system-created windows and its application entry, but keeps the process entry
// and its connection id, so window_owner and connection_pid still resolve it.
void Desktop::disconnect(Pid pid) {
  std::lock_guard lock(mutex_);
  State& s = *state_;
  std::erase_if(s.spec.windows,
                [&](const WindowSpec& w) { return w.pid == pid && w.created_by_system; });
  std::erase_if(s.spec.applications, [&](const ApplicationSpec& a) { return a.pid == pid; });
  s.layout_changed();
  if (auto it = s.processes.find(pid); it != s.processes.end()) {
    it->second.connected = false;
    it->second.app_events.clear();
    it->second.key_window = 0;
    it->second.cursor.reset();
  }
}

// Ids come from one counter shared by all callers, under the lock.
uint64_t Desktop::next_object_id() {
  std::lock_guard lock(mutex_);
  return state_->next_id++;
}

// ---- window server ----

std::optional<std::vector<WindowId>> Desktop::window_list(uint32_t options, WindowId relative_to,
                                                          const Caller&) const {
  // A call name in failing_calls makes the query fail with nullopt. Closed windows are left out,
  // and entries keep the front-to-back order.
  std::lock_guard lock(mutex_);
  const State& s = *state_;
  if (s.failing_calls.count("CGWindowListCopyWindowInfo")) return std::nullopt;
  std::vector<WindowListEntry> entries;
  entries.reserve(s.spec.windows.size());
  for (const auto& w : s.spec.windows)
    if (!w.closed) entries.push_back(WindowListEntry{w.id, w.level, s.on_screen(w)});
  return select_window_list(options, relative_to, entries);
}

std::optional<std::vector<Dictionary>> Desktop::window_descriptions(
    const std::vector<WindowId>& ids, const Caller& caller) const {
  std::lock_guard lock(mutex_);
  // Ids that are unknown or closed are skipped, so the result may hold fewer entries than ids.
  if (state_->failing_calls.count("CGWindowListCreateDescriptionFromArray")) return std::nullopt;
  std::vector<Dictionary> out;
  for (WindowId id : ids)
    if (const WindowSpec* w = state_->find_window(id))
      out.push_back(state_->describe(*w, caller.pid));
  return out;
}

DisplayId Desktop::main_display() const {
  std::lock_guard lock(mutex_);
  // check_spec guarantees at least one display.
  return state_->spec.displays.front().id;
}

Rect Desktop::display_bounds(DisplayId id) const {
  std::lock_guard lock(mutex_);
  const DisplaySpec* d = state_->find_display(id);
  // An unknown id gives an empty Rect.
  return d ? d->frame : Rect{};
}

CgResult<std::vector<DisplayId>> Desktop::displays_with_point(Point p, uint32_t max) const {
  std::lock_guard lock(mutex_);
  std::vector<DisplayId> out;
  for (const auto& d : state_->spec.displays)
    if (d.frame.contains(p) && out.size() < max) out.push_back(d.id);
  return out;
}

std::vector<DisplayId> Desktop::online_displays() const {
  std::lock_guard lock(mutex_);
  std::vector<DisplayId> out;
  for (const auto& d : state_->spec.displays)
    out.push_back(d.id);
  return out;
}

std::optional<std::string> Desktop::display_uuid(DisplayId id) const {
  std::lock_guard lock(mutex_);
  const DisplaySpec* d = state_->find_display(id);
  return d ? std::optional<std::string>(d->uuid) : std::nullopt;
}

std::vector<NsScreen> Desktop::screens() const {
  std::lock_guard lock(mutex_);
  const State& s = *state_;
  // Flips to a bottom-left origin: y becomes h minus max_y. With a 900-high primary, the visible
  // rect (0, 25, 1440, 875) becomes (0, 0, 1440, 875).
  const double h = s.primary_height();
  auto flip = [h](const Rect& r) {
    return Rect::make(r.x(), h - r.max_y(), r.width(), r.height());
  };
  std::vector<NsScreen> out;
  for (const auto& d : s.spec.displays) {
    NsScreen screen;
    screen.frame = flip(d.frame);
    screen.visible_frame = flip(s.visible_top_left(d));
    screen.backing_scale_factor = d.scale;
    // The resolution is 72 per point times the scale, e.g. 144 at scale 2.
    screen.device_description = Dictionary{
        {"NSScreenNumber", Value(d.id)},
        {"NSDeviceSize", Value(d.frame.size)},
        {"NSDeviceIsScreen", Value("YES")},
        {"NSDeviceResolution", Value(Size{72.0 * d.scale, 72.0 * d.scale})},
    };
    // Recorded entries override the generated ones, and a recorded null removes a key, as in
    // describe.
    for (const auto& [key, value] : d.device_description) {
      if (value.is_null()) {
        screen.device_description.erase(key);
      } else {
        screen.device_description[key] = value;
      }
    }
    out.push_back(std::move(screen));
  }
  return out;
}

bool Desktop::is_connection(ConnectionId cid) const {
  std::lock_guard lock(mutex_);
  return state_->pid_for_connection(cid).has_value();
}

CgResult<Rect> Desktop::window_bounds(ConnectionId cid, WindowId id) const {
  // is_connection takes mutex_ itself, so it runs before the lock here; std::mutex is not
  // recursive.
  if (!is_connection(cid)) return CgError::InvalidConnection;
  std::lock_guard lock(mutex_);
  const WindowSpec* w = state_->find_window(id);
  if (!w) return CgError::IllegalArgument;
  return w->bounds;
}

CgResult<WindowLevel> Desktop::window_level(ConnectionId cid, WindowId id) const {
  if (!is_connection(cid)) return CgError::InvalidConnection;
  std::lock_guard lock(mutex_);
  const WindowSpec* w = state_->find_window(id);
  if (!w) return CgError::IllegalArgument;
  return w->level;
}

CgResult<Value> Desktop::window_property(ConnectionId cid, WindowId id,
                                         std::string_view name) const {
  if (!is_connection(cid)) return CgError::InvalidConnection;
  std::lock_guard lock(mutex_);
  const WindowSpec* w = state_->find_window(id);
  if (!w) return CgError::IllegalArgument;
  // A recorded property wins; a recorded null counts as missing. Without a record only the title
  // is answered, from the name or an empty string.
  if (const Value* v = find(w->properties, name)) {
    if (v->is_null()) return CgError::Failure;  // recorded as missing
    return *v;
  }
  if (name == window_key::kCGSWindowTitle) return Value(w->name.value_or(""));
  return CgError::Failure;
}

CgResult<ConnectionId> Desktop::window_owner(ConnectionId cid, WindowId id) const {
  if (!is_connection(cid)) return CgError::InvalidConnection;
  std::lock_guard lock(mutex_);
  const WindowSpec* w = state_->find_window(id);
  if (!w) return CgError::IllegalArgument;
  // Looks up the owner's connection without creating one, so an unknown owner gives Failure.
  auto owner = state_->known_connection_for(w->pid);
  if (!owner) return CgError::Failure;
  return *owner;
}

CgResult<Pid> Desktop::connection_pid(ConnectionId owner) const {
  std::lock_guard lock(mutex_);
  if (auto pid = state_->pid_for_connection(owner)) return *pid;
  return CgError::IllegalArgument;
}

std::optional<std::vector<SpaceId>> Desktop::spaces_for_windows(
    ConnectionId cid, uint32_t mask, const std::vector<WindowId>& ids) const {
  if (!is_connection(cid)) return std::nullopt;
  std::lock_guard lock(mutex_);
  const State& s = *state_;
  // A current space is wanted when the mask includes current spaces, any other space when it
  // includes others; the visible bit drops every space not current. Each space appears once, in
  // the order first met.
  if (s.failing_calls.count("CGSCopySpacesForWindows")) return std::nullopt;
  std::vector<SpaceId> out;
  for (WindowId id : ids) {
    const WindowSpec* w = s.find_window(id);
    if (!w) continue;
    for (SpaceId space : s.window_spaces(*w)) {
      bool current = s.space_is_current(space);
      bool wanted =
          current ? (mask & space_mask::kIncludesCurrent) : (mask & space_mask::kIncludesOthers);
      if ((mask & space_mask::kVisible) && !current) wanted = false;
      if (wanted && std::find(out.begin(), out.end(), space) == out.end()) out.push_back(space);
    }
  }
  return out;
}

int32_t Desktop::space_type(SpaceId id) const {
  std::lock_guard lock(mutex_);
  const SpaceSpec* s = state_->find_space(id);
  // 0 for an unknown space.
  return s ? s->type : 0;
}

SpaceId Desktop::current_space_for_display_uuid(std::string_view uuid) const {
  std::lock_guard lock(mutex_);
  for (const auto& d : state_->spec.displays)
    if (d.uuid == uuid) return d.current_space;
  return 0;
}

void Desktop::add_windows_to_spaces(const std::vector<WindowId>& ids,
                                    const std::vector<SpaceId>& spaces) {
  std::lock_guard lock(mutex_);
  for (WindowId id : ids) {
    WindowSpec* w = state_->find_window(id);
    // Windows on all spaces are skipped; unknown spaces and ones already listed are not added.
    if (!w || w->all_spaces) continue;
    for (SpaceId space : spaces)
      if (state_->find_space(space) &&
          std::find(w->spaces.begin(), w->spaces.end(), space) == w->spaces.end())
        w->spaces.push_back(space);
  }
}

void Desktop::remove_windows_from_spaces(const std::vector<WindowId>& ids,
                                         const std::vector<SpaceId>& spaces) {
  std::lock_guard lock(mutex_);
  for (WindowId id : ids) {
    WindowSpec* w = state_->find_window(id);
    if (!w) continue;
    // A window on all spaces is first given an explicit list of every space: with spaces 1, 2 and
    // 3, removing 2 leaves [1, 3] and all_spaces false.
    if (w->all_spaces) {
      w->spaces = state_->window_spaces(*w);
      w->all_spaces = false;
    }
    std::erase_if(w->spaces, [&](SpaceId s) {
      return std::find(spaces.begin(), spaces.end(), s) != spaces.end();
    });
  }
}

std::optional<SlsWindowQuery> Desktop::query_windows(ConnectionId cid,
                                                     const std::vector<WindowId>& ids) const {
  if (!is_connection(cid)) return std::nullopt;
  std::lock_guard lock(mutex_);
  // Only windows found open by id get a record.
  if (state_->failing_calls.count("SLSWindowQueryWindows")) return std::nullopt;
  SlsWindowQuery query;
  for (WindowId id : ids)
    if (const WindowSpec* w = state_->find_window(id))
      query.windows.push_back(SlsWindowRecord{w->id, w->parent, w->level, w->pid});
  return query;
}

// ---- driving ----

void Desktop::set_trust(TrustSpec trust) {
  std::lock_guard lock(mutex_);
  state_->spec.trust = trust;
}

void Desktop::set_power(PowerSpec power) {
  std::lock_guard lock(mutex_);
  state_->spec.power = power;
}

// Names must match exactly the ones the queries test, such as CGWindowListCopyWindowInfo.
void Desktop::set_call_failing(const std::string& call, bool failing) {
  std::lock_guard lock(mutex_);
  if (failing) {
    state_->failing_calls.insert(call);
  } else {
    state_->failing_calls.erase(call);
  }
}

Result<void> Desktop::add_window(WindowSpec window, bool front) {
  // Runs before the lock since it touches only the argument; it comes before the id default so a
  // recorded number can supply the id.
  absorb_description(window);
  std::lock_guard lock(mutex_);
  State& s = *state_;
  if (window.id == 0) window.id = s.next_window_id;
  // find_window sees only open windows, so an id held only by a closed window is accepted.
  if (s.find_window(window.id))
    return make_error(fmt::format("window {} already exists", window.id));
  for (SpaceId space : window.spaces)
    if (!s.find_space(space)) return make_error(fmt::format("space {} does not exist", space));
  s.next_window_id = std::max(s.next_window_id, window.id + 1);
  s.connection_for(window.pid);
  WindowId id = window.id;
  // Inserted at the head, then raise moves it behind any window of a higher level.
  if (front) {
    s.spec.windows.insert(s.spec.windows.begin(), std::move(window));
    s.layout_changed();
    s.raise(id);
  } else {
    s.spec.windows.push_back(std::move(window));
    s.layout_changed();
  }
  return {};
}

bool Desktop::remove_window(WindowId id) {
  std::lock_guard lock(mutex_);
  auto& windows = state_->spec.windows;
  auto before = windows.size();
  // Removes every entry with that id, closed ones included.
  std::erase_if(windows, [&](const WindowSpec& w) { return w.id == id; });
  state_->layout_changed();
  return windows.size() != before;
}

bool Desktop::change_window(WindowId id, const std::function<void(WindowSpec&)>& change) {
  std::lock_guard lock(mutex_);
  WindowSpec* w = state_->find_window(id);
  if (!w) return false;
  // Copied before the change so changed fields can be compared; the id is restored after.
  WindowSpec before = *w;
  change(*w);
  w->id = before.id;  // the number is the window's identity
  if (w->closed != before.closed) state_->layout_changed();
  // A field written here replaces what the recorded description said about it.
  if (w->bounds != before.bounds) w->description.erase(std::string(window_key::kBounds));
  if (w->name != before.name) w->description.erase(std::string(window_key::kName));
  if (w->level != before.level) w->description.erase(std::string(window_key::kLayer));
  if (w->ordered_in != before.ordered_in)
    w->description.erase(std::string(window_key::kIsOnscreen));
  return true;
}

bool Desktop::raise_window(WindowId id) {
  std::lock_guard lock(mutex_);
  // Only an open window can be raised, though raise itself would also find closed ones.
  if (!state_->find_window(id)) return false;
  state_->raise(id);
  return true;
}

bool Desktop::set_current_space(DisplayId display, SpaceId space) {
  std::lock_guard lock(mutex_);
  const SpaceSpec* s = state_->find_space(space);
  // The space must exist and belong to the given display.
  if (!s || s->display != display) return false;
  for (auto& d : state_->spec.displays)
    if (d.id == display) d.current_space = space;
  return true;
}

// ---- what happened ----

std::vector<PostedEvent> Desktop::posted_events() const {
  std::lock_guard lock(mutex_);
  // Copies are returned; events recorded later do not show up in them.
  return state_->posted;
}

void Desktop::clear_posted_events() {
  std::lock_guard lock(mutex_);
  state_->posted.clear();
}

std::vector<AxRecord> Desktop::ax_records() const {
  std::lock_guard lock(mutex_);
  return state_->ax_records;
}

std::vector<std::string> Desktop::opened_urls() const {
  std::lock_guard lock(mutex_);
  return state_->opened_urls;
}

std::vector<FrontProcessRecord> Desktop::front_process_requests() const {
  std::lock_guard lock(mutex_);
  return state_->front_requests;
}

std::vector<Point> Desktop::warps() const {
  std::lock_guard lock(mutex_);
  return state_->warps;
}

int Desktop::finish_launching_calls(Pid pid) const {
  std::lock_guard lock(mutex_);
  auto it = state_->processes.find(pid);
  return it == state_->processes.end() ? 0 : it->second.finish_launching_calls;
}

std::vector<SentEventRecord> Desktop::sent_events() const {
  std::lock_guard lock(mutex_);
  return state_->sent_events;
}

std::vector<std::string> Desktop::capture_requests() const {
  std::lock_guard lock(mutex_);
  return state_->capture_requests;
}

std::vector<WindowId> Desktop::stacking_order() const {
  std::lock_guard lock(mutex_);
  std::vector<WindowId> out;
  // Front to back, closed windows left out.
  for (const auto& w : state_->spec.windows)
    if (!w.closed) out.push_back(w.id);
  return out;
}

std::optional<WindowSpec> Desktop::window(WindowId id) const {
  std::lock_guard lock(mutex_);
  // Unlike find_window, this also returns closed windows, the first entry with the id.
  for (const auto& w : state_->spec.windows)
    if (w.id == id) return w;
  return std::nullopt;
}

std::string Desktop::typed_text(WindowId id) const {
  std::lock_guard lock(mutex_);
  auto found = state_->typed_text.find(id);
  // Empty when nothing has been typed into the window.
  return found == state_->typed_text.end() ? std::string() : found->second;
}

std::optional<ApplicationSpec> Desktop::application(Pid pid) const {
  std::lock_guard lock(mutex_);
  const ApplicationSpec* app = state_->find_app(pid);
  return app ? std::optional<ApplicationSpec>(*app) : std::nullopt;
}

TrustSpec Desktop::trust() const {
  std::lock_guard lock(mutex_);
  return state_->spec.trust;
}

PowerSpec Desktop::power() const {
  std::lock_guard lock(mutex_);
  return state_->spec.power;
}

OperatingSystemVersion Desktop::os_version() const {
  std::lock_guard lock(mutex_);
  return state_->spec.os_version;
}

}  // namespace platform::sim
