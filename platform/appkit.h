// AppKit facade: screens, the shared application and this process's own windows (NSWindow),
// cursors. Frames here are AppKit's bottom-left-origin screen points; window numbers are the
// window server's ids of this process's windows, and a number this process does not own is
// ignored (the calls answer false) as messaging a missing window would be.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/types.h"
#include "platform/value.h"

namespace platform {

// One NSScreen.
struct NsScreen {
  Rect frame;                     // bottom-left origin
  Rect visible_frame;             // without menu bar and Dock, bottom-left origin
  Dictionary device_description;  // "NSScreenNumber", "NSDeviceSize", ...
  double backing_scale_factor = 1.0;
};

// NSWindowStyleMask bits.
namespace window_style {
inline constexpr uint64_t kBorderless = 0;
inline constexpr uint64_t kTitled = 1 << 0;
inline constexpr uint64_t kClosable = 1 << 1;
inline constexpr uint64_t kMiniaturizable = 1 << 2;
inline constexpr uint64_t kResizable = 1 << 3;
inline constexpr uint64_t kNonactivatingPanel = 1 << 7;
inline constexpr uint64_t kFullSizeContentView = 1 << 15;
}  // namespace window_style

// NSWindowCollectionBehavior bits.
namespace collection_behavior {
inline constexpr uint64_t kCanJoinAllSpaces = 1 << 0;
inline constexpr uint64_t kMoveToActiveSpace = 1 << 1;
inline constexpr uint64_t kManaged = 1 << 2;
inline constexpr uint64_t kTransient = 1 << 3;
inline constexpr uint64_t kStationary = 1 << 4;
inline constexpr uint64_t kFullScreenPrimary = 1 << 7;
inline constexpr uint64_t kFullScreenAuxiliary = 1 << 8;
}  // namespace collection_behavior

// NSWindowOrderingMode.
enum class WindowOrdering : int32_t { Below = -1, Out = 0, Above = 1 };

// An RGBA colour, components 0..1.
struct Color {
  double red = 0, green = 0, blue = 0, alpha = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

// What a window shows: premultiplied ARGB32 pixels, row by row (cairo's image format).
struct PixelBuffer {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> argb;
};

class AppKit {
 public:
  virtual ~AppKit() = default;

  // ---- screens ----

  // NSScreen.screens: the primary screen (the one with the menu bar) first.
  virtual std::vector<NsScreen> ns_screen_screens() = 0;
  // NSScreen.mainScreen: the screen of the key window, else the primary screen.
  virtual std::optional<NsScreen> ns_screen_main_screen() = 0;

  // ---- the shared application ----

  virtual bool ns_application_set_activation_policy(int32_t policy) = 0;
  virtual int32_t ns_application_activation_policy() = 0;
  virtual void ns_application_finish_launching() = 0;
  // nextEventMatchingMask:untilDate:distantPast inMode:dequeue: — an event already queued for
  // this application (input that reached one of its windows), without waiting.
  virtual std::optional<Event> ns_application_next_event_matching_mask(uint64_t mask,
                                                                       bool dequeue) = 0;
  virtual void ns_application_send_event(const Event& event) = 0;
  // windowWithWindowNumber: / windows: this application's windows only.
  virtual bool ns_application_window_with_window_number(WindowId window) = 0;
  virtual std::vector<WindowId> ns_application_windows() = 0;

  // ---- this process's windows ----

  // initWithContentRect:styleMask:backing:defer: — the new window's number; it is not on
  // screen until ordered in.
  virtual std::optional<WindowId> ns_window_create(Rect content_rect, uint64_t style_mask,
                                                   int32_t backing, bool defer) = 0;
  virtual bool ns_window_set_title(WindowId window, const std::string& title) = 0;
  virtual std::optional<std::string> ns_window_title(WindowId window) = 0;
  virtual bool ns_window_set_frame(WindowId window, Rect frame, bool display) = 0;
  virtual bool ns_window_set_frame_top_left_point(WindowId window, Point top_left) = 0;
  virtual std::optional<Rect> ns_window_frame(WindowId window) = 0;
  virtual bool ns_window_set_level(WindowId window, WindowLevel level) = 0;
  virtual bool ns_window_set_opaque(WindowId window, bool opaque) = 0;
  virtual bool ns_window_set_background_color(WindowId window, Color color) = 0;
  virtual bool ns_window_set_alpha_value(WindowId window, double alpha) = 0;
  virtual bool ns_window_set_has_shadow(WindowId window, bool has_shadow) = 0;
  virtual bool ns_window_set_ignores_mouse_events(WindowId window, bool ignores) = 0;
  virtual bool ns_window_set_collection_behavior(WindowId window, uint64_t behavior) = 0;
  virtual std::optional<uint64_t> ns_window_collection_behavior(WindowId window) = 0;
  virtual bool ns_window_set_excluded_from_windows_menu(WindowId window, bool excluded) = 0;
  virtual bool ns_window_make_key_and_order_front(WindowId window) = 0;
  virtual bool ns_window_order_front(WindowId window) = 0;
  virtual bool ns_window_order_out(WindowId window) = 0;
  // orderWindow:relativeTo: — relative_to 0 means all windows of the level.
  virtual bool ns_window_order_window(WindowId window, WindowOrdering ordering,
                                      WindowId relative_to) = 0;
  virtual bool ns_window_close(WindowId window) = 0;
  virtual bool ns_window_is_visible(WindowId window) = 0;
  // The pixels the window's views drew.
  virtual bool ns_window_set_contents(WindowId window, PixelBuffer pixels) = 0;
  // Where the window takes clicks, in its own top-left-origin points (the areas its views
  // accept hits in; elsewhere clicks pass to the window below). Empty: the whole frame.
  virtual bool ns_window_set_input_region(WindowId window, const std::vector<Rect>& region) = 0;
  // setAccessibilityTitle: — the title assistive applications read (AXTitle) in place of the
  // window's title.
  virtual bool ns_window_set_accessibility_title(WindowId window, const std::string& title) = 0;
  // setAppearance: with a named appearance ("NSAppearanceNameVibrantDark", ...).
  virtual bool ns_window_set_appearance(WindowId window, const std::string& name) = 0;
  // The window's corner mask: the window server cuts its corners to quarter circles of `radius`
  // points (at most half its shorter side); nothing outside them is shown or takes clicks.
  // 0: square corners.
  virtual bool ns_window_set_corner_mask(WindowId window, double radius) = 0;
  // performWindowDragWithEvent: — hands a window drag to the window server. From the
  // mouse-down `event` on, while the left button stays held, the window moves with the pointer;
  // the drags and the release reach no window. Answers at once: false when the window is not
  // this process's or the button is no longer held.
  virtual bool ns_window_perform_window_drag_with_event(WindowId window, const Event& event) = 0;

  // ---- cursors ----

  // [NSCursor set] with the cursor's name ("arrowCursor", "resizeLeftRightCursor", ...).
  virtual void ns_cursor_set(const std::string& name) = 0;
};

}  // namespace platform
