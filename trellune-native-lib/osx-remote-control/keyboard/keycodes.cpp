#include "osx-remote-control/keyboard/keycodes.h"

#include <array>
#include <cmath>

namespace osx_remote_control::keyboard {
namespace {

template <class V, size_t N>
constexpr std::array<KeyTableEntry<V>, N> sorted(std::array<KeyTableEntry<V>, N> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}

template <class V, size_t N>
constexpr bool unique_names(const std::array<KeyTableEntry<V>, N>& entries) {
  for (size_t i = 1; i < N; ++i)
    if (entries[i - 1].name == entries[i].name) return false;
  return true;
}

using K = KeyTableEntry<KeyCode>;
using C = KeyTableEntry<std::string_view>;

constexpr auto keys = sorted(std::to_array<K>({
    {"Backquote", 50},
    {"Backslash", 42},
    {"BracketLeft", 33},
    {"BracketRight", 30},
    {"Comma", 43},
    {"Digit0", 29},
    {"Digit1", 18},
    {"Digit2", 19},
    {"Digit3", 20},
    {"Digit4", 21},
    {"Digit5", 23},
    {"Digit6", 22},
    {"Digit7", 26},
    {"Digit8", 28},
    {"Digit9", 25},
    {"Equal", 24},
    {"KeyA", 0},
    {"KeyB", 11},
    {"KeyC", 8},
    {"KeyD", 2},
    {"KeyE", 14},
    {"KeyF", 3},
    {"KeyG", 5},
    {"KeyH", 4},
    {"KeyI", 34},
    {"KeyJ", 38},
    {"KeyK", 40},
    {"KeyL", 37},
    {"KeyM", 46},
    {"KeyN", 45},
    {"KeyO", 31},
    {"KeyP", 35},
    {"KeyQ", 12},
    {"KeyR", 15},
    {"KeyS", 1},
    {"KeyT", 17},
    {"KeyU", 32},
    {"KeyV", 9},
    {"KeyW", 13},
    {"KeyX", 7},
    {"KeyY", 16},
    {"KeyZ", 6},
    {"Minus", 27},
    {"Numpad0", 82},
    {"Numpad1", 83},
    {"Numpad2", 84},
    {"Numpad3", 85},
    {"Numpad4", 86},
    {"Numpad5", 87},
    {"Numpad6", 88},
    {"Numpad7", 89},
    {"Numpad8", 91},
    {"Numpad9", 92},
    {"NumpadAdd", 69},
    {"NumpadDecimal", 65},
    {"NumpadDivide", 75},
    {"NumpadEqual", 81},
    {"NumpadMultiply", 67},
    {"NumpadSubtract", 78},
    {"Period", 47},
    {"Quote", 39},
    {"Semicolon", 41},
    {"Slash", 44},
    {"Space", 49},
}));

constexpr auto special_keys = sorted(std::to_array<K>({
    {"MetaLeft", 55},    {"MetaRight", 54},  {"ShiftLeft", 56},   {"ShiftRight", 60},
    {"AltLeft", 58},     {"AltRight", 61},   {"ControlLeft", 59}, {"ControlRight", 62},
    {"Escape", 53},      {"Tab", 48},        {"Backspace", 51},   {"Enter", 36},
    {"NumpadEnter", 76}, {"ArrowLeft", 123}, {"ArrowUp", 126},    {"ArrowRight", 124},
    {"ArrowDown", 125},  {"Delete", 117},    {"End", 119},        {"Home", 115},
    {"PageUp", 116},     {"PageDown", 121},  {"F1", 122},         {"F2", 120},
    {"F3", 99},          {"F4", 118},        {"F5", 96},          {"F6", 97},
    {"F7", 98},          {"F8", 100},        {"F9", 101},         {"F10", 109},
    {"F11", 103},        {"F12", 111},       {"F13", 105},        {"F14", 107},
    {"F15", 113},        {"F16", 106},       {"F17", 64},         {"F18", 79},
    {"F19", 80},         {"Clear", 71},      {"CapsLock", 57},
}));

constexpr auto flags_keys = sorted(std::to_array<K>({
    {"Meta", 55},
    {"Shift", 56},
    {"Alt", 58},
    {"Control", 59},
}));

constexpr auto unmod_chars = sorted(std::to_array<C>({
    {"Backquote", "`"}, {"Backslash", "\\"}, {"BracketLeft", "["}, {"BracketRight", "]"},
    {"Comma", ","},     {"Digit0", "0"},     {"Digit1", "1"},      {"Digit2", "2"},
    {"Digit3", "3"},    {"Digit4", "4"},     {"Digit5", "5"},      {"Digit6", "6"},
    {"Digit7", "7"},    {"Digit8", "8"},     {"Digit9", "9"},      {"Equal", "="},
    {"KeyA", "a"},      {"KeyB", "b"},       {"KeyC", "c"},        {"KeyD", "d"},
    {"KeyE", "e"},      {"KeyF", "f"},       {"KeyG", "g"},        {"KeyH", "h"},
    {"KeyI", "i"},      {"KeyJ", "j"},       {"KeyK", "k"},        {"KeyL", "l"},
    {"KeyM", "m"},      {"KeyN", "n"},       {"KeyO", "o"},        {"KeyP", "p"},
    {"KeyQ", "q"},      {"KeyR", "r"},       {"KeyS", "s"},        {"KeyT", "t"},
    {"KeyU", "u"},      {"KeyV", "v"},       {"KeyW", "w"},        {"KeyX", "x"},
    {"KeyY", "y"},      {"KeyZ", "z"},       {"Minus", "-"},       {"Period", "."},
    {"Quote", "'"},     {"Semicolon", ";"},  {"Slash", "/"},
}));

static_assert(keys.size() == 64 && unique_names(keys));
static_assert(special_keys.size() == 43 && unique_names(special_keys));
static_assert(flags_keys.size() == 4 && unique_names(flags_keys));
static_assert(unmod_chars.size() == 47 && unique_names(unmod_chars));

}  // namespace

constinit const KeyTable<KeyCode> KEYS_MAP{keys};
constinit const KeyTable<KeyCode> SPECIAL_KEYS_MAP{special_keys};
constinit const KeyTable<KeyCode> FLAGS_KEYS_MAP{flags_keys};
constinit const KeyTable<std::string_view> UNMOD_CHAR_MAP{unmod_chars};

std::optional<KeyCode> keycode_for(std::string_view code) {
  if (auto key_code = KEYS_MAP.find(code)) return key_code;
  return SPECIAL_KEYS_MAP.find(code);
}

bool is_flags_key(std::string_view key) {
  return FLAGS_KEYS_MAP.contains(key);
}

bool is_special_code(std::string_view code) {
  return SPECIAL_KEYS_MAP.contains(code);
}

std::optional<std::string_view> unmod_char_for_code(std::string_view code) {
  return UNMOD_CHAR_MAP.find(code);
}

bool is_dead_key(std::string_view key) {
  return key == "Dead";
}

std::vector<std::string_view> key_text_pieces(std::string_view text, size_t max_bytes) {
  auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  std::vector<std::string_view> pieces;
  while (text.size() > max_bytes) {
    size_t cut = max_bytes;
    while (cut > 0 && continuation(text[cut]))
      --cut;
    if (cut == 0) cut = max_bytes;  // no character starts in reach: not UTF-8, cut anywhere
    pieces.push_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  pieces.push_back(text);
  return pieces;
}

std::vector<TextStroke> composed_text_strokes(std::string_view text, bool down) {
  const auto pieces = key_text_pieces(text);
  if (!down) return {{pieces.back(), false}};
  std::vector<TextStroke> strokes;
  for (size_t i = 0; i < pieces.size(); ++i) {
    strokes.push_back({pieces[i], true});
    if (i + 1 < pieces.size()) strokes.push_back({pieces[i], false});
  }
  return strokes;
}

TrelluneEventFlags TrelluneEventFlags::from_host(double value) {
  uint64_t whole = 0;
  if (std::isnan(value) || value <= 0) {
    whole = 0;
  } else if (value >= 18446744073709551616.0) {
    whole = UINT64_MAX;
  } else {
    whole = static_cast<uint64_t>(value);
  }
  return TrelluneEventFlags{static_cast<uint8_t>(whole & 0xF)};
}

uint64_t TrelluneEventFlags::to_event_flags() const {
  uint64_t flags = 0;
  if (bits & kMeta) flags |= platform_flags::kCommand;
  if (bits & kShift) flags |= platform_flags::kShift;
  if (bits & kAlt) flags |= platform_flags::kAlternate;
  if (bits & kControl) flags |= platform_flags::kControl;
  return flags;
}

}  // namespace osx_remote_control::keyboard
