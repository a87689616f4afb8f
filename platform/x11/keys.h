// Keys between the platform and X: macOS virtual key codes and CGEventFlags on one side, X
// keysyms and modifiers on the other. Pure data and rules; the keymap (keymap.h) turns keysyms
// into the keycodes of the server's current map.
//
// Modifiers posted with a key (CGEventFlags -> the X key held around it):
//
//   Shift    -> Shift_L
//   Control  -> Control_L
//   Option   -> Alt_L
//   Command  -> Control_L   (a remote Command-C copies, as Control-C does on X)
//
// Modifier keys are never left held between events: each key-down types its key with the
// modifiers its flags name held around it, and key-ups and flag changes post nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/event.h"

namespace platform::x11 {

using Keysym = uint32_t;
using VirtualKey = uint16_t;  // a macOS virtual key code (kVK_...)

// The X modifiers the backend holds around a key.
namespace modifier {
inline constexpr uint8_t kShift = 1 << 0;
inline constexpr uint8_t kControl = 1 << 1;
inline constexpr uint8_t kAlt = 1 << 2;
}  // namespace modifier

// The modifier keys' keysyms, in the order they are pressed.
struct ModifierKey {
  uint8_t modifier;
  Keysym keysym;
};
inline constexpr ModifierKey kModifierKeys[] = {
    {modifier::kControl, 0xffe3},  // Control_L
    {modifier::kAlt, 0xffe9},      // Alt_L
    {modifier::kShift, 0xffe1},    // Shift_L
};

// The table above: the X modifiers standing for CGEventFlags.
uint8_t modifiers_for_flags(uint64_t flags);
// The CGEventFlags of an X modifier state (the core KeyButMask): Shift, Lock (alpha shift),
// Control, Mod1 (Option) and Mod4 (Command).
uint64_t flags_for_modifier_state(uint16_t state);

// The keysym of a virtual key on a US layout: the unshifted symbol of a character key, the
// function keysym of the others; nothing for a code without a key. Modifier keys answer their
// left- or right-hand keysym.
std::optional<Keysym> keysym_for_virtual_key(VirtualKey key);
// The virtual key typing a keysym on a US layout (either case of a letter, a shifted symbol's
// key); nothing for keysyms no key of that layout gives.
std::optional<VirtualKey> virtual_key_for_keysym(Keysym keysym);
bool is_modifier_virtual_key(VirtualKey key);
// Keys that type no text (Return, arrows, function keys, ...).
bool is_function_virtual_key(VirtualKey key);

// The keysym of a Unicode code point: Latin-1 keysyms for Latin-1, the Unicode keysym range
// otherwise; Return, Tab and BackSpace for their control characters; nothing for other control
// characters and for code points that are not characters.
std::optional<Keysym> keysym_for_code_point(char32_t c);
// The keysyms of UTF-8 text in order; invalid sequences and characters without a keysym are
// skipped.
std::vector<Keysym> keysyms_for_text(std::string_view utf8);

// What one posted key event types.
struct KeyPlan {
  std::vector<Keysym> keysyms;  // pressed and released one after the other
  uint8_t modifiers = 0;        // held around each key
  // Text: Shift follows each keysym's level in the keymap instead of the flags (a "!" needs
  // Shift on one layout and not on another; the text already says what the user typed).
  bool text = false;
};

// The plan of a key event record (CGEvent or NSEvent's): a key-down types its text, else its
// key; key-ups, flag changes, modifier keys and events with nothing to type plan nothing.
//  - Function keys: the key's keysym with the flags' modifiers.
//  - With Control or Command: a shortcut, the characters ignoring modifiers (else the key's
//    symbol) with Control (and Alt with Option); Shift by the symbol's level.
//  - With Option alone: text when Option changed what the key types ("ƒ" for "f"), else the
//    shortcut Alt + the key.
//  - Otherwise the characters (else the characters ignoring modifiers, else the key's symbol)
//    as text.
std::optional<KeyPlan> key_plan_for(const Event& event);

}  // namespace platform::x11
