/*
 * Keeps running_ in step with whether anyone owns the compositing-manager selection. When XFixes
 * is present, the constructor asks the server to report owner changes, owner window destruction
 * and owner client exit for that selection, and subscribes a handler on the event thread. It then
 * reads the current owner once to set running_. The handler reduces each notice to yes or no and
 * calls changed_ only when the answer flips.
 */
#include "platform/x11/compositor_watch.h"

#include <xcb/xfixes.h>

namespace platform::x11 {

CompositorWatch::CompositorWatch(EventThread& events, std::function<void(bool)> changed)
    : changed_(std::move(changed)) {
  Connection& connection = events.connection();
  xcb_connection_t* c = connection.get();
  selection_ = connection.compositor_selection();
  if (connection.extension(Extension::XFixes).present) {
    xcb_xfixes_select_selection_input(c, connection.own_window(), selection_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    subscription_ = events.subscribe(
        EventFilter::extension_event(connection, Extension::XFixes, XCB_XFIXES_SELECTION_NOTIFY),
        [this](const xcb_generic_event_t& event) {
          const auto& e = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
          if (e.selection != selection_) return;
          const bool now =
              e.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && e.owner != XCB_NONE;
          // exchange stores and compares in one step, so repeated notices with the same answer
          // call changed_ only once.
          if (running_.exchange(now) != now) changed_(now);
        });
  }
  // Asked after the events are selected: a change in between is not missed.
  Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr));
  // Without XFixes, this is the only value running_ ever takes.
  running_ = owner && owner->owner != XCB_NONE;
}

}  // namespace platform::x11
