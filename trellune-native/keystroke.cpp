#include "keystroke.h"

#include "osx-remote-control/keyboard/keycodes.h"

namespace trellune_native {

namespace {

namespace type = platform::event_type;

constexpr uint16_t kComposedKeyCode = 0xFFFF;
// Bit 0x20000 of the host's flags number: the key text is already unmodified.
constexpr int32_t kUnmodifiedTextFlag = 0x20000;

}  // namespace

std::optional<KeystrokeEvent> keystrokeEvent(const std::string& key, const std::string& code,
                                             int32_t flags, bool keyDown, bool isComposed) {
  namespace kb = osx_remote_control::keyboard;
  KeystrokeEvent event;
  event.keyCode = kComposedKeyCode;
  if (!isComposed) {
    auto found = kb::keycode_for(code);
    if (!found) return std::nullopt;
    event.keyCode = *found;
  }
  event.flags = kb::TrelluneEventFlags::from_host(flags).to_event_flags();
  event.text = kb::is_special_code(code) ? std::string() : key;
  if (flags & kUnmodifiedTextFlag) {
    event.unmodText = event.text;
  } else if (auto unmod = kb::unmod_char_for_code(code)) {
    event.unmodText = std::string(*unmod);
  }
  if (event.unmodText.empty()) event.unmodText = key;
  event.type = kb::is_flags_key(key) ? type::kFlagsChanged
               : keyDown             ? type::kKeyDown
                                     : type::kKeyUp;
  return event;
}

}  // namespace trellune_native
