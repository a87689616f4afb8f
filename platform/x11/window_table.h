// The window table: every window the window server lists, kept current by X events so that a
// window list makes no request.
//
// It follows the root window (SubstructureNotify: its children and their stacking;
// PropertyChange: the EWMH client list, active window, desktops and work area), every listed
// window (PropertyChange for its properties, StructureNotify for its geometry) and every
// ancestor between a listed window and the root (StructureNotify), so that a window's client
// area in root coordinates is known without asking. Listed windows are the window manager's
// clients (_NET_CLIENT_LIST_STACKING) and the mapped override-redirect children of the root.
//
// The state is read from the server once, pipelined (load), then changed only by events on the
// connection thread; what events leave to fetch (a property that changed, a new window) is
// fetched, pipelined, once the batch of events is handled. Readers on any thread take the
// latest snapshot, an immutable copy published after every change.
#pragma once

#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/x11/connection.h"
#include "platform/x11/event_thread.h"
#include "platform/x11/window_record.h"

namespace platform::x11 {

// What the root window says about the desktop (EWMH).
struct DesktopState {
  // The window manager's own window that _NET_SUPPORTING_WM_CHECK names (XCB_NONE without an
  // EWMH window manager); never listed.
  xcb_window_t window_manager = XCB_NONE;
  uint32_t desktops = 0;  // _NET_NUMBER_OF_DESKTOPS
  std::optional<uint32_t> current_desktop;
  xcb_window_t active = XCB_NONE;  // _NET_ACTIVE_WINDOW
  std::vector<uint32_t> workarea;  // _NET_WORKAREA: x, y, width, height per desktop

  // The work area of the current desktop, in root coordinates.
  std::optional<Rect> current_workarea() const;
};

struct TableSnapshot {
  DesktopState desktop;
  std::vector<ListedWindow> windows;  // front to back
  std::unordered_map<xcb_window_t, size_t> index;
  uint64_t generation = 0;

  const ListedWindow* find(xcb_window_t id) const {
    auto it = index.find(id);
    return it == index.end() ? nullptr : &windows[it->second];
  }
};

class WindowTable {
 public:
  explicit WindowTable(Connection& connection);

  // Reads the root's state, its children and every listed window from the server, each round
  // of requests pipelined, and starts following their changes. Called before the connection
  // thread handles events: the events of changes made meanwhile are applied afterwards.
  void load();
  // Subscribes to the events the table follows on `thread` (before any other subscriber) and
  // settles after every batch of events.
  void attach(EventThread& thread);

  // The latest state; never null after load().
  std::shared_ptr<const TableSnapshot> snapshot() const;
  // Waits up to `seconds` for a snapshot for which `accept` holds; the last one seen either way.
  std::shared_ptr<const TableSnapshot> wait_until(
      const std::function<bool(const TableSnapshot&)>& accept, double seconds) const;

  // ---- connection thread ----
  void handle(const xcb_generic_event_t& event);
  // Fetches what the events left to fetch and publishes a new snapshot when anything changed.
  void settle();

 private:
  // A window whose geometry the table follows: root children and the ancestors of listed
  // windows, and the listed windows themselves.
  struct Node {
    xcb_window_t parent = XCB_NONE;
    int32_t x = 0, y = 0;  // relative to the parent's inside
    uint32_t width = 0, height = 0, border = 0;
    bool mapped = false;
    bool override_redirect = false;
    bool input_only = false;
  };
  class Round;

  void fetch_root_properties(Round& round, const std::vector<xcb_atom_t>& atoms);
  void apply_root_property(xcb_atom_t atom, const xcb_get_property_reply_t* reply);
  // Attributes and geometry of a window; its parent when it is not known, and its structure
  // events (and more) when `select` names them.
  void fetch_node(Round& round, xcb_window_t window, std::optional<xcb_window_t> parent,
                  uint32_t select);
  void adopt(Round& round, const std::set<xcb_window_t>& windows);
  void read_listed(xcb_window_t window, const xcb_list_properties_reply_t* reply);
  void fetch_property(Round& round, xcb_window_t window, xcb_atom_t atom);
  void finish_round(Round& round);
  void apply_property(xcb_window_t window, xcb_atom_t atom, const xcb_get_property_reply_t* reply);
  std::string text_of(const xcb_get_property_reply_t* reply) const;
  std::optional<WindowType> window_type(xcb_atom_t type) const;
  uint32_t state_bit(xcb_atom_t state) const;
  void complete_records();
  void set_client_list(std::vector<xcb_window_t> stacking);
  void restack_root_child(xcb_window_t window, std::optional<xcb_window_t> above);
  void forget(xcb_window_t window);
  bool lists_override_redirect(xcb_window_t window, const Node& n) const;
  bool is_root_child(xcb_window_t window) const;
  std::optional<xcb_window_t> missing_ancestor(xcb_window_t window) const;
  void publish();
  ListedWindow listed(const WindowRecord& record) const;

  void on_create(const xcb_create_notify_event_t& e);
  void on_configure(const xcb_configure_notify_event_t& e);
  void on_reparent(const xcb_reparent_notify_event_t& e);
  void on_map(xcb_window_t window, bool mapped);
  void on_property(const xcb_property_notify_event_t& e);
  void on_circulate(const xcb_circulate_notify_event_t& e);

  Connection& c_;
  std::vector<xcb_atom_t> record_atoms_;  // the properties every listed window is read for
  std::vector<xcb_atom_t> root_atoms_;
  std::vector<EventThread::Subscription> subscriptions_;

  // Working state: the loading thread, then the connection thread only.
  std::unordered_map<xcb_window_t, Node> nodes_;
  std::vector<xcb_window_t> root_children_;    // bottom to top
  std::vector<xcb_window_t> client_stacking_;  // bottom to top
  std::unordered_map<xcb_window_t, WindowRecord> records_;
  DesktopState desktop_;
  std::set<std::pair<xcb_window_t, xcb_atom_t>> dirty_properties_;
  std::set<xcb_atom_t> dirty_root_;
  std::set<xcb_window_t> to_adopt_;
  std::set<xcb_window_t> nodes_to_fetch_;  // root children known only by name
  std::set<xcb_window_t> pid_unknown_;     // to ask X-Resource for
  std::set<xcb_window_t> wm_name_unread_;  // WM_NAME left unread behind a _NET_WM_NAME
  Round* follow_up_ = nullptr;  // while finish_round applies replies: where their requests go
  bool changed_ = false;

  mutable std::mutex snapshot_mutex_;
  mutable std::condition_variable published_;
  std::shared_ptr<const TableSnapshot> snapshot_;
};

}  // namespace platform::x11
