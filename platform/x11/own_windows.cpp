#include "platform/x11/own_windows.h"

#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "platform/run_loop.h"
#include "platform/x11/window_pixels.h"

namespace platform::x11 {

namespace {

// What the backend hears of its own windows: input for the application, and their structure and
// properties (which the window table also follows on them).
constexpr uint32_t kInputEvents = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                  XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                  XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_KEY_PRESS |
                                  XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE;
constexpr uint32_t kOwnWindowEvents =
    kInputEvents | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;

// AppKit queues at most this many events for an application that does not read them.
constexpr size_t kQueueLimit = 1024;
// Images larger than this go through shared memory when the server can attach it.
constexpr size_t kShmThreshold = 64 * 1024;
constexpr uint16_t kLargestSide = 32767;

// _NET_WM_MOVERESIZE_MOVE and the EWMH source indication of an application.
constexpr uint32_t kMoveResizeMove = 8;
constexpr uint32_t kSourceApplication = 1;

uint16_t pixels(double points) {
  if (!std::isfinite(points)) return 1;
  return static_cast<uint16_t>(std::clamp(std::lround(points), 1L, long{kLargestSide}));
}

int16_t coordinate(double points) {
  if (!std::isfinite(points)) return 0;
  return static_cast<int16_t>(std::clamp(std::lround(points), -32768L, 32767L));
}

bool has_area(const Rect& frame) {
  return frame.width() >= 0.5 && frame.height() >= 0.5;
}

// A TrueColor visual of depth 32 whose alpha lies above its colour channels (ARGB32).
std::optional<xcb_visualid_t> argb_visual(const xcb_screen_t* screen) {
  for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
       xcb_depth_next(&depths)) {
    if (depths.data->depth != 32) continue;
    for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
          v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF)
        return v.data->visual_id;
  }
  return std::nullopt;
}

uint64_t uptime_ns() {
  return static_cast<uint64_t>(Clock::uptime() * 1e9);
}

std::string host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

// One row per rectangle of a region too large for one request: each row from its first shown
// pixel to its last (bands of equal rows merged).
Region coarse(const Region& region, uint16_t height) {
  std::vector<std::pair<int32_t, int32_t>> rows(height, {INT32_MAX, INT32_MIN});
  for (const auto& r : region)
    for (int32_t y = r.y; y < r.y + r.height && y < height; ++y) {
      rows[y].first = std::min<int32_t>(rows[y].first, r.x);
      rows[y].second = std::max<int32_t>(rows[y].second, r.x + r.width);
    }
  Region out;
  for (int32_t y = 0; y < height; ++y) {
    const auto [left, right] = rows[y];
    if (left >= right) continue;
    if (!out.empty() && out.back().y + out.back().height == y && out.back().x == left &&
        out.back().x + out.back().width == right) {
      ++out.back().height;
    } else {
      out.push_back(xcb_rectangle_t{static_cast<int16_t>(left), static_cast<int16_t>(y),
                                    static_cast<uint16_t>(right - left), 1});
    }
  }
  return out;
}

}  // namespace

struct OwnWindows::Window {
  OwnWindowState state;
  uint16_t width = 1, height = 1;  // the X window's size in pixels
  std::optional<PixelBuffer> contents;
  Region shown;  // the pixels of the contents that show without a compositor
  xcb_pixmap_t pixmap = XCB_NONE;
  uint16_t pixmap_width = 0, pixmap_height = 0;
  xcb_gcontext_t gc = XCB_NONE;
  std::unique_ptr<ShmSegment> shm;
  ClickCounter clicks;
  EventThread::Subscription events;
};

