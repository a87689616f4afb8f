/*
 * Keeps rules about where this process's windows sit in the root's stack. Root events, on the
 * connection thread, update a cache of root children and mark the stack as changed. When the event
 * thread goes idle, settle reads the stack once, follows targets whose frame has moved, and
 * applies the restacks that restacks_for returns. keep, place, release and the own-window calls
 * may run on other threads; they share own_, rules_ and restacks_ under mutex_. children_ and
 * stack_changed_ are touched only by the connection thread.
 */
#include "platform/x11/stack_keeper.h"

#include <algorithm>

namespace platform::x11 {

namespace {

// Windows nest only a few levels below the root (client, frame); a chain longer than this is
// not followed.
constexpr int kDeepestNesting = 32;

}  // namespace

StackKeeper::StackKeeper(EventThread& events)
    : events_(events), c_(events.connection().get()), root_(events.connection().root()) {
  // The window table selects the root's SubstructureNotify on this connection.
  for (uint8_t type : {XCB_CONFIGURE_NOTIFY, XCB_MAP_NOTIFY, XCB_UNMAP_NOTIFY, XCB_CREATE_NOTIFY,
                       XCB_DESTROY_NOTIFY, XCB_REPARENT_NOTIFY, XCB_CIRCULATE_NOTIFY})
    subscriptions_.push_back(
        events.subscribe(EventFilter::response_type_of(type),
                         [this](const xcb_generic_event_t& event) { on_root_event(event); }));
  // One settle per batch of events rather than one per event.
  subscriptions_.push_back(events.on_idle([this] { settle(); }));
}

void StackKeeper::add_own(xcb_window_t window) {
  std::lock_guard lock(mutex_);
  own_.insert(window);
}

void StackKeeper::remove_own(xcb_window_t window) {
  std::lock_guard lock(mutex_);
  own_.erase(window);
  // A window that is no longer ours also loses its rule, so settle stops moving it.
  rules_.erase(window);
}

// Climbs the tree one QueryTree round trip per level until the parent is the root. A window that
// is already a root child returns itself. XCB_NONE, a failed query or a chain deeper than
// kDeepestNesting gives nothing.
std::optional<xcb_window_t> StackKeeper::root_child_of(xcb_window_t window) const {
  for (int depth = 0; depth < kDeepestNesting && window != XCB_NONE; ++depth) {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
    if (!tree) return std::nullopt;
    if (tree->parent == root_) return window;
    window = tree->parent;
  }
  return std::nullopt;
}

void StackKeeper::restack(const Restack& r) const {
  // X takes the values in bit order, and SIBLING (0x20) comes before STACK_MODE (0x40), so the
  // sibling is stored first.
  uint16_t mask = XCB_CONFIG_WINDOW_STACK_MODE;
  uint32_t values[2];
  size_t n = 0;
  if (r.sibling != XCB_NONE) {
    mask |= XCB_CONFIG_WINDOW_SIBLING;
    values[n++] = r.sibling;
  }
  // With no sibling, ABOVE raises the window to the top of its siblings.
  values[n++] = r.above ? XCB_STACK_MODE_ABOVE : XCB_STACK_MODE_BELOW;
  xcb_configure_window(c_, r.window, mask, values);
}

bool StackKeeper::keep(xcb_window_t window, StackRule::Kind kind, xcb_window_t target) {
  // XCB_NONE stands for "on top" and needs no lookup. A repeat of the stored rule reuses its
  // frame. Any other target resets this, forcing root_child_of.
  std::optional<xcb_window_t> sibling = XCB_NONE;
  {
    std::lock_guard lock(mutex_);
    auto it = rules_.find(window);
    if (it != rules_.end() && it->second.kind == kind && it->second.target == target)
      sibling = it->second.sibling;  // the same order again: its frame is known
    else if (target != XCB_NONE)
      sibling.reset();
  }
  if (!sibling) sibling = root_child_of(target);
  if (!sibling) return false;
  // The target's frame is the window itself: nothing to order against, so no rule is stored.
  if (*sibling == window) return true;
  {
    // The rule first: a settle that sees the stack this restack makes must judge it by the
    // new rule, or it would put the window back and nothing would move it again.
    std::lock_guard lock(mutex_);
    rules_[window] = Rule{kind, target, *sibling};
  }
  // OnTop and Above both raise; only Below lowers.
  restack(Restack{window, *sibling, kind != StackRule::Kind::Below});
  xcb_flush(c_);
  return true;
}

bool StackKeeper::place(xcb_window_t window, StackRule::Kind kind, xcb_window_t target) {
  // The rule is dropped first, so a later settle will not pull the window back.
  release(window);
  std::optional<xcb_window_t> sibling =
      target == XCB_NONE ? std::optional<xcb_window_t>(XCB_NONE) : root_child_of(target);
  if (!sibling) return false;
  if (*sibling != window) restack(Restack{window, *sibling, kind != StackRule::Kind::Below});
  xcb_flush(c_);
  return true;
}

void StackKeeper::release(xcb_window_t window) {
  std::lock_guard lock(mutex_);
  rules_.erase(window);
}

uint64_t StackKeeper::restack_count() const {
  std::lock_guard lock(mutex_);
  return restacks_;
}

// ---- connection thread ----

void StackKeeper::on_root_event(const xcb_generic_event_t& event) {
  const auto* e = &event;
  // The high bit only marks a SendEvent-generated copy.
  switch (event.response_type & 0x7F) {
    case XCB_CONFIGURE_NOTIFY: {
      const auto& c = *reinterpret_cast<const xcb_configure_notify_event_t*>(e);
      // Only events reported on the root, meaning changes among its direct children, matter here.
      if (c.event != root_) return;
      if (auto it = children_.find(c.window); it != children_.end())
        it->second.override_redirect = c.override_redirect;
      break;
    }
    case XCB_MAP_NOTIFY: {
      const auto& m = *reinterpret_cast<const xcb_map_notify_event_t*>(e);
      if (m.event != root_) return;
      children_[m.window] = ChildState{true, bool(m.override_redirect)};
      break;
    }
    case XCB_UNMAP_NOTIFY: {
      const auto& u = *reinterpret_cast<const xcb_unmap_notify_event_t*>(e);
      if (u.event != root_) return;
      if (auto it = children_.find(u.window); it != children_.end()) it->second.mapped = false;
      break;
    }
    case XCB_CREATE_NOTIFY: {
      const auto& c = *reinterpret_cast<const xcb_create_notify_event_t*>(e);
      if (c.parent != root_) return;
      children_[c.window] = ChildState{false, bool(c.override_redirect)};
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto& d = *reinterpret_cast<const xcb_destroy_notify_event_t*>(e);
      if (d.event != root_) return;
      children_.erase(d.window);
      break;
    }
    case XCB_REPARENT_NOTIFY: {
      const auto& r = *reinterpret_cast<const xcb_reparent_notify_event_t*>(e);
      if (r.event != root_) return;
      // Reparenting removes the entry; if the window is a root child now, read_stack asks for its
      // state again.
      children_.erase(r.window);  // read again if it is a root child now
      break;
    }
    case XCB_CIRCULATE_NOTIFY: {
      const auto& c = *reinterpret_cast<const xcb_circulate_notify_event_t*>(e);
      if (c.event != root_) return;
      break;
    }
    default:
      return;
  }
  // Only events that reach here mark the stack as changed; the early returns leave it alone.
  stack_changed_ = true;
}

std::vector<StackEntry> StackKeeper::read_stack() {
  // QueryTree lists children bottom to top, which is the order restacks_for expects.
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  // The state of children not seen in an event yet, all asked at once.
  std::vector<std::pair<xcb_window_t, xcb_get_window_attributes_cookie_t>> asked;
  for (int i = 0; i < count; ++i)
    if (!children_.count(children[i]))
      asked.emplace_back(children[i], xcb_get_window_attributes(c_, children[i]));
  for (const auto& [window, cookie] : asked) {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_, cookie, nullptr));
    if (a)
      children_[window] =
          ChildState{a->map_state != XCB_MAP_STATE_UNMAPPED, bool(a->override_redirect)};
  }
  std::vector<StackEntry> stack;
  stack.reserve(static_cast<size_t>(count));
  // The lock only guards own_; children_ belongs to this thread.
  std::lock_guard lock(mutex_);
  for (int i = 0; i < count; ++i) {
    auto it = children_.find(children[i]);
    // Its attributes query failed, so the window was destroyed between the two requests.
    if (it == children_.end()) continue;  // gone meanwhile
    stack.push_back(StackEntry{children[i], it->second.mapped, it->second.override_redirect,
                               own_.count(children[i]) != 0});
  }
  return stack;
}

