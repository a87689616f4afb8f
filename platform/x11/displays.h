// Displays: the RandR 1.5 monitors of the screen, primary first, each with an id and a UUID
// made from its name so that they stay the same across processes and server restarts. Without
// RandR (or without monitors) the whole screen is one display.
//
// The list is read when first asked for, again after RandR reports a change, and at most a
// second after it was read: a monitor set with `xrandr --setmonitor` changes no RandR event.
//
// Coordinates: X pixels are points (scale 1); global top-left points are root coordinates;
// AppKit's bottom-left frames are flipped against the primary display's bottom edge.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/appkit.h"
#include "platform/types.h"
#include "platform/x11/connection.h"
#include "platform/x11/event_thread.h"

namespace platform::x11 {

class WindowTable;

struct Monitor {
  DisplayId id = 0;
  std::string name;  // RandR's monitor name ("DP-1", "screen")
  std::string uuid;
  Rect frame;    // root coordinates
  Rect visible;  // the frame within the current desktop's work area
  bool primary = false;
};

// A 32-bit display id (never 0) and a UUID string, both from a monitor's name.
DisplayId display_id_for_name(std::string_view name);
std::string display_uuid_for_name(std::string_view name);

// AppKit's bottom-left frame of a global top-left rectangle, and back (the flip is its own
// inverse), against the bottom edge of the primary display.
Rect flip_rect(const Rect& r, double primary_bottom);
Point flip_point(Point p, double primary_bottom);

class Displays {
 public:
  Displays(Connection& connection, const WindowTable& windows);
  // Selects RandR's change events and reads the monitors when they report a change.
  void attach(EventThread& thread);

  // Primary first, then in RandR's order; never empty.
  std::vector<Monitor> monitors();
  std::optional<Monitor> find(DisplayId id);
  Monitor primary();
  // The NSScreen of a monitor (device description with NSScreenNumber, backing scale 1).
  NsScreen screen(const Monitor& monitor, double primary_bottom) const;

 private:
  std::vector<Monitor> read();
  std::string atom_name(xcb_atom_t atom);

  Connection& c_;
  const WindowTable& windows_;
  EventThread::Subscription changes_[2];
  std::mutex mutex_;
  std::vector<Monitor> monitors_;
  std::chrono::steady_clock::time_point read_at_{};
  bool stale_ = true;
  std::unordered_map<xcb_atom_t, std::string> atom_names_;
};

}  // namespace platform::x11
