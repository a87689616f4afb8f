/*
 * Answers accessibility calls for X11 windows by building attribute dictionaries from a snapshot
 * of the window list. An element is the system-wide element, the application element (node 0) of a
 * process, or a window node that window_of_node maps to a window id. attributes() builds the whole
 * dictionary for one element. Every read, write, action and observer-add call starts with it, so
 * an element that no longer resolves fails there first. Writes turn AX attribute changes into X
 * moves, raises, iconifying and activation. Observers live in observers_.
 */
#include "platform/x11/accessibility.h"

#include "platform/ax_arrays.h"
#include "platform/x11/applications.h"
#include "platform/x11/focus.h"
#include "platform/x11/window_control.h"

namespace platform::x11 {

namespace {

std::string key(std::string_view name) {
  return std::string(name);
}

Dictionary application_attributes(const Application& app, Pid pid) {
  Dictionary d;
  Array windows;
  for (WindowId id : app.windows)
    windows.emplace_back(AxElement{pid, window_node(id)});
  d[key(ax::kRole)] = Value(ax::kApplicationRole);
  d[key(ax::kTitle)] = Value(app.name);
  // Copied here so that the move on the next line leaves Children intact; swapping the two lines
  // would leave Children with a moved-from array.
  d[key(ax::kChildren)] = Value(windows);
  d[key(ax::kWindows)] = Value(std::move(windows));
  d[key(ax::kFrontmost)] = Value(app.active);
  d["AXHidden"] = Value(app.hidden);
  // Focused and main window are both the application's main window. When main_window is 0, both
  // keys are left out, and reads of them then answer NoValue.
  if (app.main_window) {
    d[key(ax::kFocusedWindow)] = Value(AxElement{pid, window_node(app.main_window)});
    d[key(ax::kMainWindow)] = Value(AxElement{pid, window_node(app.main_window)});
  }
  return d;
}

// active is the id of the desktop's active window, or XCB_NONE, so AXFocused is true only for that
// one window. AXMinimized mirrors the record's hidden state, and AXChildren is always an empty
// array.
Dictionary window_attributes(const ListedWindow& w, const Application& app, WindowId active) {
  const WindowRecord& r = w.record;
  Dictionary d;
  d[key(ax::kRole)] = Value(ax::kWindowRole);
  d[key(ax::kSubrole)] = Value(subrole_of(r));
  d[key(ax::kTitle)] = Value(r.name());
  d[key(ax::kPosition)] = Value(w.bounds.origin);
  d[key(ax::kSize)] = Value(w.bounds.size);
  d[key(ax::kMain)] = Value(r.id == app.main_window);
  d["AXFocused"] = Value(r.id == active);
  d[key(ax::kMinimized)] = Value(r.hidden());
  d["AXFullScreen"] = Value((r.state & window_state::kFullscreen) != 0);
  d[key(ax::kParent)] = Value(AxElement{r.pid, AxElement::kApplicationNode});
  d[key(ax::kChildren)] = Value(Array{});
  return d;
}

}  // namespace

AxResult<Dictionary> X11Accessibility::attributes(const AxElement& element) {
  // One snapshot serves the active-window lookup, the application lookup and the window lookup, so
  // all three agree.
  auto snapshot = s_.windows.snapshot();
  const ListedWindow* active = snapshot->find(snapshot->desktop.active);
  // The system-wide element carries only its role, plus the focused application when an active
  // window with a positive pid exists.
  if (element.is_system_wide()) {
    Dictionary d;
    d[key(ax::kRole)] = Value("AXSystemWide");
    if (active && active->record.pid > 0)
      d["AXFocusedApplication"] = Value(AxElement{active->record.pid, AxElement::kApplicationNode});
    return d;
  }
  auto app = application(*snapshot, element.pid);
  if (!app) {
    // A process without windows has an application element with nothing in it.
    if (!process_exists(element.pid)) return AxError::CannotComplete;
    // Such a process has only its application element, so any window node of it is invalid.
    if (element.node != AxElement::kApplicationNode) return AxError::InvalidUIElement;
    Application empty;
    empty.name = process_name(element.pid);
    return application_attributes(empty, element.pid);
  }
  if (element.node == AxElement::kApplicationNode) return application_attributes(*app, element.pid);
  auto id = window_of_node(element.node);
  const ListedWindow* w = id ? snapshot->find(*id) : nullptr;
  // A window node whose window has gone, or that now belongs to another process, is rejected here,
  // so a stale element fails.
  if (!w || w->record.pid != element.pid) return AxError::InvalidUIElement;
  return window_attributes(*w, *app, active ? active->record.id : XCB_NONE);
}

AxResult<Value> X11Accessibility::ax_ui_element_copy_attribute_value(const AxElement& element,
                                                                     std::string_view attribute) {
  auto all = attributes(element);
  if (!all) return all.code();
  // Each single read rebuilds the whole dictionary and then picks one key.
  if (const Value* value = find(*all, attribute)) return *value;
  // Known focus attributes of an element with nothing focused have no value.
  if (attribute == ax::kFocusedWindow || attribute == ax::kMainWindow ||
      attribute == "AXFocusedApplication")
    return AxError::NoValue;
  return AxError::AttributeUnsupported;
}

AxResult<Array> X11Accessibility::ax_ui_element_copy_attribute_values(const AxElement& element,
                                                                      std::string_view attribute,
                                                                      int64_t index,
                                                                      int64_t max_values) {
  // Reuses the single-attribute read and hands its result, error or value, to ax_array_slice
  // together with index and max_values.
  return ax_array_slice(ax_ui_element_copy_attribute_value(element, attribute), index, max_values);
}

AxResult<int64_t> X11Accessibility::ax_ui_element_get_attribute_value_count(
    const AxElement& element, std::string_view attribute) {
  return ax_array_count(ax_ui_element_copy_attribute_value(element, attribute));
}

AxResult<std::vector<std::string>> X11Accessibility::ax_ui_element_copy_attribute_names(
    const AxElement& element) {
  auto all = attributes(element);
  if (!all) return all.code();
  std::vector<std::string> names;
  // Names come from the dictionary, so they are in sorted key order and include only keys that are
  // present. For example, an application without a main window lists no AXFocusedWindow.
  for (const auto& [name, value] : *all)
    names.push_back(name);
  return names;
}

// ---- writes and actions ----

namespace {

bool settable_on_window(std::string_view attribute) {
  return attribute == ax::kPosition || attribute == ax::kSize || attribute == ax::kMinimized ||
         attribute == ax::kMain || attribute == "AXFocused";
}

// The system-wide element is never settable, and the application element allows only AXFrontmost.
// Any other node uses the window list, whether or not the attribute is in its dictionary.
bool settable(const AxElement& element, std::string_view attribute) {
  if (element.is_system_wide()) return false;
  if (element.node == AxElement::kApplicationNode) return attribute == ax::kFrontmost;
  return settable_on_window(attribute);
}

}  // namespace

AxResult<bool> X11Accessibility::ax_ui_element_is_attribute_settable(const AxElement& element,
                                                                     std::string_view attribute) {
  // The element is resolved first, so a stale element reports its error instead of a settability
  // answer.
  auto all = attributes(element);
  if (!all) return all.code();
  return settable(element, attribute);
}

AxError X11Accessibility::ax_ui_element_set_attribute_value(const AxElement& element,
                                                            std::string_view attribute,
                                                            const Value& value) {
  auto all = attributes(element);
  if (!all) return all.code();
  if (!settable(element, attribute)) return AxError::AttributeUnsupported;
  if (element.node == AxElement::kApplicationNode) {
    // AXFrontmost: true activates the application's main window; false asks nothing of X.
    auto front = value.as_bool();
    if (!front) return AxError::IllegalArgument;
    // A fresh snapshot is read here. A false value, an application no longer found, or one already
    // active all succeed without asking anything of X.
    auto app = application(*s_.windows.snapshot(), element.pid);
    if (!*front || !app || app->active) return AxError::Success;
    return activate_window(s_, app->main_window) ? AxError::Success : AxError::CannotComplete;
  }
  auto snapshot = s_.windows.snapshot();
  // window_of_node has a value here because attributes() already rejected any non-application node
  // it cannot map. The window may still be gone from the newer snapshot, which the next check
  // handles.
  const ListedWindow* w = snapshot->find(*window_of_node(element.node));
  if (!w) return AxError::InvalidUIElement;
  return set_window_attribute(*w, attribute, value);
}

// Writes that ask for what the window already is succeed at once; false for main and focused
// asks nothing (another window of X would have to take the place).
AxError X11Accessibility::set_window_attribute(const ListedWindow& w, std::string_view attribute,
                                               const Value& value) {
  const WindowRecord& r = w.record;
  // Both a point and a size are read, but only the one matching the attribute must convert. The
  // other stays nothing when passed to move_resize.
  if (attribute == ax::kPosition || attribute == ax::kSize) {
    const bool position = attribute == ax::kPosition;
    auto point = value.as_point();
    auto size = value.as_size();
    auto x_point = point ? x_position(*point) : std::nullopt;
    auto x_extent = size ? x_size(*size) : std::nullopt;
    if (position ? !x_point : !x_extent) return AxError::IllegalArgument;
    move_resize(s_, w, x_point, x_extent);
    return AxError::Success;
  }
  // The remaining settable attributes all take a boolean, so any other value type is
  // IllegalArgument.
  auto on = value.as_bool();
  if (!on) return AxError::IllegalArgument;
  auto app = application(*s_.windows.snapshot(), r.pid);
  if (attribute == ax::kMinimized) {
    // A minimized window comes back by being activated.
    if (*on == r.hidden()) return AxError::Success;
    if (*on) return iconify_window(s_, r) ? AxError::Success : AxError::CannotComplete;
    return activate_window(s_, r.id) ? AxError::Success : AxError::CannotComplete;
  }
  // Only AXMain and AXFocused are left here, and false for either changes nothing.
  if (!*on) return AxError::Success;
  if (attribute == ax::kMain && app) {
    if (app->main_window == r.id) return AxError::Success;
    if (!app->active) {
      // The main window of an inactive application is its front window: this one goes in
      // front of the one that is main now, without taking the focus.
      raise_window(s_, r, app->main_window);
      return AxError::Success;
    }
  }
  // Focused, or main in the active application (whose main window is the active one).
  if (app && app->active && app->main_window == r.id) return AxError::Success;
  return activate_window(s_, r.id) ? AxError::Success : AxError::CannotComplete;
}

AxResult<std::vector<std::string>> X11Accessibility::ax_ui_element_copy_action_names(
    const AxElement& element) {
  auto all = attributes(element);
  if (!all) return all.code();
  // Only window nodes offer AXRaise; the application element gets an empty list.
  if (!window_of_node(element.node)) return std::vector<std::string>{};
  return std::vector<std::string>{std::string(ax::kRaiseAction)};
}

// AXRaise: the window goes in front of the other windows of its layer; the focus stays.
AxError X11Accessibility::ax_ui_element_perform_action(const AxElement& element,
                                                       std::string_view action) {
  auto all = attributes(element);
  if (!all) return all.code();
  auto id = window_of_node(element.node);
  // Application nodes, and any action other than AXRaise, get ActionUnsupported.
  if (!id || action != ax::kRaiseAction) return AxError::ActionUnsupported;
  auto snapshot = s_.windows.snapshot();
  const ListedWindow* w = snapshot->find(*id);
  if (!w) return AxError::InvalidUIElement;
  raise_window(s_, w->record);
  return AxError::Success;
}

AxResult<Pid> X11Accessibility::ax_ui_element_get_pid(const AxElement& element) {
  if (element.is_system_wide()) return AxError::IllegalArgument;
  auto all = attributes(element);
  // Any failure of attributes() is reported as InvalidUIElement here, whereas the other calls pass
  // the original code through.
  if (!all) return AxError::InvalidUIElement;
  return element.pid;
}

AxResult<WindowId> X11Accessibility::ax_ui_element_get_window(const AxElement& element) {
  auto all = attributes(element);
  if (!all) return all.code();
  auto id = window_of_node(element.node);
  // An application element has no window, so it gives Failure.
  if (!id) return AxError::Failure;
  return *id;
}

// ---- observers ----

AxResult<AxObserver> X11Accessibility::ax_observer_create(Pid pid, AxObserverCallback callback) {
  // The pid must be positive and the callback non-empty.
  if (pid <= 0 || !callback) return AxError::IllegalArgument;
  return observers_.create(pid, std::move(callback));
}

AxError X11Accessibility::ax_observer_add_notification(const AxObserver& observer,
                                                       const AxElement& element,
                                                       std::string_view notification) {
  if (!observer) return AxError::InvalidUIElementObserver;
  // An observer watches only elements of its own process, and the element must also still resolve.
  if (element.is_system_wide() || element.pid != observer->pid()) return AxError::IllegalArgument;
  auto all = attributes(element);
  if (!all) return all.code();
  return observers_.add(observer, element, notification);
}

AxError X11Accessibility::ax_observer_remove_notification(const AxObserver& observer,
                                                          const AxElement& element,
                                                          std::string_view notification) {
  if (!observer) return AxError::InvalidUIElementObserver;
  // Removal does not resolve the element, so a notification on an element that has gone can still
  // be removed.
  return observers_.remove(observer, element, notification);
}

}  // namespace platform::x11
