// This process's own windows (the AppKit windows it creates: the overlay's tab, the share box,
// fullscreen container windows) as real X windows, and the input that reaches them.
//
// - A window without a title bar (no kTitled in its style) is override-redirect: no window
//   manager decorates, places or stacks it. The backend stacks it itself (stack_keeper.h): above
//   the window it was ordered above, or on top when its level is above the normal level. A
//   titled window is managed: placed and decorated by the window manager, its level given as
//   _NET_WM_STATE_ABOVE / _BELOW, its ordering as _NET_RESTACK_WINDOW.
// - Every window is 32-bit (ARGB) where the server has such a visual; what it shows is the last
//   contents drawn (window_pixels.h), kept in a pixmap that X paints from by itself. Without a
//   compositor its bounding shape follows the pixels that show; its corner mask cuts both what
//   shows and what takes clicks; its input region is its XFixes input shape.
// - Every window carries the properties other processes list it by: _NET_WM_NAME / WM_NAME,
//   WM_CLASS (the program's name), _NET_WM_PID, WM_CLIENT_MACHINE, _TRELLUNE_WINDOW_LEVEL, and
//   _NET_WM_DESKTOP 0xFFFFFFFF while it joins all spaces.
// - Pointer and key input on them is queued for the application (app_events.h); a window drag
//   moves an override-redirect window with the pointer while the button stays held, or hands a
//   managed window to the window manager (_NET_WM_MOVERESIZE).
//
// Frames here are global top-left points (X root coordinates); the AppKit facade converts.
// Calls come from any thread (the main thread in practice); event handlers run on the
// connection thread. One lock guards the windows.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit.h"
#include "platform/x11/app_events.h"
#include "platform/x11/compositor_watch.h"
#include "platform/x11/cursors.h"
#include "platform/x11/regions.h"
#include "platform/x11/session.h"
#include "platform/x11/shm_segment.h"
#include "platform/x11/stack_keeper.h"

namespace platform::x11 {

// The window server's answers about an own window, as recorded.
struct OwnWindowState {
  xcb_window_t id = XCB_NONE;
  bool managed = false;  // titled: the window manager's
  uint64_t style_mask = 0;
  std::string title;
  Rect frame;  // global top-left points
  WindowLevel level = window_level::kNormal;
  bool ordered_in = false;
  double alpha = 1.0;
  bool opaque = true;
  bool has_shadow = true;
  bool excluded_from_windows_menu = false;
  Color background{1, 1, 1, 1};
  bool ignores_mouse = false;
  uint64_t collection_behavior = 0;
  std::vector<Rect> input_region;  // window points, top-left; empty: the whole frame
  double corner_radius = 0;
  std::string accessibility_title;
  std::string appearance;
};

class OwnWindows {
 public:
  explicit OwnWindows(Session& session);
  ~OwnWindows();
  OwnWindows(const OwnWindows&) = delete;
  OwnWindows& operator=(const OwnWindows&) = delete;

  std::optional<WindowId> create(Rect frame, uint64_t style_mask);
  bool owns(WindowId window) const;
  std::vector<WindowId> ids() const;
  std::optional<OwnWindowState> state(WindowId window) const;

  bool set_title(WindowId window, const std::string& title);
  bool set_frame(WindowId window, Rect frame);
  bool set_level(WindowId window, WindowLevel level);
  bool set_alpha(WindowId window, double alpha);
  bool set_ignores_mouse(WindowId window, bool ignores);
  bool set_collection_behavior(WindowId window, uint64_t behavior);
  bool set_excluded_from_windows_menu(WindowId window, bool excluded);
  bool set_background(WindowId window, Color color);
  bool set_opaque(WindowId window, bool opaque);
  bool set_has_shadow(WindowId window, bool has_shadow);
  bool set_accessibility_title(WindowId window, const std::string& title);
  bool set_appearance(WindowId window, const std::string& name);
  bool set_corner_mask(WindowId window, double radius);
  bool set_contents(WindowId window, PixelBuffer pixels);
  bool set_input_region(WindowId window, const std::vector<Rect>& region);

  // orderWindow:relativeTo: (relative_to 0: the whole level); `make_key` for
  // makeKeyAndOrderFront:.
  bool order(WindowId window, WindowOrdering ordering, WindowId relative_to, bool make_key);
  bool close(WindowId window);
  std::optional<WindowId> key_window() const;

  // performWindowDragWithEvent: from the press `event` (its global location; not finite: the
  // pointer's). False when the window is not ours or the left button is up.
  bool begin_drag(WindowId window, const Event& event);

  // [NSCursor set]: the cursor shown over every own window.
  void set_cursor(const std::string& name);

  // The next queued application event matching `mask` (an NSEventMask; all ones: any).
  std::optional<Event> next_event(uint64_t mask, bool dequeue);

  // How many times the stack keeper restacked (tests, benchmark).
  uint64_t restack_count() const { return stack_.restack_count(); }

 private:
  struct Window;
  struct Drag {
    xcb_window_t window = XCB_NONE;
    Point anchor;  // the pointer at the press
    Point origin;  // the window's origin then
  };

  Window* find(WindowId id);
  const Window* find(WindowId id) const;
  bool change(WindowId id, const std::function<void(Window&)>& f);

  // X requests for one window (the lock held).
  void apply_geometry(Window& w);
  void apply_name(Window& w);
  void apply_level(Window& w);
  void apply_desktop(Window& w);
  void apply_alpha(Window& w);
  void apply_shapes(Window& w);
  void upload(Window& w);
  void send_state(Window& w, bool add, xcb_atom_t first, xcb_atom_t second = XCB_NONE);
  bool map_and_stack(Window& w, WindowOrdering ordering, WindowId relative_to);

  // Connection thread.
  void on_event(WindowId id, const xcb_generic_event_t& event);
  bool drag_event(const xcb_generic_event_t& event);
  void queue(Event event);
  void compositor_changed();

  Session& s_;
  xcb_connection_t* c_;
  xcb_visualid_t visual_ = 0;  // 32-bit TrueColor, else the root's
  uint8_t depth_ = 0;
  xcb_colormap_t colormap_ = XCB_NONE;
  std::string program_;
  std::string host_;
  // Atoms only these windows use.
  xcb_atom_t accessibility_title_atom_ = XCB_NONE;
  xcb_atom_t theme_variant_atom_ = XCB_NONE;
  xcb_atom_t moveresize_atom_ = XCB_NONE;
  xcb_atom_t skip_pager_atom_ = XCB_NONE;
  // The keymap's keysyms, for the characters of key events (connection thread).
  std::unique_ptr<xcb_key_symbols_t, void (*)(xcb_key_symbols_t*)> keysyms_;
  EventThread::Subscription keymap_changes_;

  StackKeeper stack_;
  Cursors cursors_;
  xcb_cursor_t cursor_ = XCB_NONE;

  mutable std::mutex mutex_;
  std::map<WindowId, std::unique_ptr<Window>> windows_;
  std::optional<WindowId> key_;
  std::optional<Drag> drag_;

  std::mutex queue_mutex_;
  std::deque<Event> queue_;

  // Last: its handler uses everything above.
  CompositorWatch compositor_;
};

}  // namespace platform::x11
