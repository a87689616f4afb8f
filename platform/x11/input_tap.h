// A listen-only event tap on X: a thread of its own ("x11-input-tap") with a connection of its
// own, reading the XInput 2 raw events of every master device on the root window (raw events
// reach a client whatever grabs are active, and no program can hide them). Each one becomes the
// platform's record (raw_input.h) with the pointer's location, buttons and modifiers read right
// after it, and goes to the tap's callback through its run-loop source (EventTapObject::deliver
// filters by the tap's mask and enabled state).
//
// Raw events of an XTEST device that this process posted carry the user data of the event
// source they were posted with (post_journal.h), as injected events carry it on the platform;
// the input of other programs, XTest included, carries none.
//
// Pointer warps make no raw event: a tap does not see the backend's own warps (nor
// CGWarpMouseCursorPosition's), as the platform's taps do not.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/events.h"
#include "platform/x11/connection.h"
#include "platform/x11/post_journal.h"
#include "trellune-shared/result.h"

namespace platform::x11 {

class InputTap : public std::enable_shared_from_this<InputTap> {
 public:
  // Opens the display (":1") and starts the thread. An error when the display cannot be opened
  // or has no XInput 2.1 (raw events during grabs need it).
  static trellune_shared::Result<std::shared_ptr<InputTap>> start(
      const std::string& display, std::shared_ptr<const PostJournal> journal,
      std::weak_ptr<EventTapObject> tap);
  ~InputTap();
  InputTap(const InputTap&) = delete;
  InputTap& operator=(const InputTap&) = delete;

  // Ends the thread from any thread: joined, or left to end on its own when called on the tap's
  // own thread (the tap's last reference went there).
  void stop();

 private:
  InputTap() = default;
  trellune_shared::Result<void> select_raw_events();
  void run();
  void handle(const xcb_generic_event_t& event);
  void handle_raw(uint16_t type, const xcb_generic_event_t& event);
  bool is_xtest_device(uint16_t device);
  xcb_key_symbols_t* symbols();

  std::unique_ptr<Connection> c_;
  std::shared_ptr<const PostJournal> journal_;
  std::weak_ptr<EventTapObject> tap_;
  uint64_t journal_cursor_ = 0;
  Point previous_;  // where the last pointer event was
  std::unordered_map<uint16_t, bool> xtest_devices_;
  xcb_atom_t xtest_property_ = XCB_NONE;
  xcb_key_symbols_t* symbols_ = nullptr;
  bool symbols_stale_ = true;

  int wake_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace platform::x11
