// Raw X input (XInput 2 raw events) as the platform's event records, for listen-only taps.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/event.h"
#include "platform/x11/keys.h"
#include "platform/x11/post_journal.h"

namespace platform::x11 {

// The pointer as the server reports it right after a raw event: where it is (root
// coordinates) and the buttons and modifiers held (the core KeyButMask).
struct PointerSnapshot {
  Point location;
  uint16_t state = 0;
};

// X button numbers and CoreGraphics button numbers (0 left, 1 right, 2 centre, 3 and up the
// others). X buttons 4 to 7 are the wheel; 8 and up are the other buttons from 3 on.
uint8_t x_button_for(int64_t cg_button);  // 0 for a button X cannot name
std::optional<int64_t> cg_button_for(uint32_t x_button);

// The record a tap gets for one raw event: moves and drags (by the buttons held), presses and
// releases, a wheel click as a scroll event of one line (button releases of the wheel give
// nothing), keys (flags-changed for modifier keys) with the macOS key code of `keysym` (0xFFFF
// when it has none) and the flags of the modifiers held. `previous` is the location of the last
// pointer event, for the deltas of a move.
std::optional<Event> tap_event_for(RawKind kind, uint32_t detail, const PointerSnapshot& pointer,
                                   Point previous, std::optional<Keysym> keysym);

}  // namespace platform::x11
