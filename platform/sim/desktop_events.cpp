// The input side of the simulated desktop: the pointer and buttons, posting, hardware input,
// event taps and the application event queues.
#include <algorithm>

#include "platform/clock.h"
#include "platform/sim/desktop.h"
#include "platform/sim/desktop_state.h"

namespace platform::sim {

namespace {

bool is_pointer_type(EventType type) {
  return (type >= event_type::kLeftMouseDown && type <= event_type::kRightMouseDragged) ||
         (type >= event_type::kOtherMouseDown && type <= event_type::kOtherMouseDragged);
}

bool is_mouse_type(EventType type) {
  return is_pointer_type(type) || type == event_type::kScrollWheel;
}

// The button a press or release changes, and whether it goes down.
std::optional<std::pair<uint32_t, bool>> button_change(const Event& e) {
  switch (e.type) {
    case event_type::kLeftMouseDown:
      return std::make_pair(0u, true);
    case event_type::kLeftMouseUp:
      return std::make_pair(0u, false);
    case event_type::kRightMouseDown:
      return std::make_pair(1u, true);
    case event_type::kRightMouseUp:
      return std::make_pair(1u, false);
    case event_type::kOtherMouseDown:
    case event_type::kOtherMouseUp: {
      auto button = static_cast<uint32_t>(e.integer_field(EventField::kCGMouseEventButtonNumber));
      return std::make_pair(button, e.type == event_type::kOtherMouseDown);
    }
    default:
      return std::nullopt;
  }
}

// Which tap locations see an event that enters the stream at `entry`.
bool tap_sees(TapLocation tap, PostTarget entry) {
  switch (entry) {
    case PostTarget::Hardware:
    case PostTarget::HidTap:
      return true;
    case PostTarget::SessionTap:
      return tap != TapLocation::HID;
    case PostTarget::AnnotatedSessionTap:
      return tap == TapLocation::AnnotatedSession;
    case PostTarget::Pid:
      return false;
  }
  return false;
}

constexpr size_t kApplicationQueueLimit = 1024;

bool is_key_type(EventType type) {
  return type == event_type::kKeyDown || type == event_type::kKeyUp ||
         type == event_type::kFlagsChanged;
}

constexpr int16_t kApplicationActivated = 1;  // NSEventSubtypeApplicationActivated

// A scene application's window takes a typed key as a text editor does. Only the most recent
// text is kept, so a flood of keys costs bounded memory.
constexpr size_t kTypedTextLimit = 4096;

void type_into(std::string& text, const Event& key) {
  if (key.flags & (event_flags::kCommand | event_flags::kControl)) return;
  for (char c : key.characters) {
    if (c == '\x7f' || c == '\b') {
      // One character back: the last UTF-8 lead byte and what follows it.
      while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
      if (!text.empty()) text.pop_back();
    } else if (c == '\r' || c == '\n') {
      text += '\n';
    } else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') {
      text += c;
    }
  }
  if (text.size() > kTypedTextLimit) {
    size_t cut = text.size() - kTypedTextLimit;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
      ++cut;
    text.erase(0, cut);
  }
}

// The accessibility node standing for a window, in an application's tree.
const AxNodeSpec* node_for_window(const AxNodeSpec& node, WindowId id) {
  if (node.window_number == id) return &node;
  for (const auto& child : node.children)
    if (const AxNodeSpec* found = node_for_window(child, id)) return found;
  return nullptr;
}

// The window a pointer or AppKit event posted to a process names: the window-under-pointer
// field, else its window number; only a window of that process.
WindowId named_window(const Desktop::State& s, Pid pid, const Event& e) {
  int64_t id = e.integer_field(EventField::kCGMouseEventWindowUnderMousePointer);
  if (id == 0) id = e.window_number;
  if (id <= 0 || id > int64_t{UINT32_MAX}) return 0;
  const WindowSpec* w = s.find_window(static_cast<WindowId>(id));
  return w && w->pid == pid && !w->closed ? w->id : 0;
}

}  // namespace

