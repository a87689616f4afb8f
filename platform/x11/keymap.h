// The server's current keymap, for typing keysyms: where a keysym is (keycode, and whether it
// needs Shift), read through xcb-keysyms and read again after every MappingNotify.
//
// A keysym the map lacks (é on a US map, emoji, CJK) is typed through a spare keycode, one the
// map leaves empty, bound to it for the moment. The binding is put back (the keycode empty
// again) once kSpareHold has passed since its last use, and when the keymap goes. Programs
// look a key up when they read its event (Xlib fetches a changed map then), which on a busy
// machine can be well after it was posted: a binding stays that long, and a spare is only
// bound again once it is that old.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/x11/connection.h"
#include "platform/x11/event_thread.h"
#include "platform/x11/keys.h"

namespace platform::x11 {

class Keymap {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kSpareHold{2000};

  struct Position {
    xcb_keycode_t keycode = 0;
    bool shift = false;  // on the map's second level
  };

  explicit Keymap(Connection& connection);
  // Puts back every binding of a spare keycode.
  ~Keymap();
  Keymap(const Keymap&) = delete;
  Keymap& operator=(const Keymap&) = delete;

  // Reads the map again after the server says it changed.
  void attach(EventThread& thread);

  // Where `keysym` is typed: a keycode of the map's first group giving it on the first level,
  // else on the second (with Shift); else a spare keycode bound to it now (waiting, when every
  // spare was used within kSpareHold, for the oldest to be free). Nothing when the map has no
  // empty keycode at all.
  std::optional<Position> position_of(Keysym keysym);
  // Where the map itself has `keysym`; never binds a spare (modifier keys: a key bound for the
  // moment would not be a modifier).
  std::optional<Position> mapped_position_of(Keysym keysym);
  // Puts back every binding now.
  void restore_spares();
  // How many spare keycodes are bound (tests).
  size_t bound_spares() const;

 private:
  struct Spare {
    xcb_keycode_t keycode;
    Keysym keysym;
    Clock::time_point last_used;
  };

  xcb_key_symbols_t* symbols();  // the current map; mutex_ held
  std::optional<Position> mapped_position(Keysym keysym);
  std::vector<xcb_keycode_t> empty_keycodes();
  std::optional<Position> bind_spare(Keysym keysym, std::unique_lock<std::mutex>& lock);
  void write_mapping(xcb_keycode_t keycode, Keysym keysym);
  void restore_loop();

  Connection& c_;
  EventThread::Subscription mapping_changes_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  xcb_key_symbols_t* symbols_ = nullptr;
  bool stale_ = true;
  std::vector<Spare> spares_;  // keycodes this keymap bound
  bool stopping_ = false;
  std::thread restorer_;  // started with the first binding
};

}  // namespace platform::x11
