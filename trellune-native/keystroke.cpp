/*
 * Turns one host keystroke into zero or more key events. Dead keys yield none. Composed text is
 * split by the keyboard library into text strokes, each with its own press state. Each stroke then
 * becomes one event carrying a key code, the host flags converted to event flags, its text and its
 * unmodified text.
 */
#include "keystroke.h"

#include <optional>

#include "osx-remote-control/keyboard/keycodes.h"

namespace trellune_native {

namespace {

namespace type = platform::event_type;

// Composed strokes carry this code in place of one from the key table.
constexpr uint16_t kComposedKeyCode = 0xFFFF;
// Bit 0x20000 of the host's flags number: the key text is already unmodified.
constexpr int32_t kUnmodifiedTextFlag = 0x20000;

std::optional<KeystrokeEvent> keystrokeEvent(const std::string& key, const std::string& code,
                                             int32_t flags, bool keyDown, bool isComposed) {
  namespace kb = osx_remote_control::keyboard;
  KeystrokeEvent event;
  event.keyCode = kComposedKeyCode;
  if (!isComposed) {
    auto found = kb::keycode_for(code);
    // An uncomposed code missing from the table drops only this stroke; keystrokeEvents keeps any
    // others.
    if (!found) return std::nullopt;
    event.keyCode = *found;
  }
  event.flags = kb::TrelluneEventFlags::from_host(flags).to_event_flags();
  // Special codes carry no text, so their events type nothing.
  event.text = kb::is_special_code(code) ? std::string() : key;
  if (flags & kUnmodifiedTextFlag) {
    event.unmodText = event.text;
  } else if (auto unmod = kb::unmod_char_for_code(code)) {
    event.unmodText = std::string(*unmod);
  }
  // Falling back to the stroke text means unmodText is only empty when that text is empty too.
  if (event.unmodText.empty()) event.unmodText = key;
  // Modifier keys, judged by their key text, become flags-changed events whatever keyDown says.
  event.type = kb::is_flags_key(key) ? type::kFlagsChanged
               : keyDown             ? type::kKeyDown
                                     : type::kKeyUp;
  return event;
}

}  // namespace

std::vector<KeystrokeEvent> keystrokeEvents(const std::string& key, const std::string& code,
                                            int32_t flags, bool keyDown, bool isComposed) {
  namespace kb = osx_remote_control::keyboard;
  std::vector<KeystrokeEvent> events;
  // Only uncomposed keys are checked for dead keys.
  if (!isComposed && kb::is_dead_key(key)) return events;
  const auto strokes = isComposed ? kb::composed_text_strokes(key, keyDown)
                                  : std::vector<kb::TextStroke>{{key, keyDown}};
  for (const auto& stroke : strokes)
    if (auto event = keystrokeEvent(std::string(stroke.text), code, flags, stroke.down, isComposed))
      events.push_back(std::move(*event));
  return events;
}

}  // namespace trellune_native