WindowId Desktop::State::key_window_of(Pid pid) const {
  auto owned = [&](WindowId id) {
    const WindowSpec* w = find_window(id);
    return w && w->pid == pid && !w->closed;
  };
  if (auto it = processes.find(pid); it != processes.end() && owned(it->second.key_window))
    return it->second.key_window;
  if (auto it = key_windows.find(pid); it != key_windows.end() && owned(it->second))
    return it->second;
  if (const ApplicationSpec* app = find_app(pid); app && app->focused_window) {
    const AxNodeSpec* node = find_node(*app, app->focused_window);
    if (node && node->window_number && owned(*node->window_number)) return *node->window_number;
  }
  for (const auto& w : spec.windows)
    if (w.pid == pid && !w.closed && on_screen(w)) return w.id;
  return 0;
}

void Desktop::State::make_key(Pid pid, WindowId id) {
  key_windows[pid] = id;
  if (auto it = processes.find(pid); it != processes.end()) it->second.key_window = id;
  // Accessibility reports the key window as the focused one.
  if (ApplicationSpec* app = find_app(pid))
    if (const AxNodeSpec* node = node_for_window(app->ax, id)) app->focused_window = node->id;
}

EventSource Desktop::create_event_source(EventSourceStateId state) {
  std::lock_guard lock(mutex_);
  EventSource source;
  source.id = state_->next_id++;
  source.state_id = state == event_source_state::kPrivate ? state_->next_private_state++ : state;
  return source;
}

bool Desktop::button_state(EventSourceStateId state, uint32_t button) const {
  std::lock_guard lock(mutex_);
  const auto& buttons = state_->buttons;
  if (state == event_source_state::kCombinedSession) {
    return std::any_of(buttons.begin(), buttons.end(),
                       [&](const auto& entry) { return entry.second.count(button) != 0; });
  }
  auto it = buttons.find(state);
  return it != buttons.end() && it->second.count(button) != 0;
}

Point Desktop::pointer() const {
  std::lock_guard lock(mutex_);
  return state_->spec.pointer;
}

double Desktop::main_display_height() const {
  std::lock_guard lock(mutex_);
  return state_->primary_height();
}

void Desktop::set_pointer(Point p) {
  std::lock_guard lock(mutex_);
  state_->spec.pointer = p;
}

namespace {

// Applies one event entering the stream and answers the taps that must see it.
struct Entry {
  PostedEvent record;
  std::vector<EventTap> taps;
};

// The button state an event changes: the hardware's own, or the poster's source state.
EventSourceStateId source_state(PostTarget target, const Event& event) {
  if (target == PostTarget::Hardware) return event_source_state::kHIDSystem;
  EventSourceStateId state =
      event.has_field(EventField::kCGEventSourceStateID)
          ? static_cast<EventSourceStateId>(event.integer_field(EventField::kCGEventSourceStateID))
          : event_source_state::kCombinedSession;
  return state == event_source_state::kHIDSystem ? event_source_state::kCombinedSession : state;
}

bool is_press(EventType type) {
  return type == event_type::kLeftMouseDown || type == event_type::kRightMouseDown ||
         type == event_type::kOtherMouseDown;
}

bool is_drag_or_release(EventType type) {
  return type == event_type::kLeftMouseDragged || type == event_type::kRightMouseDragged ||
         type == event_type::kOtherMouseDragged || type == event_type::kLeftMouseUp ||
         type == event_type::kRightMouseUp || type == event_type::kOtherMouseUp;
}

// A press sets the state's grab to the window it reaches; its drags and releases go there
// while the window lasts; the grab ends with the state's last button (the held set was already
// updated for this event).
WindowId grabbed_window(Desktop::State& s, EventSourceStateId state, EventType type,
                        WindowId under_pointer) {
  WindowId window = under_pointer;
  if (is_press(type)) {
    if (under_pointer) {
      s.pointer_grabs[state] = under_pointer;
    } else {
      s.pointer_grabs.erase(state);
    }
  } else if (is_drag_or_release(type)) {
    if (auto it = s.pointer_grabs.find(state); it != s.pointer_grabs.end()) {
      const WindowSpec* w = s.find_window(it->second);
      if (w && !w->closed) window = w->id;
    }
  }
  if (s.buttons[state].empty()) s.pointer_grabs.erase(state);
  return window;
}

// Moves the window the window server is dragging with the pointer; true when the event went
// to that drag. The left button's release ends it.
bool window_drag_step(Desktop::State& s, const Event& event) {
  if (!s.window_drag) return false;
  const Desktop::State::WindowDrag drag = *s.window_drag;
  WindowSpec* w = s.find_window(drag.window);
  if (!w || w->closed) {
    s.window_drag.reset();
    return false;
  }
  w->bounds.origin = Point{drag.origin.x + s.spec.pointer.x - drag.anchor.x,
                           drag.origin.y + s.spec.pointer.y - drag.anchor.y};
  if (event.type == event_type::kLeftMouseUp) s.window_drag.reset();
  return true;
}

}  // namespace

