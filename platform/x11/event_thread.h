// The connection thread: the one thread of the process that reads X events. It hands each event
// to the parts of the backend that subscribed to it, runs their idle work after every batch of
// events, and runs work posted to it between batches. The window table is its first subscriber,
// so every later one sees the table already current for the events of a batch once the idle
// work runs.
//
// Handlers run on the connection thread and must never wait on another thread: a handler turns
// an event into a signal of a run-loop source, a change of backend state or a request.
// A display that goes away ends the process with "X display <name> is gone", as losing the
// window server would.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/x11/connection.h"

namespace platform::x11 {

// Which events a handler wants.
struct EventFilter {
  enum class Kind { ResponseType, Generic, Window };
  Kind kind = Kind::ResponseType;
  uint8_t response_type = 0;  // ResponseType: the event code (the send-event bit cleared)
  uint8_t major_opcode = 0;   // Generic: the extension's major opcode
  uint16_t event_type = 0;    // Generic: the extension's event type
  xcb_window_t window = 0;    // Window: the window an event is about (event_window)

  // A core event (XCB_CONFIGURE_NOTIFY, XCB_SELECTION_REQUEST, ...); 0 for X errors.
  static EventFilter response_type_of(uint8_t type) { return {Kind::ResponseType, type}; }
  // An extension event: the extension's first event plus `number` (XCB_XFIXES_SELECTION_NOTIFY,
  // XCB_RANDR_SCREEN_CHANGE_NOTIFY, ...). Nothing arrives for an extension that is absent.
  static EventFilter extension_event(const Connection& c, Extension e, uint8_t number);
  // An XGE event of an extension (XInput 2: XCB_INPUT_RAW_MOTION, ...).
  static EventFilter generic_event(const Connection& c, Extension e, uint16_t type);
  // Every core event about `window` (see event_window).
  static EventFilter window_of(xcb_window_t w) { return {Kind::Window, 0, 0, 0, w}; }
};

// The window a core event is about: the window that changed for structure and property events,
// the event window for input, focus, crossing and exposure events, the requestor or owner for
// selection events; XCB_NONE for others.
xcb_window_t event_window(const xcb_generic_event_t& event);

class EventThread {
 public:
  using Handler = std::function<void(const xcb_generic_event_t&)>;

  // Ends a subscription when destroyed. Once destruction returns on another thread, the handler
  // is not running and will not run again; destroyed on the connection thread (inside a
  // handler), later events no longer reach it.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(EventThread* thread, uint64_t id) : thread_(thread), id_(id) {}
    Subscription(Subscription&& other) noexcept { *this = std::move(other); }
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription() { reset(); }
    void reset();
    explicit operator bool() const { return thread_ != nullptr; }

   private:
    EventThread* thread_ = nullptr;
    uint64_t id_ = 0;
  };

  explicit EventThread(Connection& connection);
  ~EventThread();
  EventThread(const EventThread&) = delete;
  EventThread& operator=(const EventThread&) = delete;

  // Starts the thread ("x11-events"). Events queued before are handled by it.
  void start();
  // Ends the thread; handlers are not called afterwards.
  void stop();

  [[nodiscard]] Subscription subscribe(EventFilter filter, Handler handler);
  // Runs `work` after every batch of events (once the events waiting have been handled).
  [[nodiscard]] Subscription on_idle(std::function<void()> work);
  // Runs `work` on the connection thread soon, in posting order. Dropped after stop().
  void post(std::function<void()> work);
  bool on_thread() const { return std::this_thread::get_id() == thread_id_.load(); }

  Connection& connection() const { return connection_; }

 private:
  struct Entry {
    uint64_t id;
    EventFilter filter;
    std::shared_ptr<Handler> handler;
  };

  void run();
  void dispatch(const xcb_generic_event_t& event);
  void run_idle();
  void run_posted();
  void wake();
  void unsubscribe(uint64_t id);
  std::vector<std::shared_ptr<Handler>> handlers_for(const xcb_generic_event_t& event);

  Connection& connection_;
  std::thread thread_;
  std::atomic<std::thread::id> thread_id_{};
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;  // guards the subscriptions and the posted work
  std::vector<Entry> entries_;
  std::vector<std::pair<uint64_t, std::shared_ptr<std::function<void()>>>> idle_;
  std::deque<std::function<void()>> posted_;
  uint64_t next_id_ = 1;
  // Held by the connection thread while it runs handlers, so that ending a subscription from
  // another thread waits for a handler in flight.
  std::mutex dispatch_mutex_;
};

}  // namespace platform::x11
