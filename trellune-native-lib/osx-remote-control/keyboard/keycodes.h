// Web keyboard-event names to macOS virtual key codes, and the host's modifier set.
//
// The host sends a keystroke as the web event's `key` (what the key produces: "a", "Shift", or
// composed text), its `code` (which physical key: "KeyA", "ShiftLeft") and a 4-bit modifier set.
// Both remote-control paths (the plugin's emulator and the window-tracking addon) read these
// tables; they are constant data, so no initialisation order or locking is involved.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace osx_remote_control::keyboard {

using KeyCode = uint16_t;

template <class V>
struct KeyTableEntry {
  std::string_view name;
  V value;
};

// An exact, case-sensitive map from names to values over entries sorted by name.
template <class V>
class KeyTable {
 public:
  constexpr explicit KeyTable(std::span<const KeyTableEntry<V>> sorted) : entries_(sorted) {}

  constexpr std::optional<V> find(std::string_view name) const {
    auto it =
        std::lower_bound(entries_.begin(), entries_.end(), name,
                         [](const KeyTableEntry<V>& e, std::string_view n) { return e.name < n; });
    if (it == entries_.end() || it->name != name) return std::nullopt;
    return it->value;
  }
  constexpr bool contains(std::string_view name) const { return find(name).has_value(); }
  constexpr size_t size() const { return entries_.size(); }
  constexpr auto begin() const { return entries_.begin(); }
  constexpr auto end() const { return entries_.end(); }

 private:
  std::span<const KeyTableEntry<V>> entries_;
};

// Code values of the character keys (64 entries).
extern const KeyTable<KeyCode> KEYS_MAP;
// Code values of keys that produce no text (43 entries).
extern const KeyTable<KeyCode> SPECIAL_KEYS_MAP;
// Key values (not codes) of the modifier keys, with their left-hand key codes (4 entries).
extern const KeyTable<KeyCode> FLAGS_KEYS_MAP;
// Code values to the character the key gives without modifiers on a US layout (47 entries).
extern const KeyTable<std::string_view> UNMOD_CHAR_MAP;

// KEYS_MAP first, then SPECIAL_KEYS_MAP.
std::optional<KeyCode> keycode_for(std::string_view code);
// The key value names a modifier key ("Meta", "Shift", "Alt", "Control").
bool is_flags_key(std::string_view key);
// The code names a key that produces no text.
bool is_special_code(std::string_view code);
std::optional<std::string_view> unmod_char_for_code(std::string_view code);

// The web key value of a dead key (Option-E, ...): it types nothing itself; the character it
// composes arrives with the next key.
bool is_dead_key(std::string_view key);

// The most text one key event carries: longer composed text goes out as several strokes.
inline constexpr size_t kMaxKeyTextBytes = 16 * 1024;
// `text` (UTF-8) cut into pieces of at most `max_bytes`, never inside a character; one piece
// (the text) when it fits.
std::vector<std::string_view> key_text_pieces(std::string_view text,
                                              size_t max_bytes = kMaxKeyTextBytes);
// The key events that carry one press (`down`) or release of composed text: one when the text
// fits; else the press types every piece, releasing each but the last at once, and the release
// lets go of the last.
struct TextStroke {
  std::string_view text;
  bool down;
};
std::vector<TextStroke> composed_text_strokes(std::string_view text, bool down);

// Platform modifier flags (CGEventFlags).
namespace platform_flags {
inline constexpr uint64_t kShift = 0x20000;
inline constexpr uint64_t kControl = 0x40000;
inline constexpr uint64_t kAlternate = 0x80000;
inline constexpr uint64_t kCommand = 0x100000;
// The device-independent modifier bits kept on posted events.
inline constexpr uint64_t kModifierMask = 0xFF0100;
// Shift, Control, Option and Command: what AppKit key events carry.
inline constexpr uint64_t kKeyEventMask = kShift | kControl | kAlternate | kCommand;
}  // namespace platform_flags

// The host's modifier set: bit 1 Command (Meta), 2 Shift, 4 Alt (Option), 8 Control.
struct TrelluneEventFlags {
  static constexpr uint8_t kMeta = 1;
  static constexpr uint8_t kShift = 2;
  static constexpr uint8_t kAlt = 4;
  static constexpr uint8_t kControl = 8;

  uint8_t bits = 0;

  // The host's number truncated to an unsigned 64-bit integer (negative and NaN give 0, values
  // beyond the range all ones), of which the low 4 bits are kept.
  static TrelluneEventFlags from_host(double value);
  // The platform modifier mask.
  uint64_t to_event_flags() const;

  friend bool operator==(TrelluneEventFlags, TrelluneEventFlags) = default;
};

}  // namespace osx_remote_control::keyboard