static Entry enter_stream(Desktop::State& s, PostTarget target, Pid poster, Pid pid, Event event,
                          std::vector<Desktop::TapEntry>& taps) {
  Entry entry;
  if (target != PostTarget::Hardware && poster != 0)
    event.set_integer_field(EventField::kCGEventSourceUnixProcessID, poster);
  if (target == PostTarget::Pid)
    event.set_integer_field(EventField::kCGEventTargetUnixProcessID, pid);
  const bool into_stream = target != PostTarget::Pid;
  const bool pointer_in_stream = into_stream && is_pointer_type(event.type);
  if (pointer_in_stream) s.spec.pointer = event.location;
  const EventSourceStateId state = source_state(target, event);
  if (auto change = button_change(event)) {
    auto& held = s.buttons[state];
    if (change->second) {
      held.insert(change->first);
    } else {
      held.erase(change->first);
    }
  }
  entry.record.target = target;
  entry.record.pid = pid;
  entry.record.poster_pid = poster;
  const bool dragging_window = pointer_in_stream && window_drag_step(s, event);
  if (into_stream && is_mouse_type(event.type)) {
    Point at = event.type == event_type::kScrollWheel ? s.spec.pointer : event.location;
    entry.record.window_under_pointer = s.window_at(at);
  }
  // The window pointer input in the stream reaches: none while the window server drags a
  // window, the window the press went to while its buttons are held, else the one under it.
  WindowId pointer_window = entry.record.window_under_pointer;
  if (pointer_in_stream) pointer_window = grabbed_window(s, state, event.type, pointer_window);
  if (dragging_window) pointer_window = 0;
  // Where the event goes: pointer input in the stream to that window, keys to the key window
  // of the frontmost application, anything posted to a process to that process (its keys to
  // its key window, its pointer events to the window they name).
  Pid receiver = 0;
  if (target == PostTarget::Pid) {
    receiver = pid;
  } else if (pointer_window) {
    receiver = s.find_window(pointer_window)->pid;
  } else if (is_key_type(event.type)) {
    for (const auto& app : s.spec.applications)
      if (app.frontmost) receiver = app.pid;
  }
  if (is_key_type(event.type)) {
    entry.record.window = receiver ? s.key_window_of(receiver) : 0;
    const WindowSpec* key_window = s.find_window(entry.record.window);
    if (event.type == event_type::kKeyDown && key_window && !key_window->created_by_system)
      type_into(s.typed_text[key_window->id], event);
  } else if (target == PostTarget::Pid) {
    entry.record.window = named_window(s, pid, event);
  } else {
    entry.record.window = pointer_window;
  }
  // An application told it was activated at a window raises that window and makes it key.
  if (target == PostTarget::Pid && event.type == event_type::kAppKitDefined &&
      event.subtype == kApplicationActivated && entry.record.window) {
    s.raise(entry.record.window);
    s.make_key(pid, entry.record.window);
  }
  if (auto it = s.processes.find(receiver); it != s.processes.end() && it->second.connected) {
    auto& queue = it->second.app_events;
    if (queue.size() >= kApplicationQueueLimit) queue.pop_front();
    Event delivered = event;
    if (is_key_type(event.type) && entry.record.window)
      delivered.window_number = entry.record.window;
    if (target != PostTarget::Pid && pointer_window) {
      // AppKit hands the window its number and the point in the window's own coordinates.
      const WindowSpec* w = s.find_window(pointer_window);
      Point at = event.type == event_type::kScrollWheel ? s.spec.pointer : event.location;
      delivered.window_number = w->id;
      delivered.location_in_window = Point{at.x - w->bounds.x(), w->bounds.max_y() - at.y};
    }
    queue.push_back(std::move(delivered));
  }
  entry.record.event = std::move(event);
  // Every live tap is kept, matching or not: the last reference to a tap must never be
  // dropped under the desktop's lock, since releasing a tap takes that lock.
  std::erase_if(taps, [](const Desktop::TapEntry& t) { return t.tap.expired(); });
  for (const auto& t : taps)
    if (auto tap = t.tap.lock()) entry.taps.push_back(std::move(tap));
  s.posted.push_back(entry.record);
  return entry;
}

