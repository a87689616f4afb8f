#include "platform/x11/appkit.h"

#include <cmath>

namespace platform::x11 {

double X11AppKit::primary_bottom() {
  return s_.displays.primary().frame.max_y();
}

// ---- screens ----

std::vector<NsScreen> X11AppKit::ns_screen_screens() {
  auto monitors = s_.displays.monitors();
  const double bottom = monitors.front().frame.max_y();
  std::vector<NsScreen> out;
  for (const Monitor& m : monitors)
    out.push_back(s_.displays.screen(m, bottom));
  return out;
}

// The screen holding the key window's origin, else the primary screen.
std::optional<NsScreen> X11AppKit::ns_screen_main_screen() {
  auto screens = ns_screen_screens();
  if (auto key = windows_.key_window())
    if (auto frame = ns_window_frame(*key))
      for (const NsScreen& s : screens)
        if (s.frame.contains(frame->origin)) return s;
  return screens.front();
}

// ---- the shared application ----

bool X11AppKit::ns_application_set_activation_policy(int32_t policy) {
  if (policy < activation_policy::kRegular || policy > activation_policy::kProhibited) return false;
  policy_ = policy;
  return true;
}

int32_t X11AppKit::ns_application_activation_policy() {
  return policy_;
}

void X11AppKit::ns_application_finish_launching() {}

std::optional<Event> X11AppKit::ns_application_next_event_matching_mask(uint64_t mask,
                                                                        bool dequeue) {
  return windows_.next_event(mask, dequeue);
}

// The views draw from the events their owners hand them; nothing goes back to X.
void X11AppKit::ns_application_send_event(const Event&) {}

bool X11AppKit::ns_application_window_with_window_number(WindowId window) {
  return windows_.owns(window);
}

std::vector<WindowId> X11AppKit::ns_application_windows() {
  return windows_.ids();
}

// ---- this process's windows ----

std::optional<WindowId> X11AppKit::ns_window_create(Rect content_rect, uint64_t style_mask, int32_t,
                                                    bool) {
  const bool finite = std::isfinite(content_rect.x()) && std::isfinite(content_rect.y()) &&
                      std::isfinite(content_rect.width()) && std::isfinite(content_rect.height());
  if (!finite || content_rect.width() < 0 || content_rect.height() < 0) return std::nullopt;
  return windows_.create(flip_rect(content_rect, primary_bottom()), style_mask);
}

bool X11AppKit::ns_window_set_title(WindowId window, const std::string& title) {
  return windows_.set_title(window, title);
}

std::optional<std::string> X11AppKit::ns_window_title(WindowId window) {
  auto state = windows_.state(window);
  if (!state) return std::nullopt;
  return state->title;
}

bool X11AppKit::ns_window_set_frame(WindowId window, Rect frame, bool) {
  return windows_.set_frame(window, flip_rect(frame, primary_bottom()));
}

bool X11AppKit::ns_window_set_frame_top_left_point(WindowId window, Point top_left) {
  auto state = windows_.state(window);
  if (!state) return false;
  const Point origin = flip_point(top_left, primary_bottom());
  return windows_.set_frame(window, Rect{origin, state->frame.size});
}

std::optional<Rect> X11AppKit::ns_window_frame(WindowId window) {
  auto state = windows_.state(window);
  if (!state) return std::nullopt;
  return flip_rect(state->frame, primary_bottom());
}

bool X11AppKit::ns_window_set_level(WindowId window, WindowLevel level) {
  return windows_.set_level(window, level);
}

bool X11AppKit::ns_window_set_opaque(WindowId window, bool opaque) {
  return windows_.set_opaque(window, opaque);
}

bool X11AppKit::ns_window_set_background_color(WindowId window, Color color) {
  return windows_.set_background(window, color);
}

bool X11AppKit::ns_window_set_alpha_value(WindowId window, double alpha) {
  return windows_.set_alpha(window, alpha);
}

bool X11AppKit::ns_window_set_has_shadow(WindowId window, bool has_shadow) {
  return windows_.set_has_shadow(window, has_shadow);
}

bool X11AppKit::ns_window_set_ignores_mouse_events(WindowId window, bool ignores) {
  return windows_.set_ignores_mouse(window, ignores);
}

bool X11AppKit::ns_window_set_collection_behavior(WindowId window, uint64_t behavior) {
  return windows_.set_collection_behavior(window, behavior);
}

std::optional<uint64_t> X11AppKit::ns_window_collection_behavior(WindowId window) {
  auto state = windows_.state(window);
  if (!state) return std::nullopt;
  return state->collection_behavior;
}

bool X11AppKit::ns_window_set_excluded_from_windows_menu(WindowId window, bool excluded) {
  return windows_.set_excluded_from_windows_menu(window, excluded);
}

bool X11AppKit::ns_window_make_key_and_order_front(WindowId window) {
  return windows_.order(window, WindowOrdering::Above, 0, true);
}

bool X11AppKit::ns_window_order_front(WindowId window) {
  return windows_.order(window, WindowOrdering::Above, 0, false);
}

bool X11AppKit::ns_window_order_out(WindowId window) {
  return windows_.order(window, WindowOrdering::Out, 0, false);
}

bool X11AppKit::ns_window_order_window(WindowId window, WindowOrdering ordering,
                                       WindowId relative_to) {
  return windows_.order(window, ordering, relative_to, false);
}

bool X11AppKit::ns_window_close(WindowId window) {
  return windows_.close(window);
}

bool X11AppKit::ns_window_is_visible(WindowId window) {
  auto state = windows_.state(window);
  return state && state->ordered_in;
}

bool X11AppKit::ns_window_set_contents(WindowId window, PixelBuffer pixels) {
  return windows_.set_contents(window, std::move(pixels));
}

bool X11AppKit::ns_window_set_input_region(WindowId window, const std::vector<Rect>& region) {
  return windows_.set_input_region(window, region);
}

bool X11AppKit::ns_window_set_accessibility_title(WindowId window, const std::string& title) {
  return windows_.set_accessibility_title(window, title);
}

bool X11AppKit::ns_window_set_appearance(WindowId window, const std::string& name) {
  return windows_.set_appearance(window, name);
}

bool X11AppKit::ns_window_set_corner_mask(WindowId window, double radius) {
  return windows_.set_corner_mask(window, radius);
}

bool X11AppKit::ns_window_perform_window_drag_with_event(WindowId window, const Event& event) {
  return windows_.begin_drag(window, event);
}

// ---- cursors ----

void X11AppKit::ns_cursor_set(const std::string& name) {
  windows_.set_cursor(name);
}

}  // namespace platform::x11
