#include "platform/x11/focus.h"

#include <thread>

namespace platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSourcePager = 2;  // _NET_ACTIVE_WINDOW's source indication
constexpr int kMaxTreeDepth = 16;

xcb_window_t input_focus(Connection& c) {
  Reply<xcb_get_input_focus_reply_t> reply(
      xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
  return reply ? reply->focus : XCB_NONE;
}

// The focus is on `window` or inside it (programs may focus a child of their top window).
bool focus_within(Connection& c, xcb_window_t focus, xcb_window_t window) {
  for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
    if (focus == window) return true;
    if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == c.root())
      return false;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), focus), nullptr));
    if (!tree) return false;
    focus = tree->parent;
  }
  return false;
}

bool has_window_manager(Session& s) {
  return s.windows.snapshot()->desktop.window_manager != XCB_NONE;
}

void request_focus(Session& s, xcb_window_t window) {
  Connection& c = *s.connection;
  if (has_window_manager(s)) {
    c.send_root_message(window, c.atom(Atom::_NET_ACTIVE_WINDOW),
                        {kSourcePager, XCB_CURRENT_TIME, XCB_NONE, 0, 0});
  } else {
    xcb_set_input_focus(c.get(), XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    c.flush();
  }
}

// Waits until the focus is within `window`: first for the window manager to name it active
// (the table follows _NET_ACTIVE_WINDOW without a request), then for the server to say so.
bool wait_for_focus(Session& s, xcb_window_t window, Clock::time_point deadline) {
  Connection& c = *s.connection;
  if (has_window_manager(s)) {
    const double seconds = std::chrono::duration<double>(deadline - Clock::now()).count();
    if (seconds > 0)
      s.windows.wait_until([window](const TableSnapshot& t) { return t.desktop.active == window; },
                           seconds);
  }
  for (;;) {
    if (focus_within(c, input_focus(c), window)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

}  // namespace

bool activate_window(Session& session, xcb_window_t window, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  if (focus_within(*session.connection, input_focus(*session.connection), window)) return true;
  request_focus(session, window);
  return wait_for_focus(session, window, deadline);
}

FocusVisit::FocusVisit(Session& session, xcb_window_t window) : s_(session) {
  Connection& c = *s_.connection;
  previous_active_ = s_.windows.snapshot()->desktop.active;
  previous_focus_ = input_focus(c);
  if (focus_within(c, previous_focus_, window)) {
    focused_ = true;
    return;
  }
  moved_ = true;
  const auto deadline = Clock::now() + kFocusBound;
  request_focus(s_, window);
  focused_ = wait_for_focus(s_, window, deadline);
}

FocusVisit::~FocusVisit() {
  if (!moved_) return;
  Connection& c = *s_.connection;
  const auto deadline = Clock::now() + kFocusBound;
  const auto snapshot = s_.windows.snapshot();
  const bool client_had_it = previous_active_ != XCB_NONE &&
                             snapshot->find(previous_active_) != nullptr &&
                             focus_within(c, previous_focus_, previous_active_);
  if (client_had_it) {
    request_focus(s_, previous_active_);
    wait_for_focus(s_, previous_active_, deadline);
    return;
  }
  xcb_set_input_focus(c.get(), XCB_INPUT_FOCUS_POINTER_ROOT, previous_focus_, XCB_CURRENT_TIME);
  c.flush();
  while (input_focus(c) != previous_focus_ && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(500));
}

}  // namespace platform::x11