namespace {

void deliver(const Entry& entry) {
  for (const auto& tap : entry.taps)
    if (tap_sees(tap->location(), entry.record.target))
      tap->deliver(entry.record.event.type, entry.record.event);
}

PostTarget target_of(TapLocation tap) {
  switch (tap) {
    case TapLocation::HID:
      return PostTarget::HidTap;
    case TapLocation::Session:
      return PostTarget::SessionTap;
    case TapLocation::AnnotatedSession:
      return PostTarget::AnnotatedSessionTap;
  }
  return PostTarget::HidTap;
}

}  // namespace

void Desktop::post(const Caller& caller, TapLocation tap, const Event& event) {
  Entry entry;
  {
    std::lock_guard lock(mutex_);
    entry = enter_stream(*state_, target_of(tap), caller.pid, 0, event, state_->taps);
  }
  deliver(entry);
}

void Desktop::post_to_pid(const Caller& caller, Pid pid, const Event& event) {
  Entry entry;
  {
    std::lock_guard lock(mutex_);
    entry = enter_stream(*state_, PostTarget::Pid, caller.pid, pid, event, state_->taps);
  }
  deliver(entry);
}

void Desktop::inject_hardware_event(const Event& event) {
  Entry entry;
  {
    std::lock_guard lock(mutex_);
    entry = enter_stream(*state_, PostTarget::Hardware, 0, 0, event, state_->taps);
  }
  deliver(entry);
}

void Desktop::hardware_move(Point to) {
  Event e;
  e.location = to;
  e.timestamp = Clock::uptime_nanoseconds();
  e.type = event_type::kMouseMoved;
  {
    std::lock_guard lock(mutex_);
    const auto& held = state_->buttons[event_source_state::kHIDSystem];
    if (held.count(0)) {
      e.type = event_type::kLeftMouseDragged;
    } else if (held.count(1)) {
      e.type = event_type::kRightMouseDragged;
      e.set_integer_field(EventField::kCGMouseEventButtonNumber, 1);
    } else if (!held.empty()) {
      e.type = event_type::kOtherMouseDragged;
      e.set_integer_field(EventField::kCGMouseEventButtonNumber, *held.begin());
    }
    Point from = state_->spec.pointer;
    e.set_integer_field(EventField::kCGMouseEventDeltaX, static_cast<int64_t>(to.x - from.x));
    e.set_integer_field(EventField::kCGMouseEventDeltaY, static_cast<int64_t>(to.y - from.y));
  }
  inject_hardware_event(e);
}