OwnWindows::OwnWindows(Session& session)
    : s_(session),
      c_(session.connection->get()),
      keysyms_(xcb_key_symbols_alloc(c_), xcb_key_symbols_free),
      stack_(session.events),
      cursors_(*session.connection),
      compositor_(session.events, [this](bool) { compositor_changed(); }) {
  const xcb_screen_t* screen = session.connection->screen();
  if (auto argb = argb_visual(screen)) {
    visual_ = *argb;
    depth_ = 32;
    colormap_ = xcb_generate_id(c_);
    xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, colormap_, screen->root, visual_);
  } else {
    visual_ = screen->root_visual;
    depth_ = screen->root_depth;
  }
  program_ = program_invocation_short_name;
  host_ = host_name();
  const Connection& connection = *session.connection;
  accessibility_title_atom_ = connection.atom(Atom::_TRELLUNE_ACCESSIBILITY_TITLE);
  theme_variant_atom_ = connection.atom(Atom::_GTK_THEME_VARIANT);
  moveresize_atom_ = connection.atom(Atom::_NET_WM_MOVERESIZE);
  skip_pager_atom_ = connection.atom(Atom::_NET_WM_STATE_SKIP_PAGER);
  keymap_changes_ = session.events.subscribe(
      EventFilter::response_type_of(XCB_MAPPING_NOTIFY), [this](const xcb_generic_event_t& e) {
        if (keysyms_)
          xcb_refresh_keyboard_mapping(
              keysyms_.get(),
              reinterpret_cast<xcb_mapping_notify_event_t*>(const_cast<xcb_generic_event_t*>(&e)));
      });
}

OwnWindows::~OwnWindows() {
  keymap_changes_.reset();
  std::map<WindowId, std::unique_ptr<Window>> windows;
  {
    std::lock_guard lock(mutex_);
    windows = std::move(windows_);
  }
  for (auto& [id, w] : windows) {
    w->events.reset();  // outside the lock: a handler in flight may be waiting for it
    s_.connection->remove_window_events(w->state.id);
    if (w->pixmap) xcb_free_pixmap(c_, w->pixmap);
    if (w->gc) xcb_free_gc(c_, w->gc);
    xcb_destroy_window(c_, w->state.id);
  }
  if (colormap_) xcb_free_colormap(c_, colormap_);
  xcb_flush(c_);
}

OwnWindows::Window* OwnWindows::find(WindowId id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

const OwnWindows::Window* OwnWindows::find(WindowId id) const {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

bool OwnWindows::change(WindowId id, const std::function<void(Window&)>& f) {
  std::lock_guard lock(mutex_);
  Window* w = find(id);
  if (!w) return false;
  f(*w);
  xcb_flush(c_);
  return true;
}

// ---- creating ----

std::optional<WindowId> OwnWindows::create(Rect frame, uint64_t style_mask) {
  auto w = std::make_unique<Window>();
  OwnWindowState& st = w->state;
  st.id = xcb_generate_id(c_);
  st.managed = (style_mask & window_style::kTitled) != 0;
  st.style_mask = style_mask;
  st.frame = frame;
  w->width = pixels(frame.width());
  w->height = pixels(frame.height());
  // Values in the order of their mask bits.
  std::vector<uint32_t> values = {0, 0, st.managed ? 0u : 1u, kOwnWindowEvents};
  uint32_t mask =
      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
  if (colormap_) {
    mask |= XCB_CW_COLORMAP;
    values.push_back(colormap_);
  }
  if (cursor_) {
    mask |= XCB_CW_CURSOR;
    values.push_back(cursor_);
  }
  // Its input, which the window table would otherwise replace with its own selection.
  s_.connection->add_window_events(st.id, kOwnWindowEvents);
  Reply<xcb_generic_error_t> error(xcb_request_check(
      c_, xcb_create_window_checked(c_, depth_, st.id, s_.connection->root(), coordinate(frame.x()),
                                    coordinate(frame.y()), w->width, w->height, 0,
                                    XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_, mask, values.data())));
  if (error) {
    s_.connection->remove_window_events(st.id);
    return std::nullopt;
  }
  const uint32_t pid = static_cast<uint32_t>(getpid());
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, st.id, s_.connection->atom(Atom::_NET_WM_PID),
                      XCB_ATOM_CARDINAL, 32, 1, &pid);
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, st.id, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING,
                      8, static_cast<uint32_t>(host_.size()), host_.data());
  const std::string wm_class = program_ + '\0' + program_ + '\0';
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, st.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(wm_class.size()), wm_class.data());
  if (st.managed) {
    const xcb_atom_t normal = s_.connection->atom(Atom::_NET_WM_WINDOW_TYPE_NORMAL);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, st.id,
                        s_.connection->atom(Atom::_NET_WM_WINDOW_TYPE), XCB_ATOM_ATOM, 32, 1,
                        &normal);
    xcb_atom_t protocols[] = {s_.connection->atom(Atom::WM_DELETE_WINDOW)};
    xcb_icccm_set_wm_protocols(c_, st.id, s_.connection->atom(Atom::WM_PROTOCOLS), 1, protocols);
    xcb_size_hints_t hints{};
    xcb_icccm_size_hints_set_position(&hints, 1, coordinate(frame.x()), coordinate(frame.y()));
    xcb_icccm_size_hints_set_size(&hints, 1, w->width, w->height);
    if (!(style_mask & window_style::kResizable)) {
      xcb_icccm_size_hints_set_min_size(&hints, w->width, w->height);
      xcb_icccm_size_hints_set_max_size(&hints, w->width, w->height);
    }
    xcb_icccm_set_wm_normal_hints(c_, st.id, &hints);
  }
  const WindowId id = st.id;
  std::lock_guard lock(mutex_);
  Window& placed = *windows_.emplace(id, std::move(w)).first->second;
  apply_name(placed);
  apply_level(placed);
  apply_shapes(placed);  // nothing shows until something is drawn
  stack_.add_own(id);
  placed.events = s_.events.subscribe(
      EventFilter::window_of(id), [this, id](const xcb_generic_event_t& e) { on_event(id, e); });
  xcb_flush(c_);
  return id;
}

