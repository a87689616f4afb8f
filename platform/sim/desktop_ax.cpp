// The accessibility side of the simulated desktop: element trees, attribute reads and writes,
// actions, observers.
#include <algorithm>

#include "platform/sim/desktop.h"
#include "platform/sim/desktop_state.h"

namespace platform::sim {

namespace {

bool is_window_node(const AxNodeSpec& node) {
  const Value* role = find(node.attributes, ax::kRole);
  return role && role->as_string() && *role->as_string() == ax::kWindowRole;
}

std::string key(std::string_view name) {
  return std::string(name);
}

}  // namespace

// Finds a node by id in an application's tree. The application element answers to
// kApplicationNode. Any other id is matched against each popped node's children, and on a hit the
// id of the node holding it goes to *parent when parent is non-null. The root is pushed with id 0,
// so a top-level child reports parent 0. With duplicate ids, the first child met in this traversal
// wins. No match returns null.
const AxNodeSpec* Desktop::State::find_node(const ApplicationSpec& app, uint64_t node,
                                            uint64_t* parent) const {
  if (node == AxElement::kApplicationNode) return &app.ax;
  // Depth-first over a small tree; the parent is remembered on the way down.
  std::vector<std::pair<const AxNodeSpec*, uint64_t>> stack{{&app.ax, 0}};
  while (!stack.empty()) {
    auto [current, current_id] = stack.back();
    stack.pop_back();
    for (const auto& child : current->children) {
      if (child.id == node) {
        if (parent) *parent = current_id;
        return &child;
      }
      stack.emplace_back(&child, child.id);
    }
  }
  return nullptr;
}

// Mutable overload reusing the const search and casting its result back to match the non-const app
// it was given; it reports no parent.
AxNodeSpec* Desktop::State::find_node(ApplicationSpec& app, uint64_t node) {
  return const_cast<AxNodeSpec*>(std::as_const(*this).find_node(app, node));
}

// Returns the application for pid, creating one when absent. The new one is named after the known
// process, or gets an empty name when the pid has no process, and its root gets the application
// role. It is appended, and the reference returned is to the last element.
ApplicationSpec& Desktop::State::ensure_app(Pid pid) {
  if (ApplicationSpec* app = find_app(pid)) return *app;
  ApplicationSpec app;
  app.pid = pid;
  auto it = processes.find(pid);
  app.name = it == processes.end() ? std::string() : it->second.name;
  app.ax.attributes[key(ax::kRole)] = Value(ax::kApplicationRole);
  spec.applications.push_back(std::move(app));
  layout_changed();
  return spec.applications.back();
}

namespace {

// The attributes an element answers without being told: tree links, window state taken from
// the window server, the application's focus and main window.
Dictionary derived_attributes(const Desktop::State& s, const ApplicationSpec& app,
                              const AxNodeSpec& node, uint64_t parent) {
  // Every key set here is only a default: all_attributes lets a node's stored attributes replace
  // any of them.
  Dictionary d;
  // The application element is recognised by address, not by id, so node must be the very ax
  // member of this app.
  const bool is_app = &node == &app.ax;
  // Any node other than the application reports "AXUnknown" unless a role is stored on it.
  d[key(ax::kRole)] = Value(is_app ? ax::kApplicationRole : std::string_view("AXUnknown"));
  Array children;
  for (const auto& child : node.children)
    children.emplace_back(AxElement{app.pid, child.id});
  d[key(ax::kChildren)] = Value(children);
  // For the application, windows are only direct children whose stored role is the window role;
  // windows deeper in the tree are not listed.
  if (is_app) {
    Array windows;
    for (const auto& child : node.children)
      if (is_window_node(child)) windows.emplace_back(AxElement{app.pid, child.id});
    d[key(ax::kWindows)] = Value(windows);
    d[key(ax::kTitle)] = Value(app.name);
    d[key(ax::kFrontmost)] = Value(app.frontmost);
    // A focused or main window id of 0 means none, so the key is left out; ax_copy_attribute turns
    // that absence into NoValue.
    if (app.focused_window)
      d[key(ax::kFocusedWindow)] = Value(AxElement{app.pid, app.focused_window});
    if (app.main_window) d[key(ax::kMainWindow)] = Value(AxElement{app.pid, app.main_window});
    return d;
  }
  // parent comes from find_node; a top-level child gets 0.
  d[key(ax::kParent)] = Value(AxElement{app.pid, parent});
  if (is_window_node(node)) {
    d[key(ax::kMain)] = Value(node.id == app.main_window);
    d["AXFocused"] = Value(node.id == app.focused_window);
    // Frame, minimized state and title come from the window server only when the node names a
    // window that still exists; otherwise these keys stay absent.
    if (node.window_number) {
      if (const WindowSpec* w = s.find_window(*node.window_number)) {
        d[key(ax::kPosition)] = Value(w->bounds.origin);
        d[key(ax::kSize)] = Value(w->bounds.size);
        // Minimized is reported as the inverse of ordered_in.
        d[key(ax::kMinimized)] = Value(!w->ordered_in);
        // The accessibility title wins over the window name; with neither, no title is reported.
        if (auto title = w->accessibility_title ? w->accessibility_title : w->name)
          d[key(ax::kTitle)] = Value(*title);
      }
    }
  }
  return d;
}

Dictionary all_attributes(const Desktop::State& s, const ApplicationSpec& app,
                          const AxNodeSpec& node, uint64_t parent) {
  // Derived values go in first and stored ones second, so a stored value wins for the same name,
  // e.g. a stored AXTitle beats the window's own name.
  Dictionary d = derived_attributes(s, app, node, parent);
  for (const auto& [name, value] : node.attributes)
    d[name] = value;
  return d;
}

// Built-in settable attributes: only Frontmost on the application element, and main, focused,
// position, size and minimized on window nodes. Callers add the node's own settable set.
bool default_settable(const ApplicationSpec& app, const AxNodeSpec& node, std::string_view name) {
  if (&node == &app.ax) return name == ax::kFrontmost;
  if (!is_window_node(node)) return false;
  return name == ax::kMain || name == ax::kPosition || name == ax::kSize ||
         name == ax::kMinimized || name == "AXFocused";
}

std::vector<std::string> default_actions(const ApplicationSpec& app, const AxNodeSpec& node) {
  // Window nodes get the raise action by default; the application element and other nodes get
  // none.
  if (&node != &app.ax && is_window_node(node)) return {std::string(ax::kRaiseAction)};
  return {};
}

}  // namespace

// Resolves an element for a caller: trust first, then the process, then the node.
#define RESOLVE_ELEMENT(s, caller, element, app_var, node_var, parent_var)           \
  if (!(s).spec.trust.accessibility) return AxError::APIDisabled;                    \
  const ApplicationSpec* app_var = (s).find_app((element).pid);                      \
  if (!app_var) return AxError::CannotComplete;                                      \
  uint64_t parent_var = 0;                                                           \
  const AxNodeSpec* node_var = (s).find_node(*app_var, (element).node, &parent_var); \
  if (!node_var) return AxError::InvalidUIElement;                                   \
  (void)parent_var;                                                                  \
  (void)caller

bool Desktop::trusted_for_accessibility(const Caller&, bool prompt) {
  std::lock_guard lock(mutex_);
  // The prompt counter grows only when a prompt is asked for while trust is not granted; the
  // answer is the current trust flag either way.
  if (prompt && !state_->spec.trust.accessibility) ++state_->ax_trust_prompts;
  return state_->spec.trust.accessibility;
}

int Desktop::ax_trust_prompts() const {
  std::lock_guard lock(mutex_);
  return state_->ax_trust_prompts;
}

AxResult<Value> Desktop::ax_copy_attribute(const Caller& caller, const AxElement& element,
                                           std::string_view attribute) const {
  std::lock_guard lock(mutex_);
  const State& s = *state_;
  // The system-wide element skips RESOLVE_ELEMENT and answers only the focused application, taken
  // as the first application marked frontmost in list order.
  if (element.is_system_wide()) {
    if (!s.spec.trust.accessibility) return AxError::APIDisabled;
    if (attribute != "AXFocusedApplication") return AxError::AttributeUnsupported;
    for (const auto& app : s.spec.applications)
      if (app.frontmost) return Value(AxElement{app.pid, AxElement::kApplicationNode});
    return AxError::NoValue;
  }
  RESOLVE_ELEMENT(s, caller, element, app, node, parent);
  // Injected read errors take precedence over any stored or derived value.
  if (auto it = node->read_errors.find(std::string(attribute)); it != node->read_errors.end())
    return it->second;
  Dictionary attributes = all_attributes(s, *app, *node, parent);
  const Value* value = find(attributes, attribute);
  if (!value) {
    // Known focus attributes of an application with nothing focused have no value.
    if (attribute == ax::kFocusedWindow || attribute == ax::kMainWindow) return AxError::NoValue;
    return AxError::AttributeUnsupported;
  }
  // A value stored as null reads as NoValue, not as a value.
  if (value->is_null()) return AxError::NoValue;
  return *value;
}

AxResult<std::vector<std::string>> Desktop::ax_attribute_names(const Caller& caller,
                                                               const AxElement& element) const {
  std::lock_guard lock(mutex_);
  const State& s = *state_;
  RESOLVE_ELEMENT(s, caller, element, app, node, parent);
  std::vector<std::string> names;
  // Names come from the merged dictionary, so a name both stored and derived appears once.
  for (const auto& [name, value] : all_attributes(s, *app, *node, parent))
    names.push_back(name);
  return names;
}

AxResult<bool> Desktop::ax_is_settable(const Caller& caller, const AxElement& element,
                                       std::string_view attribute) const {
  std::lock_guard lock(mutex_);
  const State& s = *state_;
  RESOLVE_ELEMENT(s, caller, element, app, node, parent);
  // Settable when the node declares the attribute or the built-in rules allow it.
  return node->settable.count(std::string(attribute)) != 0 ||
         default_settable(*app, *node, attribute);
}

AxError Desktop::ax_set_attribute(const Caller& caller, const AxElement& element,
                                  std::string_view attribute, const Value& value) {
  std::lock_guard lock(mutex_);
  State& s = *state_;
  // Wrapping the work in a lambda lets RESOLVE_ELEMENT's early returns yield a result that is
  // still recorded below instead of leaving the function.
  auto apply = [&]() -> AxError {
    RESOLVE_ELEMENT(s, caller, element, app_c, node_c, parent);
    // RESOLVE_ELEMENT gives const pointers, so the same lookups are redone for mutable ones; both
    // just succeeded under the same lock.
    ApplicationSpec& app = *s.find_app(element.pid);
    AxNodeSpec& node = *s.find_node(app, element.node);
    bool settable =
        node.settable.count(std::string(attribute)) || default_settable(app, node, attribute);
    if (!settable) return AxError::AttributeUnsupported;
    // A window node whose window is gone still accepts position, size and minimized, returning
    // Success while changing nothing.
    WindowSpec* w = node.window_number ? s.find_window(*node.window_number) : nullptr;
    if (attribute == ax::kMain) {
      // A value of the wrong type is rejected before anything changes.
      if (!value.as_bool()) return AxError::IllegalArgument;
      if (*value.as_bool()) {
        app.main_window = node.id;
      } else if (app.main_window == node.id) {
        app.main_window = 0;
      }
    } else if (attribute == "AXFocused") {
      if (!value.as_bool()) return AxError::IllegalArgument;
      // Setting focused to false is accepted but leaves focus unchanged.
      if (*value.as_bool()) app.focused_window = node.id;
    } else if (attribute == ax::kPosition) {
      if (!value.as_point()) return AxError::IllegalArgument;
      if (w) {
        w->bounds.origin = *value.as_point();
        w->description.erase(key(window_key::kBounds));
      }
    } else if (attribute == ax::kSize) {
      if (!value.as_size()) return AxError::IllegalArgument;
      if (w) {
        w->bounds.size = *value.as_size();
        w->description.erase(key(window_key::kBounds));
      }
    } else if (attribute == ax::kMinimized) {
      if (!value.as_bool()) return AxError::IllegalArgument;
      if (w) {
        // Minimized true orders the window out; false orders it back in.
        w->ordered_in = !*value.as_bool();
        w->description.erase(key(window_key::kIsOnscreen));
      }
    } else if (attribute == ax::kFrontmost) {
      if (!value.as_bool()) return AxError::IllegalArgument;
      // True makes this application the only frontmost one; false clears only its own flag. E.g.
      // with A frontmost and B not: setting B false leaves A frontmost, setting A false leaves
      // none.
      for (auto& other : s.spec.applications)
        other.frontmost =
            *value.as_bool() ? other.pid == app.pid : other.frontmost && other.pid != app.pid;
    } else {
      // Attributes with no built-in meaning are stored on the node and from then on override any
      // derived value of the same name.
      node.attributes[std::string(attribute)] = value;
    }
    return AxError::Success;
  };
  // Every attempt is recorded with its outcome, failures included.
  AxError result = apply();
  s.ax_records.push_back(AxRecord{AxRecord::Kind::SetAttribute, caller.pid, element,
                                  std::string(attribute), value, result});
  return result;
}

AxResult<std::vector<std::string>> Desktop::ax_action_names(const Caller& caller,
                                                            const AxElement& element) const {
  std::lock_guard lock(mutex_);
  const State& s = *state_;
  RESOLVE_ELEMENT(s, caller, element, app, node, parent);
  // Node-declared actions keep their order; default actions are appended only when not already
  // listed.
  std::vector<std::string> names = node->actions;
  for (auto& name : default_actions(*app, *node))
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  return names;
}

AxError Desktop::ax_perform_action(const Caller& caller, const AxElement& element,
                                   std::string_view action) {
  std::lock_guard lock(mutex_);
  State& s = *state_;
  auto apply = [&]() -> AxError {
    RESOLVE_ELEMENT(s, caller, element, app_c, node_c, parent);
    ApplicationSpec& app = *s.find_app(element.pid);
    AxNodeSpec& node = *s.find_node(app, element.node);
    auto defaults = default_actions(app, node);
    bool known =
        std::find(node.actions.begin(), node.actions.end(), action) != node.actions.end() ||
        std::find(defaults.begin(), defaults.end(), action) != defaults.end();
    if (!known) return AxError::ActionUnsupported;
    if (action == ax::kRaiseAction) {
      // The window comes to the front of its application's windows and becomes its main one.
      app.main_window = node.id;
      // Raising reorders only when the window exists; main_window changes regardless.
      if (node.window_number && s.find_window(*node.window_number)) s.raise(*node.window_number);
    }
    return AxError::Success;
  };
  AxError result = apply();
  s.ax_records.push_back(AxRecord{AxRecord::Kind::PerformAction, caller.pid, element,
                                  std::string(action), Value(), result});
  return result;
}

AxResult<Pid> Desktop::ax_pid(const Caller&, const AxElement& element) const {
  std::lock_guard lock(mutex_);
  const ApplicationSpec* app = state_->find_app(element.pid);
  // There is no trust check here, and unlike RESOLVE_ELEMENT an unknown process also reports
  // InvalidUIElement.
  if (!app || !state_->find_node(*app, element.node)) return AxError::InvalidUIElement;
  return element.pid;
}

AxResult<WindowId> Desktop::ax_window_number(const Caller& caller, const AxElement& element) const {
  std::lock_guard lock(mutex_);
  const State& s = *state_;
  RESOLVE_ELEMENT(s, caller, element, app, node, parent);
  // An element not tied to a window answers Failure.
  if (!node->window_number) return AxError::Failure;
  return *node->window_number;
}

AxError Desktop::ax_add_notification(const Caller& caller, const AxObserver& observer,
                                     const AxElement& element, std::string_view notification) {
  // A null observer is rejected before the lock is taken.
  if (!observer) return AxError::InvalidUIElementObserver;
  std::lock_guard lock(mutex_);
  State& s = *state_;
  auto check = [&]() -> AxError {
    // RESOLVE_ELEMENT returns from the lambda, so its error reaches the caller without any
    // registration being added.
    RESOLVE_ELEMENT(s, caller, element, app, node, parent);
    return AxError::Success;
  };
  if (AxError e = check(); e != AxError::Success) return e;
  auto entry = std::find_if(s.observers.begin(), s.observers.end(),
                            [&](const ObserverEntry& o) { return o.id == observer->id(); });
  // Each observer id gets one entry holding the observer, its id and pid, starting with no
  // registrations.
  if (entry == s.observers.end()) {
    s.observers.push_back(ObserverEntry{observer, observer->id(), observer->pid(), {}});
    entry = std::prev(s.observers.end());
  }
  auto registration = std::make_pair(element, std::string(notification));
  // Registering the same element and notification twice is an error, not a no-op.
  if (std::find(entry->registrations.begin(), entry->registrations.end(), registration) !=
      entry->registrations.end())
    return AxError::NotificationAlreadyRegistered;
  entry->registrations.push_back(std::move(registration));
  return AxError::Success;
}

AxError Desktop::ax_remove_notification(const AxObserver& observer, const AxElement& element,
                                        std::string_view notification) {
  if (!observer) return AxError::InvalidUIElementObserver;
  std::lock_guard lock(mutex_);
  for (auto& entry : state_->observers) {
    if (entry.id != observer->id()) continue;
    auto registration = std::make_pair(element, std::string(notification));
    auto it = std::find(entry.registrations.begin(), entry.registrations.end(), registration);
    // Only the first entry with this id is searched; when the registration is not there, the
    // result is NotificationNotRegistered.
    if (it == entry.registrations.end()) break;
    entry.registrations.erase(it);
    return AxError::Success;
  }
  return AxError::NotificationNotRegistered;
}

void Desktop::forget_observer(uint64_t observer_id) {
  std::lock_guard lock(mutex_);
  // Removing the entry drops all of its registrations with it.
  std::erase_if(state_->observers, [&](const ObserverEntry& o) { return o.id == observer_id; });
}

void Desktop::post_ax_notification(const AxElement& element, const std::string& notification) {
  // Targets are collected under the lock and delivered after it is released, so deliver runs
  // without mutex_ held.
  std::vector<AxObserver> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : state_->observers) {
      // Only observers registered from the element's own process hear it.
      if (entry.pid != element.pid) continue;
      // Registering on the application element hears every element of the application.
      bool registered =
          std::any_of(entry.registrations.begin(), entry.registrations.end(), [&](const auto& r) {
            return r.second == notification &&
                   (r.first == element || r.first.node == AxElement::kApplicationNode);
          });
      if (registered)
        if (auto observer = entry.observer.lock()) targets.push_back(std::move(observer));
    }
  }
  for (const auto& observer : targets)
    observer->deliver(element, notification);
}

}  // namespace platform::sim
