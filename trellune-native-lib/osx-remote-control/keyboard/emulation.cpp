#include "osx-remote-control/keyboard/emulation.h"

#include <fmt/format.h>

#include <string>

#include "osx-remote-control/keyboard/keycodes.h"
#include "osx-remote-control/posting.h"
#include "platform/platform.h"
#include "trellune-shared/log.h"

namespace osx_remote_control::keyboard {
namespace {

constexpr std::string_view log_target = "osx_remote_control::keyboard::emulation";

namespace et = platform::event_type;

struct KeyTexts {
  std::string characters;
  std::string characters_ignoring_modifiers;
};

KeyTexts texts_for(std::string_view key, std::string_view code, uint64_t flags) {
  KeyTexts texts;
  if (!is_special_code(code)) texts.characters = key;
  if (flags & platform_flags::kShift) {
    texts.characters_ignoring_modifiers = texts.characters;
  } else {
    texts.characters_ignoring_modifiers = std::string(unmod_char_for_code(code).value_or(key));
  }
  // With Control held a key produces no text of its own; the application reads the shortcut
  // from the unmodified characters.
  if (flags & platform_flags::kControl) texts.characters.clear();
  return texts;
}

void post_key(const TargetInfo& target, platform::EventType type, KeyCode key_code, KeyTexts texts,
              uint64_t flags) {
  const auto* window = std::get_if<WindowTarget>(&target);
  auto& events = platform::events();
  auto event = events.ns_event_key_event_with_type(
      type, platform::Point{0, 0}, flags & platform_flags::kKeyEventMask, uptime_seconds(),
      window ? window->wid : 0, std::move(texts.characters),
      std::move(texts.characters_ignoring_modifiers), false, key_code);
  if (!event) {
    TLOG_ERROR("Failed to create NSEvent");
    return;
  }
  if (window) {
    events.cg_event_post_to_pid(static_cast<platform::Pid>(window->pid), *event);
    return;
  }
  events.cg_event_set_integer_value_field(*event, platform::EventField::kCGEventSourceUserData,
                                          kEventMarker);
  events.cg_event_post(platform::TapLocation::HID, *event);
}

}  // namespace

void keystroke(const TargetInfo& target, platform::EventType type, std::string_view key,
               std::string_view code, uint64_t flags, bool composed) {
  if (!composed && is_dead_key(key)) {
    TLOG_DEBUG("dead key {:?}: nothing typed until its character is composed", code);
    return;
  }
  std::optional<KeyCode> key_code = composed ? std::optional<KeyCode>(0) : keycode_for(code);
  if (!key_code) {
    TLOG_WARN("ignoring key stroke, no key code for {:?}", code);
    return;
  }
  if (type == et::kFlagsChanged) {
    post_key(target, type, *key_code, KeyTexts{}, flags);
    return;
  }
  const bool down = type == et::kKeyDown;
  const auto strokes =
      composed ? composed_text_strokes(key, down) : std::vector<TextStroke>{{key, down}};
  for (const auto& stroke : strokes)
    post_key(target, stroke.down ? et::kKeyDown : et::kKeyUp, *key_code,
             texts_for(stroke.text, code, flags), flags);
}

}  // namespace osx_remote_control::keyboard