bool OwnWindows::owns(WindowId window) const {
  std::lock_guard lock(mutex_);
  return find(window) != nullptr;
}

std::vector<WindowId> OwnWindows::ids() const {
  std::lock_guard lock(mutex_);
  std::vector<WindowId> out;
  for (const auto& [id, w] : windows_)
    out.push_back(id);
  return out;
}

std::optional<OwnWindowState> OwnWindows::state(WindowId window) const {
  std::lock_guard lock(mutex_);
  const Window* w = find(window);
  if (!w) return std::nullopt;
  return w->state;
}

// ---- properties ----

void OwnWindows::apply_name(Window& w) {
  const std::string& title = w.state.title;
  const xcb_atom_t utf8 = s_.connection->atom(Atom::UTF8_STRING);
  for (xcb_atom_t property :
       {s_.connection->atom(Atom::_NET_WM_NAME), xcb_atom_t{XCB_ATOM_WM_NAME}})
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w.state.id, property, utf8, 8,
                        static_cast<uint32_t>(title.size()), title.data());
}

bool OwnWindows::set_title(WindowId window, const std::string& title) {
  return change(window, [&](Window& w) {
    w.state.title = title;
    apply_name(w);
  });
}

void OwnWindows::send_state(Window& w, bool add, xcb_atom_t first, xcb_atom_t second) {
  s_.connection->send_root_message(w.state.id, s_.connection->atom(Atom::_NET_WM_STATE),
                                   {add ? 1u : 0u, first, second, kSourceApplication, 0});
}

// The level every process lists the window at; for a managed window also what the window
// manager keeps it above or below.
void OwnWindows::apply_level(Window& w) {
  const uint32_t level = static_cast<uint32_t>(w.state.level);
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w.state.id,
                      s_.connection->atom(Atom::_TRELLUNE_WINDOW_LEVEL), XCB_ATOM_CARDINAL, 32, 1,
                      &level);
  if (!w.state.managed) return;
  const xcb_atom_t above = s_.connection->atom(Atom::_NET_WM_STATE_ABOVE);
  const xcb_atom_t below = s_.connection->atom(Atom::_NET_WM_STATE_BELOW);
  const bool is_above = w.state.level > window_level::kNormal;
  const bool is_below = w.state.level < window_level::kNormal;
  if (w.state.ordered_in) {
    send_state(w, is_above, above);
    send_state(w, is_below, below);
    return;
  }
  // Read by the window manager when the window is mapped.
  std::vector<xcb_atom_t> states;
  if (is_above) states.push_back(above);
  if (is_below) states.push_back(below);
  if (w.state.collection_behavior & collection_behavior::kCanJoinAllSpaces)
    states.push_back(s_.connection->atom(Atom::_NET_WM_STATE_STICKY));
  if (w.state.excluded_from_windows_menu) {
    states.push_back(s_.connection->atom(Atom::_NET_WM_STATE_SKIP_TASKBAR));
    if (skip_pager_atom_) states.push_back(skip_pager_atom_);
  }
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w.state.id,
                      s_.connection->atom(Atom::_NET_WM_STATE), XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(states.size()), states.data());
}

