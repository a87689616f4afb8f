/*
 * Acts as a second client on an X display. The constructor connects, finds the first screen's root
 * and asks for SubstructureNotify on it, so the server reports configure changes of the root's
 * children into this connection's event queue; next_configure and drain read that queue without
 * blocking. Queries (frame_of, area, named) each wait for their replies. Requests that change the
 * desktop (raise, move_window, move_pointer, button) flush at once, so they reach the server
 * before the call returns. Every reply and event is freed through owned.
 */
#include "x11_probe.h"

#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

namespace trellune_testing {
namespace {

// XCB replies and events are malloc'd.
template <class T>
std::unique_ptr<T, decltype(&std::free)> owned(T* p) {
  return {p, &std::free};
}

}  // namespace

X11Probe::X11Probe(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
  root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c_);
}

X11Probe::~X11Probe() {
  xcb_disconnect(c_);
}

xcb_window_t X11Probe::frame_of(xcb_window_t window) {
  for (;;) {
    // Climbs one parent at a time. The window whose parent is the root is the frame, and a failed
    // query stops the climb at the window reached so far.
    auto r = owned(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
    if (!r || r->parent == root_) return window;
    window = r->parent;
  }
}

X11Probe::Area X11Probe::area(xcb_window_t window) {
  // Both requests go out before either reply is awaited, so the two answers cost one round trip.
  // Translating the window's origin (0, 0) gives its inside-border corner in root coordinates.
  auto geometry = xcb_get_geometry(c_, window);
  auto origin = xcb_translate_coordinates(c_, window, root_, 0, 0);
  auto g = owned(xcb_get_geometry_reply(c_, geometry, nullptr));
  auto t = owned(xcb_translate_coordinates_reply(c_, origin, nullptr));
  // If either reply is missing, the result is an all-zero Area.
  if (!g || !t) return {};
  return {t->dst_x, t->dst_y, g->width, g->height};
}

std::optional<xcb_window_t> X11Probe::named(const std::string& name) {
  auto tree = owned(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
  if (!tree) return std::nullopt;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    // Only the root's direct children are checked, in the server's bottom-to-top stacking order,
    // and the first match wins. The value is read up to 256 four-byte units, of any type.
    auto p = owned(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256), nullptr));
    if (!p) continue;
    const std::string value(static_cast<const char*>(xcb_get_property_value(p.get())),
                            static_cast<size_t>(xcb_get_property_value_length(p.get())));
    if (value == name) return children[i];
  }
  return std::nullopt;
}

void X11Probe::raise(xcb_window_t window) {
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  xcb_flush(c_);
}

void X11Probe::move_window(xcb_window_t window, int x, int y) {
  // Negative coordinates survive the cast, because the server reads these values as signed 16-bit
  // numbers.
  const uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
  xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  xcb_flush(c_);
}

void X11Probe::move_pointer(int x, int y) {
  // Detail 0 makes the motion absolute, in root coordinates.
  xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), 0);
  xcb_flush(c_);
}

void X11Probe::button(bool down) {
  xcb_test_fake_input(c_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root_,
                      0, 0, 0);
  xcb_flush(c_);
}

std::optional<xcb_configure_notify_event_t> X11Probe::next_configure() {
  while (auto e = owned(xcb_poll_for_event(c_))) {
    // Masking off the top bit also counts ConfigureNotify events sent by other clients
    // (SendEvent). Events of other kinds met before a ConfigureNotify are dropped.
    if ((e->response_type & 0x7F) == XCB_CONFIGURE_NOTIFY)
      return *reinterpret_cast<const xcb_configure_notify_event_t*>(e.get());
  }
  return std::nullopt;
}

void X11Probe::drain() {
  while (auto e = owned(xcb_poll_for_event(c_))) {
  }
}

}  // namespace trellune_testing
