// The AppKit facade on X: screens from the RandR monitors. This process's own windows, its
// application events and cursors are not built yet: those calls answer as AppKit does for a
// window number it does not know (false, nothing, no windows).
#pragma once

#include <atomic>

#include "platform/appkit.h"
#include "platform/x11/session.h"

namespace platform::x11 {

// Only the activation policy is state of its own; screens are read through the session on each
// call.
class X11AppKit final : public AppKit {
 public:
  // Keeps a reference to the session, so the session must outlive this object.
  explicit X11AppKit(Session& session) : s_(session) {}

  // In the session's monitor order; the first entry is the primary screen and the one main_screen
  // returns.
  std::vector<NsScreen> ns_screen_screens() override;
  std::optional<NsScreen> ns_screen_main_screen() override;

  // Returns false and changes nothing unless the value lies between kRegular and kProhibited
  // inclusive.
  bool ns_application_set_activation_policy(int32_t policy) override;
  int32_t ns_application_activation_policy() override;
  void ns_application_finish_launching() override;
  // Always answers with no event, whatever the mask and dequeue flag.
  std::optional<Event> ns_application_next_event_matching_mask(uint64_t mask,
                                                               bool dequeue) override;
  void ns_application_send_event(const Event& event) override;
  bool ns_application_window_with_window_number(WindowId window) override;
  std::vector<WindowId> ns_application_windows() override;

  // Returns a window number on success; here it never succeeds.
  std::optional<WindowId> ns_window_create(Rect content_rect, uint64_t style_mask, int32_t backing,
                                           bool defer) override;
  bool ns_window_set_title(WindowId window, const std::string& title) override;
  std::optional<std::string> ns_window_title(WindowId window) override;
  bool ns_window_set_frame(WindowId window, Rect frame, bool display) override;
  bool ns_window_set_frame_top_left_point(WindowId window, Point top_left) override;
  std::optional<Rect> ns_window_frame(WindowId window) override;
  bool ns_window_set_level(WindowId window, WindowLevel level) override;
  bool ns_window_set_opaque(WindowId window, bool opaque) override;
  bool ns_window_set_background_color(WindowId window, Color color) override;
  bool ns_window_set_alpha_value(WindowId window, double alpha) override;
  bool ns_window_set_has_shadow(WindowId window, bool has_shadow) override;
  bool ns_window_set_ignores_mouse_events(WindowId window, bool ignores) override;
  bool ns_window_set_collection_behavior(WindowId window, uint64_t behavior) override;
  std::optional<uint64_t> ns_window_collection_behavior(WindowId window) override;
  bool ns_window_set_excluded_from_windows_menu(WindowId window, bool excluded) override;
  bool ns_window_make_key_and_order_front(WindowId window) override;
  bool ns_window_order_front(WindowId window) override;
  bool ns_window_order_out(WindowId window) override;
  bool ns_window_order_window(WindowId window, WindowOrdering ordering,
                              WindowId relative_to) override;
  bool ns_window_close(WindowId window) override;
  bool ns_window_is_visible(WindowId window) override;
  bool ns_window_set_contents(WindowId window, PixelBuffer pixels) override;
  bool ns_window_set_input_region(WindowId window, const std::vector<Rect>& region) override;
  // Like the other per-window setters, answers false while no window can be created.
  bool ns_window_set_accessibility_title(WindowId window, const std::string& title) override;
  bool ns_window_set_appearance(WindowId window, const std::string& name) override;
  bool ns_window_set_corner_mask(WindowId window, double radius) override;
  bool ns_window_perform_window_drag_with_event(WindowId window, const Event& event) override;

  void ns_cursor_set(const std::string& name) override;

 private:
  Session& s_;
  // Atomic, so the policy can be set and read from different threads without a lock; it starts as
  // kRegular.
  std::atomic<int32_t> policy_{activation_policy::kRegular};
};

}  // namespace platform::x11