bool OwnWindows::set_level(WindowId window, WindowLevel level) {
  return change(window, [&](Window& w) {
    w.state.level = level;
    apply_level(w);
    // An override-redirect window above the normal level stays on top once ordered front.
    if (!w.state.managed && w.state.ordered_in && level <= window_level::kNormal)
      stack_.release(w.state.id);
  });
}

// A window that joins all spaces is on every desktop: sticky.
void OwnWindows::apply_desktop(Window& w) {
  const bool all = (w.state.collection_behavior & collection_behavior::kCanJoinAllSpaces) != 0;
  const xcb_atom_t desktop = s_.connection->atom(Atom::_NET_WM_DESKTOP);
  if (w.state.managed && w.state.ordered_in) {
    send_state(w, all, s_.connection->atom(Atom::_NET_WM_STATE_STICKY));
    if (all)
      s_.connection->send_root_message(w.state.id, desktop,
                                       {kAllDesktops, kSourceApplication, 0, 0, 0});
    return;
  }
  if (w.state.managed) {
    apply_level(w);  // the state list with or without sticky
    if (!all) return;
  }
  if (all) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w.state.id, desktop, XCB_ATOM_CARDINAL, 32, 1,
                        &kAllDesktops);
  } else {
    xcb_delete_property(c_, w.state.id, desktop);
  }
}

bool OwnWindows::set_collection_behavior(WindowId window, uint64_t behavior) {
  return change(window, [&](Window& w) {
    w.state.collection_behavior = behavior;
    apply_desktop(w);
  });
}

bool OwnWindows::set_excluded_from_windows_menu(WindowId window, bool excluded) {
  return change(window, [&](Window& w) {
    w.state.excluded_from_windows_menu = excluded;
    if (!w.state.managed) return;
    if (w.state.ordered_in) {
      send_state(w, excluded, s_.connection->atom(Atom::_NET_WM_STATE_SKIP_TASKBAR),
                 skip_pager_atom_);
    } else {
      apply_level(w);
    }
  });
}

void OwnWindows::apply_alpha(Window& w) {
  const xcb_atom_t opacity = s_.connection->atom(Atom::_NET_WM_WINDOW_OPACITY);
  if (w.state.alpha >= 1.0) {
    xcb_delete_property(c_, w.state.id, opacity);
    return;
  }
  const auto value = static_cast<uint32_t>(std::lround(w.state.alpha * 0xFFFFFFFF));
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w.state.id, opacity, XCB_ATOM_CARDINAL, 32, 1,
                      &value);
}

bool OwnWindows::set_alpha(WindowId window, double alpha) {
  if (!std::isfinite(alpha)) alpha = 1.0;
  return change(window, [&](Window& w) {
    const bool was_shown = w.state.alpha > 0;
    w.state.alpha = std::clamp(alpha, 0.0, 1.0);
    apply_alpha(w);
    if (was_shown != (w.state.alpha > 0)) apply_shapes(w);
  });
}

bool OwnWindows::set_background(WindowId window, Color color) {
  return change(window, [&](Window& w) {
    w.state.background = color;
    if (w.contents) return;
    const auto channel = [&](double v, int shift) {
      return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)) << shift;
    };
    const double a = std::clamp(color.alpha, 0.0, 1.0);
    const uint32_t pixel = channel(a, 24) | channel(color.red * a, 16) |
                           channel(color.green * a, 8) | channel(color.blue * a, 0);
    xcb_change_window_attributes(c_, w.state.id, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(c_, 0, w.state.id, 0, 0, 0, 0);
    apply_shapes(w);
  });
}

bool OwnWindows::set_opaque(WindowId window, bool opaque) {
  return change(window, [&](Window& w) { w.state.opaque = opaque; });
}

bool OwnWindows::set_has_shadow(WindowId window, bool has_shadow) {
  return change(window, [&](Window& w) { w.state.has_shadow = has_shadow; });
}

