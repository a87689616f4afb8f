#include "platform/x11/event_thread.h"

#include <algorithm>

#include "trellune-shared/fatal.h"
#include "trellune-shared/log.h"
#include "trellune-shared/thread.h"

namespace platform::x11 {

namespace {
constexpr std::string_view log_target = "platform::x11::event_thread";
}

EventFilter EventFilter::extension_event(const Connection& c, Extension e, uint8_t number) {
  const ExtensionInfo& info = c.extension(e);
  // An absent extension's events never come; 0 would mean X errors, so a code no event has.
  if (!info.present) return {Kind::ResponseType, 0x7F};
  return {Kind::ResponseType, static_cast<uint8_t>(info.first_event + number)};
}

EventFilter EventFilter::generic_event(const Connection& c, Extension e, uint16_t type) {
  const ExtensionInfo& info = c.extension(e);
  return {Kind::Generic, XCB_GE_GENERIC, info.present ? info.major_opcode : uint8_t{0}, type};
}

xcb_window_t event_window(const xcb_generic_event_t& event) {
  const auto* e = &event;
  switch (event.response_type & 0x7F) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY:
      return reinterpret_cast<const xcb_button_press_event_t*>(e)->event;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
      return reinterpret_cast<const xcb_enter_notify_event_t*>(e)->event;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
      return reinterpret_cast<const xcb_focus_in_event_t*>(e)->event;
    case XCB_EXPOSE:
      return reinterpret_cast<const xcb_expose_event_t*>(e)->window;
    case XCB_VISIBILITY_NOTIFY:
      return reinterpret_cast<const xcb_visibility_notify_event_t*>(e)->window;
    case XCB_CREATE_NOTIFY:
      return reinterpret_cast<const xcb_create_notify_event_t*>(e)->window;
    case XCB_DESTROY_NOTIFY:
      return reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window;
    case XCB_UNMAP_NOTIFY:
      return reinterpret_cast<const xcb_unmap_notify_event_t*>(e)->window;
    case XCB_MAP_NOTIFY:
      return reinterpret_cast<const xcb_map_notify_event_t*>(e)->window;
    case XCB_MAP_REQUEST:
      return reinterpret_cast<const xcb_map_request_event_t*>(e)->window;
    case XCB_REPARENT_NOTIFY:
      return reinterpret_cast<const xcb_reparent_notify_event_t*>(e)->window;
    case XCB_CONFIGURE_NOTIFY:
      return reinterpret_cast<const xcb_configure_notify_event_t*>(e)->window;
    case XCB_CONFIGURE_REQUEST:
      return reinterpret_cast<const xcb_configure_request_event_t*>(e)->window;
    case XCB_GRAVITY_NOTIFY:
      return reinterpret_cast<const xcb_gravity_notify_event_t*>(e)->window;
    case XCB_CIRCULATE_NOTIFY:
      return reinterpret_cast<const xcb_circulate_notify_event_t*>(e)->window;
    case XCB_PROPERTY_NOTIFY:
      return reinterpret_cast<const xcb_property_notify_event_t*>(e)->window;
    case XCB_SELECTION_CLEAR:
      return reinterpret_cast<const xcb_selection_clear_event_t*>(e)->owner;
    case XCB_SELECTION_REQUEST:
      return reinterpret_cast<const xcb_selection_request_event_t*>(e)->owner;
    case XCB_SELECTION_NOTIFY:
      return reinterpret_cast<const xcb_selection_notify_event_t*>(e)->requestor;
    case XCB_COLORMAP_NOTIFY:
      return reinterpret_cast<const xcb_colormap_notify_event_t*>(e)->window;
    case XCB_CLIENT_MESSAGE:
      return reinterpret_cast<const xcb_client_message_event_t*>(e)->window;
    default:
      return XCB_NONE;
  }
}

// ---- subscriptions ----