void Desktop::hardware_button(Point at, uint32_t button, bool down, int64_t clicks) {
  Event e;
  e.location = at;
  e.timestamp = Clock::uptime_nanoseconds();
  if (button == 0) {
    e.type = down ? event_type::kLeftMouseDown : event_type::kLeftMouseUp;
  } else if (button == 1) {
    e.type = down ? event_type::kRightMouseDown : event_type::kRightMouseUp;
  } else {
    e.type = down ? event_type::kOtherMouseDown : event_type::kOtherMouseUp;
  }
  e.set_integer_field(EventField::kCGMouseEventButtonNumber, button);
  e.set_integer_field(EventField::kCGMouseEventClickState, clicks);
  e.set_double_field(EventField::kCGMouseEventPressure, down ? 1.0 : 0.0);
  inject_hardware_event(e);
}

void Desktop::hardware_key(uint16_t keycode, bool down, uint64_t flags) {
  Event e;
  e.type = down ? event_type::kKeyDown : event_type::kKeyUp;
  e.flags = flags;
  e.timestamp = Clock::uptime_nanoseconds();
  e.location = pointer();
  e.set_integer_field(EventField::kCGKeyboardEventKeycode, keycode);
  inject_hardware_event(e);
}

void Desktop::hardware_scroll(int32_t delta_y, int32_t delta_x) {
  Event e;
  e.type = event_type::kScrollWheel;
  e.timestamp = Clock::uptime_nanoseconds();
  e.location = pointer();
  e.scroll_unit = ScrollUnit::Line;
  e.wheel_count = 2;
  e.set_integer_field(EventField::kCGScrollWheelEventDeltaAxis1, delta_y);
  e.set_integer_field(EventField::kCGScrollWheelEventDeltaAxis2, delta_x);
  inject_hardware_event(e);
}

void Desktop::warp_pointer(const Caller&, Point p) {
  std::lock_guard lock(mutex_);
  state_->spec.pointer = p;
  state_->warps.push_back(p);
}

bool Desktop::may_tap(const Caller&, TapOptions options) const {
  std::lock_guard lock(mutex_);
  const TrustSpec& trust = state_->spec.trust;
  if (options == TapOptions::ListenOnly) return trust.input_monitoring || trust.accessibility;
  return trust.accessibility;
}

void Desktop::add_tap(const Caller& caller, const EventTap& tap) {
  std::lock_guard lock(mutex_);
  state_->taps.push_back(TapEntry{tap, tap->id(), caller.pid});
}

void Desktop::forget_tap(uint64_t tap_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(state_->taps, [&](const TapEntry& t) { return t.id == tap_id; });
}

uint64_t Desktop::taps_alive() const {
  std::lock_guard lock(mutex_);
  return static_cast<uint64_t>(std::count_if(state_->taps.begin(), state_->taps.end(),
                                             [](const TapEntry& t) { return !t.tap.expired(); }));
}

void Desktop::disable_tap(uint64_t tap_id, bool by_timeout) {
  EventTap tap;
  Event notice;
  {
    std::lock_guard lock(mutex_);
    for (const auto& t : state_->taps)
      if (t.id == tap_id) tap = t.tap.lock();
    notice.type =
        by_timeout ? event_type::kTapDisabledByTimeout : event_type::kTapDisabledByUserInput;
    notice.location = state_->spec.pointer;
  }
  if (!tap) return;
  tap->set_enabled(false);
  tap->deliver(notice.type, notice);
}

std::optional<Event> Desktop::next_application_event(const Caller& caller, uint64_t mask,
                                                     bool dequeue) {
  std::lock_guard lock(mutex_);
  auto it = state_->processes.find(caller.pid);
  if (it == state_->processes.end()) return std::nullopt;
  auto& queue = it->second.app_events;
  auto match = std::find_if(queue.begin(), queue.end(), [&](const Event& e) {
    return mask == ~uint64_t{0} || (mask & event_mask_bit(e.type)) != 0;
  });
  if (match == queue.end()) return std::nullopt;
  Event e = *match;
  if (dequeue) queue.erase(match);
  return e;
}

}  // namespace platform::sim