bool OwnWindows::set_accessibility_title(WindowId window, const std::string& title) {
  return change(window, [&](Window& w) {
    w.state.accessibility_title = title;
    if (accessibility_title_atom_)
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w.state.id, accessibility_title_atom_,
                          s_.connection->atom(Atom::UTF8_STRING), 8,
                          static_cast<uint32_t>(title.size()), title.data());
  });
}

// A dark appearance asks the toolkit theme for its dark variant, as GTK applications do.
bool OwnWindows::set_appearance(WindowId window, const std::string& name) {
  return change(window, [&](Window& w) {
    w.state.appearance = name;
    if (!theme_variant_atom_) return;
    if (name.find("Dark") != std::string::npos) {
      static constexpr std::string_view kDark = "dark";
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w.state.id, theme_variant_atom_,
                          s_.connection->atom(Atom::UTF8_STRING), 8, kDark.size(), kDark.data());
    } else {
      xcb_delete_property(c_, w.state.id, theme_variant_atom_);
    }
  });
}

// ---- geometry and shapes ----

void OwnWindows::apply_geometry(Window& w) {
  w.width = pixels(w.state.frame.width());
  w.height = pixels(w.state.frame.height());
  const uint32_t values[] = {static_cast<uint32_t>(coordinate(w.state.frame.x())),
                             static_cast<uint32_t>(coordinate(w.state.frame.y())), w.width,
                             w.height};
  xcb_configure_window(c_, w.state.id,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       values);
}

bool OwnWindows::set_frame(WindowId window, Rect frame) {
  return change(window, [&](Window& w) {
    const uint16_t width = w.width, height = w.height;
    w.state.frame = frame;
    apply_geometry(w);
    if (width != w.width || height != w.height || !has_area(frame)) apply_shapes(w);
  });
}

// What shows and what takes clicks. The bounding shape: nothing until something is drawn (or a
// visible background is set), then the pixels that show (window_pixels.h); always within the
// corner mask. The input shape: the input region (the whole window without one), within the
// corner mask; nothing while mouse events are ignored. X takes clicks only where both shapes
// are, so clear pixels pass clicks to the window below.
void OwnWindows::apply_shapes(Window& w) {
  const OwnWindowState& st = w.state;
  const Region corners = rounded_rectangle(w.width, w.height, st.corner_radius);
  Region shown;
  if (has_area(st.frame) && st.alpha > 0) {
    if (w.contents) {
      shown = intersect(w.shown, corners);
    } else if (st.background.alpha > 0) {
      shown = corners;
    }
  }
  Region input;
  if (!st.ignores_mouse)
    input = intersect(st.input_region.empty() ? rounded_rectangle(w.width, w.height, 0)
                                              : pixels_of(st.input_region, w.width, w.height),
                      corners);
  // A region longer than a request can carry (a picture of scattered dots) shows coarser.
  const size_t most = xcb_get_maximum_request_length(c_) * 4 / sizeof(xcb_rectangle_t) - 16;
  if (shown.size() > most) shown = coarse(shown, w.height);
  if (input.size() > most) input = coarse(input, w.height);
  xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                       st.id, 0, 0, static_cast<uint32_t>(shown.size()), shown.data());
  if (s_.connection->extension(Extension::XFixes).present) {
    const xcb_xfixes_region_t region = xcb_generate_id(c_);
    xcb_xfixes_create_region(c_, region, static_cast<uint32_t>(input.size()), input.data());
    xcb_xfixes_set_window_shape_region(c_, st.id, XCB_SHAPE_SK_INPUT, 0, 0, region);
    xcb_xfixes_destroy_region(c_, region);
  } else {
    xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         st.id, 0, 0, static_cast<uint32_t>(input.size()), input.data());
  }
}

bool OwnWindows::set_ignores_mouse(WindowId window, bool ignores) {
  return change(window, [&](Window& w) {
    w.state.ignores_mouse = ignores;
    apply_shapes(w);
  });
}

bool OwnWindows::set_input_region(WindowId window, const std::vector<Rect>& region) {
  return change(window, [&](Window& w) {
    w.state.input_region = region;
    apply_shapes(w);
  });
}

bool OwnWindows::set_corner_mask(WindowId window, double radius) {
  if (!std::isfinite(radius)) return false;
  return change(window, [&](Window& w) {
    w.state.corner_radius = std::max(0.0, radius);
    apply_shapes(w);
  });
}

// ---- contents ----

