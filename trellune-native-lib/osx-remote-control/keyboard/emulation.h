// Keystrokes of remote participants posted as key events, globally (to whatever has keyboard
// focus) or to one window's process.
#pragma once

#include <cstdint>
#include <string_view>

#include "osx-remote-control/input_event.h"
#include "platform/event.h"

namespace osx_remote_control::keyboard {

// `type` is key down (10), key up (11) or flags changed (12); `flags` the platform modifier
// mask. Composed text goes out with key code 0, in pieces when it is longer than one key event
// carries; a dead key posts nothing.
void keystroke(const TargetInfo& target, platform::EventType type, std::string_view key,
               std::string_view code, uint64_t flags, bool composed);

}  // namespace osx_remote_control::keyboard
