// The desktop's state, shared by the desktop's source files. Every function here expects the
// desktop's lock to be held.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sim/desktop.h"

namespace platform::sim {

struct Desktop::Process {
  Pid pid = 0;
  std::string name;
  ConnectionId connection = 0;
  std::deque<Event> app_events;
  std::optional<std::string> cursor;
  bool connected = false;  // talks to the desktop (application events are queued for it)
  WindowId key_window = 0;
  int finish_launching_calls = 0;
};

struct Desktop::TapEntry {
  std::weak_ptr<EventTapObject> tap;
  uint64_t id = 0;
  Pid owner = 0;
};

struct Desktop::ObserverEntry {
  std::weak_ptr<AxObserverObject> observer;
  uint64_t id = 0;
  Pid pid = 0;
  std::vector<std::pair<AxElement, std::string>> registrations;
};

struct Desktop::PasteboardState {
  int64_t change_count = 0;
  Pid owner = 0;
  std::vector<PasteboardItem> items;
  // Types each item's provider has answered, to send "finished" once all are answered.
  std::vector<std::set<std::string>> answered;
  bool finished_sent = false;
};

struct Desktop::State {
  DesktopSpec spec;  // windows front to back
  std::map<Pid, Process> processes;
  // Each process's window-server connection, the other way round; connections are never
  // given back.
  std::unordered_map<ConnectionId, Pid> connection_pids;
  ConnectionId next_connection = 0x1001;
  uint64_t next_id = 1;
  WindowId next_window_id = 1;
  EventSourceStateId next_private_state = 1000;
  // Buttons held per event-source state (kHIDSystem: the hardware).
  std::map<EventSourceStateId, std::set<uint32_t>> buttons;
  std::vector<TapEntry> taps;
  std::vector<ObserverEntry> observers;
  PasteboardState pasteboard;
  std::set<std::string> failing_calls;
  // Key windows that applications without AppKit windows of their own were made to take.
  std::map<Pid, WindowId> key_windows;
  // What the scene's applications show in their windows: the text typed into each.
  std::map<WindowId, std::string> typed_text;
  // The window each event-source state's pressed buttons went to: its drags and releases go
  // there too until every button of that state is up (the implicit pointer grab).
  std::map<EventSourceStateId, WindowId> pointer_grabs;
  // A window drag handed to the window server: the window keeps its offset from the pointer
  // until the left button goes up.
  struct WindowDrag {
    WindowId window = 0;
    Point anchor;  // the pointer where the drag began
    Point origin;  // the window's top-left corner then
  };
  std::optional<WindowDrag> window_drag;

  std::vector<PostedEvent> posted;
  std::vector<AxRecord> ax_records;
  std::vector<std::string> opened_urls;
  std::vector<FrontProcessRecord> front_requests;
  std::vector<Point> warps;
  std::vector<std::string> capture_requests;
  std::vector<SentEventRecord> sent_events;
  int ax_trust_prompts = 0;

  // Positions in spec.windows and spec.applications by id, so a look-up costs the same on a
  // desktop of 50 windows as on one of 1000. Built on first use after a change: whatever adds,
  // removes, reorders or closes windows (or adds or removes applications) calls
  // layout_changed().
  mutable std::unordered_map<WindowId, size_t> window_index;
  mutable std::unordered_map<Pid, size_t> app_index;
  mutable bool index_valid = false;
  void layout_changed() { index_valid = false; }
  void ensure_index() const;

  // Lookups.
  WindowSpec* find_window(WindowId id);
  const WindowSpec* find_window(WindowId id) const;
  const DisplaySpec* find_display(DisplayId id) const;
  const SpaceSpec* find_space(SpaceId id) const;
  ApplicationSpec* find_app(Pid pid);
  const ApplicationSpec* find_app(Pid pid) const;
  ConnectionId connection_for(Pid pid);
  std::optional<Pid> pid_for_connection(ConnectionId cid) const;
  std::optional<ConnectionId> known_connection_for(Pid pid) const;

  // Platform semantics.
  bool space_is_current(SpaceId id) const;
  std::vector<SpaceId> window_spaces(const WindowSpec& w) const;
  bool on_screen(const WindowSpec& w) const;
  std::string owner_name(const WindowSpec& w) const;
  Dictionary describe(const WindowSpec& w, Pid caller) const;
  Rect visible_top_left(const DisplaySpec& d) const;
  double primary_height() const;
  // The front-most on-screen window that takes clicks at the point; 0 when none.
  WindowId window_at(Point p) const;
  // Whether the window's shape (its bounds cut by its corner mask and input region) holds the
  // point.
  static bool takes_click_at(const WindowSpec& w, Point p);
  // Moves a window in front of every window of the same or a lower level.
  void raise(WindowId id);
  // The application's key window: the window it made key (AppKit or an activation), else its
  // accessibility focused window, else its front-most on-screen window; 0 when it has none.
  WindowId key_window_of(Pid pid) const;
  void make_key(Pid pid, WindowId id);

  // Accessibility tree lookups: the node and its parent's id (0 for the application).
  const AxNodeSpec* find_node(const ApplicationSpec& app, uint64_t node,
                              uint64_t* parent = nullptr) const;
  AxNodeSpec* find_node(ApplicationSpec& app, uint64_t node);
  // The application entry of a process that uses AppKit, created on first use.
  ApplicationSpec& ensure_app(Pid pid);
};

// Moves well-typed values of a recorded description into the window's fields; what is missing,
// malformed or unknown stays in the description, so it is answered exactly as recorded.
void absorb_description(WindowSpec& w);

}  // namespace platform::sim