EventThread::Subscription& EventThread::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    reset();
    thread_ = std::exchange(other.thread_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void EventThread::Subscription::reset() {
  if (thread_) thread_->unsubscribe(id_);
  thread_ = nullptr;
  id_ = 0;
}

EventThread::EventThread(Connection& connection) : connection_(connection) {}

EventThread::~EventThread() {
  stop();
}

EventThread::Subscription EventThread::subscribe(EventFilter filter, Handler handler) {
  std::lock_guard lock(mutex_);
  uint64_t id = next_id_++;
  entries_.push_back(Entry{id, filter, std::make_shared<Handler>(std::move(handler))});
  return Subscription(this, id);
}

EventThread::Subscription EventThread::on_idle(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  uint64_t id = next_id_++;
  idle_.emplace_back(id, std::make_shared<std::function<void()>>(std::move(work)));
  return Subscription(this, id);
}

void EventThread::unsubscribe(uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.id == id; });
    std::erase_if(idle_, [&](const auto& e) { return e.first == id; });
  }
  // A handler in flight finishes before the caller goes on to free what it uses.
  if (!on_thread()) std::lock_guard wait(dispatch_mutex_);
}

void EventThread::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    posted_.push_back(std::move(work));
  }
  wake();
}

// A client message to the backend's own window: xcb_wait_for_event returns with it.
void EventThread::wake() {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = connection_.own_window();
  event.type = connection_.atom(Atom::_TRELLUNE_WAKE);
  xcb_send_event(connection_.get(), 0, connection_.own_window(), XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection_.get());
}

// ---- the thread ----

void EventThread::start() {
  if (thread_.joinable()) return;
  thread_ = trellune_shared::spawn_named_thread("x11-events", [this] { run(); });
}

void EventThread::stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  wake();
  if (on_thread()) {
    thread_.detach();
  } else {
    thread_.join();
  }
  std::lock_guard lock(mutex_);
  posted_.clear();
}

void EventThread::run() {
  thread_id_ = std::this_thread::get_id();
  xcb_connection_t* c = connection_.get();
  while (!stopping_) {
    Reply<xcb_generic_event_t> event(xcb_wait_for_event(c));
    if (!event) break;
    // Everything that has arrived is handled before the idle work, so that a burst of events
    // (a window dragged, a desktop switched) settles once.
    while (event && !stopping_) {
      dispatch(*event);
      event.reset(xcb_poll_for_event(c));
    }
    if (stopping_) break;
    run_posted();
    run_idle();
  }
  if (!stopping_ && connection_.has_error())
    trellune_shared::fatal("X display " + connection_.display_name() + " is gone");
}

std::vector<std::shared_ptr<EventThread::Handler>> EventThread::handlers_for(
    const xcb_generic_event_t& event) {
  const uint8_t type = event.response_type & 0x7F;
  const xcb_window_t window = event_window(event);
  std::vector<std::shared_ptr<Handler>> out;
  std::lock_guard lock(mutex_);
  for (const Entry& e : entries_) {
    const EventFilter& f = e.filter;
    bool wanted = false;
    switch (f.kind) {
      case EventFilter::Kind::ResponseType:
        wanted = f.response_type == type;
        break;
      case EventFilter::Kind::Generic: {
        if (type != XCB_GE_GENERIC) break;
        const auto& ge = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
        wanted =
            f.major_opcode != 0 && ge.extension == f.major_opcode && ge.event_type == f.event_type;
        break;
      }
      case EventFilter::Kind::Window:
        wanted = window != XCB_NONE && f.window == window;
        break;
    }
    if (wanted) out.push_back(e.handler);
  }
  return out;
}

void EventThread::dispatch(const xcb_generic_event_t& event) {
  if ((event.response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
    const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
    if (message.type == connection_.atom(Atom::_TRELLUNE_WAKE) &&
        message.window == connection_.own_window())
      return;  // a wake-up: the posted work runs after the batch
  }
  if (event.response_type == 0) {
    const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
    // Mostly requests about windows that went away in the meantime.
    TLOG_DEBUG("X error {} for request {}.{} on {:#x}", error.error_code, error.major_code,
               error.minor_code, error.resource_id);
  }
  // Held before the handlers are chosen: a subscription ended from another thread either was
  // not chosen or has finished running when its end returns.
  std::lock_guard running(dispatch_mutex_);
  for (const auto& handler : handlers_for(event))
    (*handler)(event);
}

void EventThread::run_posted() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return;
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    std::lock_guard running(dispatch_mutex_);
    work();
  }
}

void EventThread::run_idle() {
  std::lock_guard running(dispatch_mutex_);
  std::vector<std::shared_ptr<std::function<void()>>> work;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, w] : idle_)
      work.push_back(w);
  }
  for (const auto& w : work)
    (*w)();
}

}  // namespace platform::x11
