#include "platform/x11/xtest_input.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>

namespace platform::x11 {

int16_t root_coordinate(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int16_t>(std::clamp(std::lround(v), long{INT16_MIN}, long{INT16_MAX}));
}

XTestInput::XTestInput(Connection& connection, Keymap& keymap, PostJournal& journal)
    : c_(connection), keymap_(keymap), journal_(journal) {}

std::optional<xcb_keycode_t> XTestInput::modifier_keycode(uint8_t modifier) {
  for (const ModifierKey& key : kModifierKeys) {
    if (key.modifier != modifier) continue;
    // A modifier key the map lacks cannot be bound: it would not be a modifier.
    auto position = keymap_.mapped_position_of(key.keysym);
    if (position) return position->keycode;
  }
  return std::nullopt;
}

std::vector<KeyTap> XTestInput::keys_for(const KeyPlan& plan) {
  std::vector<KeyTap> keys;
  for (Keysym keysym : plan.keysyms) {
    auto position = keymap_.position_of(keysym);
    if (!position) continue;
    uint8_t modifiers = plan.modifiers;
    if (plan.text) modifiers &= static_cast<uint8_t>(~modifier::kShift);
    if (position->shift) modifiers |= modifier::kShift;
    KeyTap key{position->keycode, {}};
    for (const ModifierKey& m : kModifierKeys) {
      if (!(modifiers & m.modifier)) continue;
      if (auto keycode = modifier_keycode(m.modifier)) key.modifiers.push_back(*keycode);
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

void XTestInput::fake(uint8_t type, uint8_t detail, int16_t x, int16_t y, RawKind kind,
                      int64_t user_data, std::optional<Point> at) {
  journal_.record(kind, detail, user_data, at, PostJournal::Clock::now());
  const xcb_window_t root = type == XCB_MOTION_NOTIFY ? c_.root() : XCB_NONE;
  xcb_test_fake_input(c_.get(), type, detail, XCB_CURRENT_TIME, root, x, y, 0);
}

void XTestInput::move_to(Point root, int64_t user_data) {
  const Point at = on_root(root);
  fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(at.x), static_cast<int16_t>(at.y),
       RawKind::Motion, user_data, at);
}

void XTestInput::button(uint8_t x_button, bool down, int64_t user_data, std::optional<Point> at) {
  fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, x_button, 0, 0,
       down ? RawKind::ButtonPress : RawKind::ButtonRelease, user_data, at);
}

void XTestInput::wheel(uint8_t x_button, int clicks, int64_t user_data, std::optional<Point> at) {
  for (int i = 0; i < clicks; ++i) {
    button(x_button, true, user_data, at);
    button(x_button, false, user_data, at);
  }
}

void XTestInput::type(const std::vector<KeyTap>& keys, int64_t user_data) {
  auto key = [&](xcb_keycode_t keycode, bool down) {
    fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, 0, 0,
         down ? RawKind::KeyPress : RawKind::KeyRelease, user_data, std::nullopt);
  };
  for (const KeyTap& tap : keys) {
    for (xcb_keycode_t m : tap.modifiers)
      key(m, true);
    key(tap.keycode, true);
    key(tap.keycode, false);
    for (auto m = tap.modifiers.rbegin(); m != tap.modifiers.rend(); ++m)
      key(*m, false);
  }
}

}  // namespace platform::x11
