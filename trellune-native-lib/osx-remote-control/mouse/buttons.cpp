#include "osx-remote-control/mouse/buttons.h"

namespace osx_remote_control::mouse {

namespace et = platform::event_type;

platform::EventType event_type_for(Action action, const std::optional<MouseButton>& button) {
  using Kind = MouseButton::Kind;
  const Kind kind = button ? button->kind : Kind::Left;
  switch (action) {
    case Action::Move:
      if (!button) return et::kMouseMoved;
      if (kind == Kind::Left) return et::kLeftMouseDragged;
      if (kind == Kind::Right) return et::kRightMouseDragged;
      return et::kOtherMouseDragged;
    case Action::Down:
      if (kind == Kind::Left) return et::kLeftMouseDown;
      if (kind == Kind::Right) return et::kRightMouseDown;
      return et::kOtherMouseDown;
    case Action::Up:
      if (kind == Kind::Left) return et::kLeftMouseUp;
      if (kind == Kind::Right) return et::kRightMouseUp;
      return et::kOtherMouseUp;
  }
  return et::kMouseMoved;
}

uint32_t button_number(const std::optional<MouseButton>& button) {
  if (!button) return 0;
  switch (button->kind) {
    case MouseButton::Kind::Left:
      return 0;
    case MouseButton::Kind::Right:
      return 1;
    case MouseButton::Kind::Middle:
      return 2;
    case MouseButton::Kind::Other:
      return button->number;
  }
  return 0;
}

}  // namespace osx_remote_control::mouse