// The pixels into the window's pixmap (made anew when the window's size changed), which X
// paints the window from; through shared memory when they are many.
void OwnWindows::upload(Window& w) {
  if (!w.contents) return;
  const bool composited = compositor_.running();
  WindowPixels shown = window_pixels(*w.contents, w.width, w.height, composited);
  w.shown = std::move(shown.shown);
  const xcb_window_t id = w.state.id;
  if (!w.gc) {
    w.gc = xcb_generate_id(c_);
    xcb_create_gc(c_, w.gc, id, 0, nullptr);
  }
  const bool new_pixmap = w.pixmap_width != w.width || w.pixmap_height != w.height || !w.pixmap;
  const xcb_pixmap_t old = w.pixmap;
  if (new_pixmap) {
    w.pixmap = xcb_generate_id(c_);
    xcb_create_pixmap(c_, depth_, w.pixmap, id, w.width, w.height);
    w.pixmap_width = w.width;
    w.pixmap_height = w.height;
  }
  const size_t bytes = shown.argb.size() * 4;
  if (bytes >= kShmThreshold && (!w.shm || w.shm->size() < bytes))
    w.shm = ShmSegment::attach(c_, bytes);
  if (bytes >= kShmThreshold && w.shm) {
    std::memcpy(w.shm->data(), shown.argb.data(), bytes);
    xcb_shm_put_image(c_, w.pixmap, w.gc, w.width, w.height, 0, 0, w.width, w.height, 0, 0, depth_,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, w.shm->id(), 0);
    sync(c_);  // the segment is written again only once the server has read it
  } else {
    // In bands of rows that each fit one request.
    const size_t row_bytes = size_t{w.width} * 4;
    const size_t room = xcb_get_maximum_request_length(c_) * 4 - 64;
    const uint16_t rows = static_cast<uint16_t>(std::max<size_t>(1, room / row_bytes));
    for (uint16_t y = 0; y < w.height; y += rows) {
      const uint16_t band = std::min<uint16_t>(rows, w.height - y);
      xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w.pixmap, w.gc, w.width, band, 0,
                    static_cast<int16_t>(y), 0, depth_, static_cast<uint32_t>(band * row_bytes),
                    reinterpret_cast<const uint8_t*>(shown.argb.data() + size_t{y} * w.width));
    }
  }
  if (new_pixmap) {
    xcb_change_window_attributes(c_, id, XCB_CW_BACK_PIXMAP, &w.pixmap);
    if (old) xcb_free_pixmap(c_, old);
  }
  xcb_clear_area(c_, 0, id, 0, 0, 0, 0);
}

bool OwnWindows::set_contents(WindowId window, PixelBuffer pixels) {
  if (pixels.argb.size() != static_cast<size_t>(pixels.width) * pixels.height) return false;
  return change(window, [&](Window& w) {
    w.contents = std::move(pixels);
    upload(w);
    apply_shapes(w);
  });
}

// A compositor came or went: every window shows its pixels the other way.
void OwnWindows::compositor_changed() {
  std::lock_guard lock(mutex_);
  for (auto& [id, w] : windows_) {
    upload(*w);
    apply_shapes(*w);
  }
  xcb_flush(c_);
}

// ---- ordering ----

bool OwnWindows::map_and_stack(Window& w, WindowOrdering ordering, WindowId relative_to) {
  const xcb_window_t id = w.state.id;
  if (ordering == WindowOrdering::Out) {
    stack_.release(id);
    if (w.state.ordered_in) xcb_unmap_window(c_, id);
    w.state.ordered_in = false;
    return true;
  }
  if (!w.state.ordered_in) {
    xcb_map_window(c_, id);
    w.state.ordered_in = true;
  }
  const bool above = ordering == WindowOrdering::Above;
  const bool relative = relative_to != 0 && relative_to != id;
  if (w.state.managed) {
    // The window manager stacks its clients (source: pager, so that it obeys).
    s_.connection->send_root_message(
        id, s_.connection->atom(Atom::_NET_RESTACK_WINDOW),
        {2, relative ? relative_to : 0u,
         above ? uint32_t{XCB_STACK_MODE_ABOVE} : uint32_t{XCB_STACK_MODE_BELOW}, 0, 0});
    return true;
  }
  const auto kind = above ? StackRule::Kind::Above : StackRule::Kind::Below;
  if (relative && stack_.keep(id, kind, relative_to)) return true;
  // The whole level: on top, kept there above the normal level; or at the bottom.
  if (above && w.state.level > window_level::kNormal)
    return stack_.keep(id, StackRule::Kind::OnTop, XCB_NONE);
  return stack_.place(id, above ? StackRule::Kind::OnTop : StackRule::Kind::Below, XCB_NONE);
}

