// One connection to an X display through XCB: opened with the atoms interned and the extensions
// queried in pipelined batches, closed when the owner goes. XCB is thread-safe: any thread may
// send requests and read replies on it; X events are read by the event thread only
// (event_thread.h).
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/types.h"
#include "platform/x11/atoms.h"
#include "trellune-shared/result.h"

namespace platform::x11 {

// XCB replies are malloc'd; Reply<T> frees them.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The extensions the backend knows. Their presence is checked once, at connection.
enum class Extension : size_t { RandR, Res, XFixes, Shape, XInput, XTest, kCount };

struct ExtensionInfo {
  bool present = false;
  uint8_t major_opcode = 0;
  uint8_t first_event = 0;
  uint8_t first_error = 0;
  uint32_t major_version = 0;  // as the server agreed to speak it
  uint32_t minor_version = 0;
};

class Connection {
 public:
  // Opens `display` (empty: $DISPLAY). The error names the display.
  static trellune_shared::Result<std::unique_ptr<Connection>> open(const std::string& display);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* get() const { return connection_; }
  // The display as named by the caller or $DISPLAY (":1"), for messages.
  const std::string& display_name() const { return display_name_; }
  xcb_screen_t* screen() const { return screen_; }
  int screen_number() const { return screen_number_; }
  xcb_window_t root() const { return screen_->root; }
  xcb_atom_t atom(Atom a) const { return atoms_[static_cast<size_t>(a)]; }
  // _NET_WM_CM_S<screen>: the selection a compositing manager of this screen owns.
  xcb_atom_t compositor_selection() const { return compositor_selection_; }
  // The first call reads the versions agreed, which were asked at connection without waiting:
  // their answers arrive while the caller's first requests are answered.
  const ExtensionInfo& extension(Extension e) const;
  // The EWMH helper library's connection (its atoms and request helpers), for client messages;
  // its atoms are interned at the first call. Nothing when they cannot be.
  xcb_ewmh_connection_t* ewmh();

  // An unmapped input-only window of this connection: the event thread's wake-up target and a
  // place for the backend's own properties (server timestamps, selections).
  xcb_window_t own_window() const { return own_window_; }

  // Events this connection wants on a window of its own besides what the window table follows
  // there: X keeps one event mask per client and window, so the table selects its mask together
  // with these whenever it starts following the window.
  void add_window_events(xcb_window_t window, uint32_t mask);
  void remove_window_events(xcb_window_t window);
  uint32_t window_events(xcb_window_t window) const;

  bool has_error() const { return xcb_connection_has_error(connection_) != 0; }
  void flush() const { xcb_flush(connection_); }

  // The window-server connection id of an X client: the client's index, taken from the resource
  // id base that all of its windows share. 0 for ids that name no client.
  ConnectionId client_of(uint32_t resource_id) const;
  // This connection's own id by the same rule.
  ConnectionId own_client() const { return client_of(own_window_); }
  // The resource id base of a client id (what X-Resource queries name); nothing for an id no
  // client can have.
  std::optional<uint32_t> resource_base_of(ConnectionId client) const;

  // Sends a 32-bit client message about `window` to the root window, as EWMH asks of pagers
  // and applications (SubstructureNotify | SubstructureRedirect).
  void send_root_message(xcb_window_t window, xcb_atom_t type, std::array<uint32_t, 5> data) const;

 private:
  Connection() = default;
  trellune_shared::Result<void> set_up();

  xcb_connection_t* connection_ = nullptr;
  std::string display_name_;
  int screen_number_ = 0;
  xcb_screen_t* screen_ = nullptr;
  std::array<xcb_atom_t, static_cast<size_t>(Atom::kCount)> atoms_{};
  xcb_atom_t compositor_selection_ = XCB_NONE;
  mutable std::array<ExtensionInfo, static_cast<size_t>(Extension::kCount)> extensions_{};
  mutable std::once_flag versions_once_;
  mutable std::vector<std::function<void()>> read_versions_;
  std::once_flag ewmh_once_;
  xcb_ewmh_connection_t ewmh_{};
  bool ewmh_ready_ = false;
  xcb_window_t own_window_ = XCB_NONE;
  mutable std::mutex window_events_mutex_;
  std::unordered_map<xcb_window_t, uint32_t> window_events_;
  uint32_t client_shift_ = 0;
};

}  // namespace platform::x11
