/*
 * Serves the AppKit facade's screens from the session's display monitors and keeps the activation
 * policy. Every other call (events, this process's windows, cursors) answers at once without
 * touching X.
 */
#include "platform/x11/appkit.h"

namespace platform::x11 {

// ---- screens ----

std::vector<NsScreen> X11AppKit::ns_screen_screens() {
  // The first monitor acts as primary: its bottom edge goes into every screen conversion. The list
  // must hold at least one monitor.
  auto monitors = s_.displays.monitors();
  const double primary_bottom = monitors.front().frame.max_y();
  std::vector<NsScreen> out;
  for (const Monitor& m : monitors)
    out.push_back(s_.displays.screen(m, primary_bottom));
  return out;
}

// The screen of this process's key window; it has none yet, so the primary screen.
std::optional<NsScreen> X11AppKit::ns_screen_main_screen() {
  // Rebuilds the whole screen list on each call and takes its first entry.
  return ns_screen_screens().front();
}

// ---- the shared application ----

bool X11AppKit::ns_application_set_activation_policy(int32_t policy) {
  // Out-of-range values leave the stored policy as it was.
  if (policy < activation_policy::kRegular || policy > activation_policy::kProhibited) return false;
  policy_ = policy;
  return true;
}

int32_t X11AppKit::ns_application_activation_policy() {
  return policy_;
}

void X11AppKit::ns_application_finish_launching() {}

// The mask and dequeue flag are ignored and no event is ever returned.
std::optional<Event> X11AppKit::ns_application_next_event_matching_mask(uint64_t, bool) {
  return std::nullopt;
}

void X11AppKit::ns_application_send_event(const Event&) {}

bool X11AppKit::ns_application_window_with_window_number(WindowId) {
  return false;
}

std::vector<WindowId> X11AppKit::ns_application_windows() {
  return {};
}

// ---- this process's windows: none yet ----

std::optional<WindowId> X11AppKit::ns_window_create(Rect, uint64_t, int32_t, bool) {
  // Creation always fails, so no window number from here can be passed to the calls below; each of
  // them returns false or nothing.
  return std::nullopt;
}
bool X11AppKit::ns_window_set_title(WindowId, const std::string&) {
  return false;
}
std::optional<std::string> X11AppKit::ns_window_title(WindowId) {
  return std::nullopt;
}
bool X11AppKit::ns_window_set_frame(WindowId, Rect, bool) {
  return false;
}
bool X11AppKit::ns_window_set_frame_top_left_point(WindowId, Point) {
  return false;
}
std::optional<Rect> X11AppKit::ns_window_frame(WindowId) {
  return std::nullopt;
}
bool X11AppKit::ns_window_set_level(WindowId, WindowLevel) {
  return false;
}
bool X11AppKit::ns_window_set_opaque(WindowId, bool) {
  return false;
}
bool X11AppKit::ns_window_set_background_color(WindowId, Color) {
  return false;
}
bool X11AppKit::ns_window_set_alpha_value(WindowId, double) {
  return false;
}
bool X11AppKit::ns_window_set_has_shadow(WindowId, bool) {
  return false;
}
bool X11AppKit::ns_window_set_ignores_mouse_events(WindowId, bool) {
  return false;
}
bool X11AppKit::ns_window_set_collection_behavior(WindowId, uint64_t) {
  return false;
}
std::optional<uint64_t> X11AppKit::ns_window_collection_behavior(WindowId) {
  return std::nullopt;
}
bool X11AppKit::ns_window_set_excluded_from_windows_menu(WindowId, bool) {
  return false;
}
bool X11AppKit::ns_window_make_key_and_order_front(WindowId) {
  return false;
}
bool X11AppKit::ns_window_order_front(WindowId) {
  return false;
}
bool X11AppKit::ns_window_order_out(WindowId) {
  return false;
}
bool X11AppKit::ns_window_order_window(WindowId, WindowOrdering, WindowId) {
  return false;
}
bool X11AppKit::ns_window_close(WindowId) {
  return false;
}
bool X11AppKit::ns_window_is_visible(WindowId) {
  return false;
}
bool X11AppKit::ns_window_set_contents(WindowId, PixelBuffer) {
  return false;
}
bool X11AppKit::ns_window_set_input_region(WindowId, const std::vector<Rect>&) {
  return false;
}

bool X11AppKit::ns_window_set_accessibility_title(WindowId, const std::string&) {
  return false;
}

bool X11AppKit::ns_window_set_appearance(WindowId, const std::string&) {
  return false;
}

bool X11AppKit::ns_window_set_corner_mask(WindowId, double) {
  return false;
}

bool X11AppKit::ns_window_perform_window_drag_with_event(WindowId, const Event&) {
  return false;
}

// ---- cursors ----

void X11AppKit::ns_cursor_set(const std::string&) {}

}  // namespace platform::x11