bool OwnWindows::order(WindowId window, WindowOrdering ordering, WindowId relative_to,
                       bool make_key) {
  return change(window, [&](Window& w) {
    map_and_stack(w, ordering, relative_to);
    if (!make_key || ordering == WindowOrdering::Out) return;
    key_ = window;
    // Only the window manager's clients take the keyboard focus: focusing an override-redirect
    // window would take it from the window manager's idea of the active window.
    if (w.state.managed)
      s_.connection->send_root_message(window, s_.connection->atom(Atom::_NET_ACTIVE_WINDOW),
                                       {kSourceApplication, XCB_CURRENT_TIME, 0, 0, 0});
  });
}

bool OwnWindows::close(WindowId window) {
  std::unique_ptr<Window> w;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return false;
    w = std::move(it->second);
    windows_.erase(it);
    if (key_ == window) key_.reset();
    if (drag_ && drag_->window == window) {
      drag_.reset();
      xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    }
  }
  // Outside the lock: ending the subscription waits for a handler in flight, which may be
  // waiting for the lock.
  w->events.reset();
  stack_.remove_own(window);
  s_.connection->remove_window_events(window);
  xcb_destroy_window(c_, window);
  if (w->pixmap) xcb_free_pixmap(c_, w->pixmap);
  if (w->gc) xcb_free_gc(c_, w->gc);
  xcb_flush(c_);
  return true;
}

std::optional<WindowId> OwnWindows::key_window() const {
  std::lock_guard lock(mutex_);
  return key_;
}

// ---- window drags ----

