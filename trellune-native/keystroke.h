// A host keystroke (key text, code name, host flags) as the key event it becomes, shared by
// the per-window and the global routes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/event.h"

namespace trellune_native {

struct KeystrokeEvent {
  platform::EventType type;
  uint16_t keyCode;
  uint64_t flags;         // the platform's modifier flags
  std::string text;       // empty for special keys
  std::string unmodText;  // the text without modifiers, else the key text
};

// The key events of one host keystroke: none when the code names no key of the table (a composed
// key has no code of its own) or the key is a dead key, which types nothing until its character
// is composed; several for composed text longer than one key event carries (the press types
// every piece, releasing each but the last; the release lets go of the last).
std::vector<KeystrokeEvent> keystrokeEvents(const std::string& key, const std::string& code,
                                            int32_t flags, bool keyDown, bool isComposed);

}  // namespace trellune_native
