// Which event type and button number each pointer action becomes. CoreGraphics and AppKit
// number mouse event types alike.
#pragma once

#include <cstdint>

#include "osx-remote-control/input_event.h"
#include "platform/event.h"

namespace osx_remote_control::mouse {

enum class Action { Move, Down, Up };

// The event type for an action with the held or pressed button (none only for a plain move).
platform::EventType event_type_for(Action action, const std::optional<MouseButton>& button);
// CoreGraphics button number: 0 left (and no button), 1 right, 2 middle, n for Other(n).
uint32_t button_number(const std::optional<MouseButton>& button);

}  // namespace osx_remote_control::mouse
