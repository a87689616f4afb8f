// The emulator thread: takes remote participants' events in arrival order and posts them,
// globally or aimed at one window, keeping the little state that spans events.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "geometry/point.h"
#include "osx-remote-control/input_event.h"
#include "trellune-shared/channel.h"
#include "trellune-shared/result.h"

namespace osx_remote_control {

inline constexpr size_t kEmulatorQueueCapacity = 8;

// Shared by the handles and the emulator: whether a sender on the main thread is waiting for
// room in the queue while serving the main run loop.
struct QueueRoomNotice {
  std::atomic<bool> main_thread_waiting{false};
};

// Owned by the emulator thread alone.
class EventEmulator {
 public:
  explicit EventEmulator(trellune_shared::Receiver<Message> receiver = {},
                         std::shared_ptr<QueueRoomNotice> notice = nullptr)
      : receiver_(std::move(receiver)), notice_(std::move(notice)) {}

  // Handles every message until each sender is gone and the queue is empty.
  void run();
  void handle_message(const Message& message);

  uint64_t event_number() const { return event_number_; }

 private:
  struct LastPointer {
    geometry::Point point;
    uint32_t wid = 0;
  };

  void handle_global(const MacOSInputEvent& event);
  void handle_in_window(uint32_t wid, const MacOSInputEvent& event);
  void post_mouse_in_window(uint32_t wid, int64_t pid, const MouseEvent& mouse);

  std::optional<LastPointer> last_pointer_;
  uint64_t event_number_ = 0;
  trellune_shared::Receiver<Message> receiver_;
  std::shared_ptr<QueueRoomNotice> notice_;
};

// The sending end, held by the plugin object. Dropping every handle lets the thread finish
// what is queued and end.
class EventEmulatorHandle {
 public:
  // Starts the emulator thread (detached); "failed to spawn thread" when it cannot start.
  static trellune_shared::Result<EventEmulatorHandle> create();

  // Block while 8 messages wait; dropped silently when the thread is gone. On the main thread
  // the wait keeps serving the main run loop, since the emulator may be waiting on it (the
  // window list reads the displays there when a window is on a fullscreen space).
  void emulate_event(std::string uid, MacOSInputEvent event) const;
  void emulate_event_in_window(std::string uid, uint32_t wid, MacOSInputEvent event) const;

 private:
  EventEmulatorHandle(trellune_shared::Sender<Message> sender,
                      std::shared_ptr<QueueRoomNotice> notice)
      : sender_(std::move(sender)), notice_(std::move(notice)) {}

  void send(Message message) const;

  trellune_shared::Sender<Message> sender_;
  std::shared_ptr<QueueRoomNotice> notice_;
};

}  // namespace osx_remote_control
