#include "platform/x11/accessibility.h"

#include "platform/ax_arrays.h"
#include "platform/x11/applications.h"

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
  d[key(ax::kChildren)] = Value(windows);
  d[key(ax::kWindows)] = Value(std::move(windows));
  d[key(ax::kFrontmost)] = Value(app.active);
  d["AXHidden"] = Value(app.hidden);
  if (app.main_window) {
    d[key(ax::kFocusedWindow)] = Value(AxElement{pid, window_node(app.main_window)});
    d[key(ax::kMainWindow)] = Value(AxElement{pid, window_node(app.main_window)});
  }
  return d;
}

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
  auto snapshot = s_.windows.snapshot();
  const ListedWindow* active = snapshot->find(snapshot->desktop.active);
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
    if (element.node != AxElement::kApplicationNode) return AxError::InvalidUIElement;
    Application empty;
    empty.name = process_name(element.pid);
    return application_attributes(empty, element.pid);
  }
  if (element.node == AxElement::kApplicationNode) return application_attributes(*app, element.pid);
  auto id = window_of_node(element.node);
  const ListedWindow* w = id ? snapshot->find(*id) : nullptr;
  if (!w || w->record.pid != element.pid) return AxError::InvalidUIElement;
  return window_attributes(*w, *app, active ? active->record.id : XCB_NONE);
}

AxResult<Value> X11Accessibility::ax_ui_element_copy_attribute_value(const AxElement& element,
                                                                     std::string_view attribute) {
  auto all = attributes(element);
  if (!all) return all.code();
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
  for (const auto& [name, value] : *all)
    names.push_back(name);
  return names;
}

// ---- writes and actions: none yet ----

AxResult<bool> X11Accessibility::ax_ui_element_is_attribute_settable(const AxElement& element,
                                                                     std::string_view) {
  auto all = attributes(element);
  if (!all) return all.code();
  return false;
}

AxError X11Accessibility::ax_ui_element_set_attribute_value(const AxElement& element,
                                                            std::string_view, const Value&) {
  auto all = attributes(element);
  if (!all) return all.code();
  return AxError::AttributeUnsupported;
}

AxResult<std::vector<std::string>> X11Accessibility::ax_ui_element_copy_action_names(
    const AxElement& element) {
  auto all = attributes(element);
  if (!all) return all.code();
  return std::vector<std::string>{};
}

AxError X11Accessibility::ax_ui_element_perform_action(const AxElement& element, std::string_view) {
  auto all = attributes(element);
  if (!all) return all.code();
  return AxError::ActionUnsupported;
}

AxResult<Pid> X11Accessibility::ax_ui_element_get_pid(const AxElement& element) {
  if (element.is_system_wide()) return AxError::IllegalArgument;
  auto all = attributes(element);
  if (!all) return AxError::InvalidUIElement;
  return element.pid;
}

AxResult<WindowId> X11Accessibility::ax_ui_element_get_window(const AxElement& element) {
  auto all = attributes(element);
  if (!all) return all.code();
  auto id = window_of_node(element.node);
  if (!id) return AxError::Failure;
  return *id;
}

// ---- observers: made, but told of nothing yet ----

AxResult<AxObserver> X11Accessibility::ax_observer_create(Pid pid, AxObserverCallback callback) {
  if (pid <= 0 || !callback) return AxError::IllegalArgument;
  return std::make_shared<AxObserverObject>(next_observer_++, pid, std::move(callback), nullptr);
}

AxError X11Accessibility::ax_observer_add_notification(const AxObserver& observer,
                                                       const AxElement& element, std::string_view) {
  if (!observer) return AxError::InvalidUIElementObserver;
  auto all = attributes(element);
  if (!all) return all.code();
  return AxError::NotificationUnsupported;
}

AxError X11Accessibility::ax_observer_remove_notification(const AxObserver& observer,
                                                          const AxElement&, std::string_view) {
  if (!observer) return AxError::InvalidUIElementObserver;
  return AxError::NotificationNotRegistered;
}

}  // namespace platform::x11
