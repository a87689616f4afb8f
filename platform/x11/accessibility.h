// The accessibility facade on X, through EWMH and ICCCM: an application element per process
// with client windows, and a window element per listed window with the attributes those give
// (role, subrole from the window type, title, position and size of the client area, main,
// focused and minimised). Position, size, minimised, main and focused are settable and AXRaise
// is offered: each becomes a request to the window manager (window_control.h). Observers hear
// focused-window, main-window, window-created and element-destroyed notifications, read off the
// window table (ax_observers.h). Programs' own element trees (AT-SPI) are not read: everything
// below a window is unsupported. X asks for no permission, so the process is always trusted.
#pragma once

#include "platform/accessibility.h"
#include "platform/x11/ax_observers.h"
#include "platform/x11/session.h"

namespace platform::x11 {

// The element node of a window: the window id, tagged apart from other kinds of node (0 is the
// application element).
inline constexpr uint64_t kWindowNodeTag = uint64_t{1} << 32;
inline uint64_t window_node(WindowId window) {
  return kWindowNodeTag | window;
}
inline std::optional<WindowId> window_of_node(uint64_t node) {
  if ((node & ~uint64_t{0xFFFFFFFF}) != kWindowNodeTag) return std::nullopt;
  return static_cast<WindowId>(node & 0xFFFFFFFF);
}

class X11Accessibility final : public Accessibility {
 public:
  explicit X11Accessibility(Session& session) : s_(session), observers_(session) {}

  bool ax_is_process_trusted() override { return true; }
  bool ax_is_process_trusted_with_options(bool) override { return true; }

  AxResult<Value> ax_ui_element_copy_attribute_value(const AxElement& element,
                                                     std::string_view attribute) override;
  AxResult<Array> ax_ui_element_copy_attribute_values(const AxElement& element,
                                                      std::string_view attribute, int64_t index,
                                                      int64_t max_values) override;
  AxResult<int64_t> ax_ui_element_get_attribute_value_count(const AxElement& element,
                                                            std::string_view attribute) override;
  AxResult<std::vector<std::string>> ax_ui_element_copy_attribute_names(
      const AxElement& element) override;
  AxResult<bool> ax_ui_element_is_attribute_settable(const AxElement& element,
                                                     std::string_view attribute) override;
  AxError ax_ui_element_set_attribute_value(const AxElement& element, std::string_view attribute,
                                            const Value& value) override;
  AxResult<std::vector<std::string>> ax_ui_element_copy_action_names(
      const AxElement& element) override;
  AxError ax_ui_element_perform_action(const AxElement& element, std::string_view action) override;
  AxResult<Pid> ax_ui_element_get_pid(const AxElement& element) override;
  AxResult<WindowId> ax_ui_element_get_window(const AxElement& element) override;

  AxResult<AxObserver> ax_observer_create(Pid pid, AxObserverCallback callback) override;
  AxError ax_observer_add_notification(const AxObserver& observer, const AxElement& element,
                                       std::string_view notification) override;
  AxError ax_observer_remove_notification(const AxObserver& observer, const AxElement& element,
                                          std::string_view notification) override;

 private:
  // Every attribute of an element as it is now, or why the element cannot be read.
  AxResult<Dictionary> attributes(const AxElement& element);
  AxError set_window_attribute(const ListedWindow& window, std::string_view attribute,
                               const Value& value);

  Session& s_;
  AxObservers observers_;
};

}  // namespace platform::x11
