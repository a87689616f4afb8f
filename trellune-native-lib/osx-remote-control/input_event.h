// What the emulator posts: remote participants' pointer, wheel and key events, the messages
// that carry them to the emulator thread, and where an event is aimed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "geometry/point.h"

namespace osx_remote_control {

struct MouseButton {
  enum class Kind : uint8_t { Left, Right, Middle, Other };
  Kind kind = Kind::Left;
  uint32_t number = 0;  // for Other

  static constexpr MouseButton left() { return {Kind::Left, 0}; }
  static constexpr MouseButton right() { return {Kind::Right, 0}; }
  static constexpr MouseButton middle() { return {Kind::Middle, 0}; }
  static constexpr MouseButton other(uint32_t n) { return {Kind::Other, n}; }

  friend bool operator==(const MouseButton&, const MouseButton&) = default;
};

struct MouseMove {
  std::optional<MouseButton> held;
};
struct MouseDown {
  uint32_t clicks = 0;
  MouseButton button;
};
struct MouseUp {
  uint32_t clicks = 0;
  MouseButton button;
};
struct MouseScroll {
  double delta_y = 0;
  double delta_x = 0;
  int64_t phase = 0;
  int64_t momentum_phase = 0;
};
using MouseEventKind = std::variant<MouseMove, MouseDown, MouseUp, MouseScroll>;

struct WindowTarget;

struct MouseEvent {
  // Screen points for global events, window-relative ones for events aimed at a window.
  geometry::Point point;
  MouseEventKind kind;

  // Into the window server's input stream as hardware input (mouse/mouse_event.cpp).
  void emulate_global(uint64_t event_number) const;
  // To the process owning the target window only.
  void emulate_targeted(const WindowTarget& target) const;
};

struct KeyboardEvent {
  std::string key;     // web KeyboardEvent.key: "a", "Shift", or composed text
  std::string code;    // web KeyboardEvent.code: "KeyA", "ShiftLeft"
  uint64_t flags = 0;  // platform modifier mask
  bool down = false;
  bool composed = false;  // `key` is text from an input method
};

using MacOSInputEvent = std::variant<MouseEvent, KeyboardEvent>;

// Posted globally. The uid only names the sender in logs.
struct EmulateEvent {
  std::string uid;
  MacOSInputEvent event;
};
// Posted to one window's process.
struct EmulateEventInWindow {
  std::string uid;
  uint32_t wid = 0;
  MacOSInputEvent event;
};
using Message = std::variant<EmulateEvent, EmulateEventInWindow>;

struct GlobalTarget {};
struct WindowTarget {
  bool deltas_valid = false;
  int64_t delta_x = 0;
  int64_t delta_y = 0;
  int64_t pid = 0;
  uint64_t event_number = 0;
  uint32_t wid = 0;
};
using TargetInfo = std::variant<GlobalTarget, WindowTarget>;

}  // namespace osx_remote_control