bool OwnWindows::begin_drag(WindowId window, const Event& event) {
  std::lock_guard lock(mutex_);
  Window* w = find(window);
  if (!w || !w->state.ordered_in) return false;
  Reply<xcb_query_pointer_reply_t> pointer(
      xcb_query_pointer_reply(c_, xcb_query_pointer(c_, s_.connection->root()), nullptr));
  if (!pointer || !(pointer->mask & XCB_BUTTON_MASK_1)) return false;
  const Point now{static_cast<double>(pointer->root_x), static_cast<double>(pointer->root_y)};
  if (w->state.managed) {
    // The window manager moves its own clients: it takes the pointer from the press on.
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    s_.connection->send_root_message(
        window, moveresize_atom_,
        {static_cast<uint32_t>(pointer->root_x), static_cast<uint32_t>(pointer->root_y),
         kMoveResizeMove, 1, kSourceApplication});
    return true;
  }
  const Point at = event.location;
  const Point anchor = std::isfinite(at.x) && std::isfinite(at.y) ? at : now;
  drag_ = Drag{window, anchor, w->state.frame.origin};
  // A pointer that moved since the press: the window catches up at once.
  w->state.frame.origin =
      Point{drag_->origin.x + now.x - anchor.x, drag_->origin.y + now.y - anchor.y};
  apply_geometry(*w);
  // The press's implicit grab becomes one that hears only the pointer's moves and release.
  xcb_grab_pointer(
      c_, 0, window,
      XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION,
      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
  xcb_flush(c_);
  return true;
}

// A pointer event while the window server drags an own window: it moves the window and reaches
// no window. True when the event was the drag's.
bool OwnWindows::drag_event(const xcb_generic_event_t& event) {
  std::lock_guard lock(mutex_);
  if (!drag_) return false;
  const uint8_t type = event.response_type & 0x7F;
  Window* w = find(drag_->window);
  bool ends = !w;
  if (w && type == XCB_MOTION_NOTIFY) {
    const auto& m = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
    w->state.frame.origin = Point{drag_->origin.x + m.root_x - drag_->anchor.x,
                                  drag_->origin.y + m.root_y - drag_->anchor.y};
    apply_geometry(*w);
    ends = !(m.state & XCB_BUTTON_MASK_1);  // a release that came before the grab
  } else if (type == XCB_BUTTON_RELEASE) {
    ends = reinterpret_cast<const xcb_button_release_event_t&>(event).detail == 1;
  }
  if (ends) {
    drag_.reset();
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
  }
  xcb_flush(c_);
  return true;
}

// ---- cursors ----

void OwnWindows::set_cursor(const std::string& name) {
  xcb_cursor_t cursor = cursors_.cursor(name);
  if (cursor == XCB_NONE) cursor = cursors_.cursor("arrowCursor");
  std::lock_guard lock(mutex_);
  if (cursor == cursor_) return;
  cursor_ = cursor;
  for (const auto& [id, w] : windows_)
    xcb_change_window_attributes(c_, w->state.id, XCB_CW_CURSOR, &cursor_);
  xcb_flush(c_);
}

// ---- the application's events ----

void OwnWindows::queue(Event event) {
  {
    std::lock_guard lock(queue_mutex_);
    if (queue_.size() >= kQueueLimit) queue_.pop_front();
    queue_.push_back(std::move(event));
  }
  RunLoop::main()->wake_up();
}

std::optional<Event> OwnWindows::next_event(uint64_t mask, bool dequeue) {
  std::lock_guard lock(queue_mutex_);
  auto match = std::find_if(queue_.begin(), queue_.end(), [&](const Event& e) {
    return mask == ~uint64_t{0} || (mask & event_mask_bit(e.type)) != 0;
  });
  if (match == queue_.end()) return std::nullopt;
  Event e = *match;
  if (dequeue) queue_.erase(match);
  return e;
}

void OwnWindows::on_event(WindowId id, const xcb_generic_event_t& event) {
  switch (event.response_type & 0x7F) {
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY:
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
      if (drag_event(event)) return;
      std::optional<Event> e;
      {
        std::lock_guard lock(mutex_);
        Window* w = find(id);
        if (!w) return;
        e = pointer_event(event, id, w->state.frame.height(), w->clicks, uptime_ns());
      }
      if (e) queue(std::move(*e));
      return;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
      const auto& k = reinterpret_cast<const xcb_key_press_event_t&>(event);
      std::string characters;
      if (keysyms_) {
        const int column = (k.state & XCB_MOD_MASK_SHIFT) ? 1 : 0;
        xcb_keysym_t sym = xcb_key_symbols_get_keysym(keysyms_.get(), k.detail, column);
        if (!sym && column) sym = xcb_key_symbols_get_keysym(keysyms_.get(), k.detail, 0);
        characters = characters_of_keysym(sym);
      }
      double height = 0;
      {
        std::lock_guard lock(mutex_);
        const Window* w = find(id);
        if (!w) return;
        height = w->state.frame.height();
      }
      queue(key_event(k, id, height, std::move(characters), uptime_ns()));
      return;
    }
    case XCB_FOCUS_IN: {
      std::lock_guard lock(mutex_);
      if (const Window* w = find(id); w && w->state.managed) key_ = id;
      return;
    }
    case XCB_CONFIGURE_NOTIFY: {
      // The window manager placed a managed window: it reports where, in root coordinates,
      // with a synthetic event.
      const auto& c = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
      if (!(event.response_type & 0x80) || c.event != c.window) return;
      std::lock_guard lock(mutex_);
      if (Window* w = find(id); w && w->state.managed) {
        w->state.frame = Rect::make(c.x, c.y, c.width, c.height);
        w->width = c.width;
        w->height = c.height;
      }
      return;
    }
    case XCB_CLIENT_MESSAGE: {
      // The window manager's close button: the window goes off screen, as closing it there
      // would leave the application holding a number it still uses.
      const auto& m = reinterpret_cast<const xcb_client_message_event_t&>(event);
      if (m.type != s_.connection->atom(Atom::WM_PROTOCOLS) ||
          m.data.data32[0] != s_.connection->atom(Atom::WM_DELETE_WINDOW))
        return;
      std::lock_guard lock(mutex_);
      if (Window* w = find(id)) map_and_stack(*w, WindowOrdering::Out, 0);
      xcb_flush(c_);
      return;
    }
    default:
      return;
  }
}

}  // namespace platform::x11