void StackKeeper::settle() {
  // Clears the flag and leaves when no root event came since the last settle.
  if (!std::exchange(stack_changed_, false)) return;
  std::map<xcb_window_t, Rule> rules;
  {
    std::lock_guard lock(mutex_);
    // A copy, so the round trips below run without holding the lock.
    rules = rules_;
  }
  if (rules.empty()) return;
  // A target whose frame is no longer a root child (the window manager let it go, or the
  // target closed): its new root child, if it still has one.
  std::map<xcb_window_t, std::optional<xcb_window_t>> moved;
  // A frame no longer in the cache was destroyed or reparented, so the target's root child is
  // looked up again.
  for (const auto& [window, rule] : rules)
    if (rule.target != XCB_NONE && !children_.count(rule.sibling))
      moved[window] = root_child_of(rule.target);
  std::vector<StackEntry> stack = read_stack();
  std::vector<StackRule> keep;
  {
    std::lock_guard lock(mutex_);
    for (auto& [window, sibling] : moved) {
      auto it = rules_.find(window);
      // Skips rules that keep or release replaced or dropped during the round trips.
      if (it == rules_.end() || it->second.target != rules[window].target) continue;
      if (sibling) {
        it->second.sibling = *sibling;
      } else {
        // The target has no root child any more: the rule goes, and the window stays where it is.
        rules_.erase(it);
      }
    }
    for (const auto& [window, rule] : rules_)
      keep.push_back(StackRule{window, rule.kind, rule.sibling});
  }
  // Rules come in ascending window id order, and each later rule sees the stack as earlier
  // restacks left it.
  const std::vector<Restack> restacks = restacks_for(std::move(stack), keep);
  for (const Restack& r : restacks)
    restack(r);
  if (!restacks.empty()) xcb_flush(c_);
  std::lock_guard lock(mutex_);
  // Counted under the lock, because restack_count may read it from another thread.
  restacks_ += restacks.size();
}

}  // namespace platform::x11
