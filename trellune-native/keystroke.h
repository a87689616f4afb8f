// A host keystroke (key text, code name, host flags) as the key event it becomes, shared by
// the per-window and the global routes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/event.h"

namespace trellune_native {

struct KeystrokeEvent {
  platform::EventType type;
  uint16_t keyCode;
  uint64_t flags;         // the platform's modifier flags
  std::string text;       // empty for special keys
  std::string unmodText;  // the text without modifiers, else the key text
};

// Nothing when the code names no key of the table (a composed key has no code of its own).
std::optional<KeystrokeEvent> keystrokeEvent(const std::string& key, const std::string& code,
                                             int32_t flags, bool keyDown, bool isComposed);

}  // namespace trellune_native
