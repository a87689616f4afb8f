// Fake input through XTest: the server handles each request as input of its XTEST devices, in
// request order, and delivers it where real input would go (the window under the pointer, the
// focused window). Every request is recorded in the journal before it is sent, with the user
// data of the event it carries out, for the taps of this process (post_journal.h).
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/types.h"
#include "platform/x11/connection.h"
#include "platform/x11/keymap.h"
#include "platform/x11/keys.h"
#include "platform/x11/post_journal.h"

namespace platform::x11 {

// A root coordinate of the protocol (16 bits, rounded, clamped; not-a-number gives 0).
int16_t root_coordinate(double v);
// A point as the protocol carries it.
inline Point on_root(Point p) {
  return Point{static_cast<double>(root_coordinate(p.x)),
               static_cast<double>(root_coordinate(p.y))};
}

// One key to press and release, with the modifier keys held around it (pressed in order,
// released in reverse).
struct KeyTap {
  xcb_keycode_t keycode = 0;
  std::vector<xcb_keycode_t> modifiers;
};

class XTestInput {
 public:
  XTestInput(Connection& connection, Keymap& keymap, PostJournal& journal);

  // The keys a plan types, each keysym found in the keymap (or bound to a spare keycode) now,
  // before anything is posted; keysyms that cannot be typed are left out.
  std::vector<KeyTap> keys_for(const KeyPlan& plan);

  // `at`: where the pointer is for the press or release (recorded for the taps), when known.
  void move_to(Point root, int64_t user_data);
  void button(uint8_t x_button, bool down, int64_t user_data, std::optional<Point> at);
  // `clicks` presses and releases of a wheel button.
  void wheel(uint8_t x_button, int clicks, int64_t user_data, std::optional<Point> at);
  void type(const std::vector<KeyTap>& keys, int64_t user_data);
  void flush() { c_.flush(); }

 private:
  void fake(uint8_t type, uint8_t detail, int16_t x, int16_t y, RawKind kind, int64_t user_data,
            std::optional<Point> at);
  std::optional<xcb_keycode_t> modifier_keycode(uint8_t modifier);

  Connection& c_;
  Keymap& keymap_;
  PostJournal& journal_;
};

}  // namespace platform::x11
