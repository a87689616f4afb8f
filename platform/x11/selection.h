// The two sides of an X selection transfer (ICCCM section 2), for the pasteboard:
// - `SelectionReader` converts a selection to a target into a property of a window of its own
//   and reads the answer, INCR transfers included, waiting at most a given patience for each
//   step of the owner;
// - `SelectionTransfers` writes an owner's answers into requestors' properties, large data in
//   INCR pieces as the requestor deletes each one.
// `AtomNames` keeps the atoms and names both sides have looked up.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/x11/connection.h"

namespace platform::x11 {

using SteadyTime = std::chrono::steady_clock::time_point;

// Atoms by name and names by atom, each asked of the server once.
class AtomNames {
 public:
  explicit AtomNames(xcb_connection_t* c);
  // Interns the names not known yet in one pipelined round; XCB_NONE where that fails.
  std::vector<xcb_atom_t> atoms(const std::vector<std::string>& names);
  xcb_atom_t atom(const std::string& name) { return atoms({name})[0]; }
  // The names of atoms not known yet asked in one pipelined round; "" where that fails.
  std::vector<std::string> names(const std::vector<xcb_atom_t>& atoms);
  std::string name(xcb_atom_t atom) { return names({atom})[0]; }

 private:
  void remember(xcb_atom_t atom, const std::string& name);

  xcb_connection_t* c_;
  std::mutex mutex_;
  std::unordered_map<std::string, xcb_atom_t> by_name_;
  std::unordered_map<xcb_atom_t, std::string> by_atom_;
};

// A property's value as read: its type, format (8, 16 or 32) and bytes.
struct SelectionData {
  xcb_atom_t type = XCB_NONE;
  uint8_t format = 8;
  std::string bytes;
};

class SelectionReader {
 public:
  // Data larger than this is not read (the transfer is abandoned).
  static constexpr size_t kMostBytes = size_t{256} << 20;

  // `properties`: atoms of this connection's own to receive answers in, used in turn, so that a
  // late answer to an abandoned read never lands in the property a later read waits on.
  SelectionReader(Connection& connection, xcb_window_t window, xcb_atom_t selection,
                  std::vector<xcb_atom_t> properties, xcb_atom_t incr);

  // Events on the reader's window, from the connection thread.
  void on_selection_notify(const xcb_selection_notify_event_t& e);
  void on_property_notify(const xcb_property_notify_event_t& e);

  // Converts the selection to `target` and reads the answer. Nothing when the selection has no
  // owner, the owner refuses, the answer is larger than kMostBytes, or the owner lets
  // `patience` pass at any step (the first answer, each INCR piece). Reads take turns; waiting
  // for the turn counts against the first step's patience.
  std::optional<SelectionData> read(xcb_atom_t target, std::chrono::milliseconds patience);

 private:
  struct Notice {
    bool selection = false;  // a SelectionNotify (else a new value of the property)
    xcb_atom_t target = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
  };
  std::optional<Notice> next_notice(SteadyTime deadline);
  std::optional<SelectionData> read_property(xcb_atom_t property);
  std::optional<SelectionData> read_incr(xcb_atom_t property, std::chrono::milliseconds patience);

  Connection& c_;
  xcb_window_t window_;
  xcb_atom_t selection_;
  std::vector<xcb_atom_t> properties_;
  xcb_atom_t incr_;
  size_t next_property_ = 0;

  std::timed_mutex turn_;  // one read at a time
  std::mutex mutex_;       // guards what the connection thread hands over
  std::condition_variable noticed_;
  xcb_atom_t waiting_target_ = XCB_NONE;
  xcb_atom_t waiting_property_ = XCB_NONE;  // XCB_NONE: no read in progress
  std::deque<Notice> notices_;
};

// What an owner answers a request with.
struct SelectionAnswer {
  xcb_atom_t type = XCB_NONE;
  uint8_t format = 8;
  std::shared_ptr<const std::string> bytes;
};

// Connection thread only.
class SelectionTransfers {
 public:
  // A transfer whose requestor has not taken a piece for this long is dropped.
  static constexpr std::chrono::seconds kPatience{10};

  SelectionTransfers(Connection& connection, xcb_atom_t incr);

  // Answers `request`; nothing refuses it. Data larger than one piece goes INCR.
  void answer(const xcb_selection_request_event_t& request, std::optional<SelectionAnswer> answer);
  // A requestor deleted a property: the next INCR piece goes there.
  void on_property_notify(const xcb_property_notify_event_t& e);
  size_t piece_size() const { return piece_; }
  size_t in_progress() const { return transfers_.size(); }

 private:
  struct Transfer {
    SelectionAnswer answer;
    size_t offset = 0;
    bool done = false;  // the closing empty piece was written
    SteadyTime progress;
  };
  using Transfers = std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer>;
  void notify(const xcb_selection_request_event_t& request, xcb_atom_t property);
  void watch_property_changes(xcb_window_t requestor);
  void drop_stalled();
  Transfers::iterator end(Transfers::iterator it);

  Connection& c_;
  xcb_atom_t incr_;
  size_t piece_;
  Transfers transfers_;  // by requestor and property
  // Requestor windows this connection selected PropertyChange on.
  std::map<xcb_window_t, size_t> watched_;
};

}  // namespace platform::x11
