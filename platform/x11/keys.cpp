#include "platform/x11/keys.h"

#include <algorithm>
#include <array>

namespace platform::x11 {

namespace {

namespace ks {
inline constexpr Keysym kBackSpace = 0xff08;
inline constexpr Keysym kTab = 0xff09;
inline constexpr Keysym kReturn = 0xff0d;
}  // namespace ks

struct VirtualKeyEntry {
  VirtualKey key;
  Keysym keysym;
};

// Character keys of a US layout (kVK_ANSI_*): the unshifted symbol.
constexpr VirtualKeyEntry kCharacterKeys[] = {
    {0, 'a'},
    {1, 's'},
    {2, 'd'},
    {3, 'f'},
    {4, 'h'},
    {5, 'g'},
    {6, 'z'},
    {7, 'x'},
    {8, 'c'},
    {9, 'v'},
    {10, 0xa7},
    {11, 'b'},
    {12, 'q'},
    {13, 'w'},
    {14, 'e'},
    {15, 'r'},
    {16, 'y'},
    {17, 't'},
    {18, '1'},
    {19, '2'},
    {20, '3'},
    {21, '4'},
    {22, '6'},
    {23, '5'},
    {24, '='},
    {25, '9'},
    {26, '7'},
    {27, '-'},
    {28, '8'},
    {29, '0'},
    {30, ']'},
    {31, 'o'},
    {32, 'u'},
    {33, '['},
    {34, 'i'},
    {35, 'p'},
    {37, 'l'},
    {38, 'j'},
    {39, '\''},
    {40, 'k'},
    {41, ';'},
    {42, '\\'},
    {43, ','},
    {44, '/'},
    {45, 'n'},
    {46, 'm'},
    {47, '.'},
    {49, ' '},
    {50, '`'},
    // The keypad: KP_Decimal, KP_Multiply, KP_Add, KP_Divide, KP_Subtract, KP_Equal, KP_0..9.
    {65, 0xffae},
    {67, 0xffaa},
    {69, 0xffab},
    {75, 0xffaf},
    {78, 0xffad},
    {81, 0xffbd},
    {82, 0xffb0},
    {83, 0xffb1},
    {84, 0xffb2},
    {85, 0xffb3},
    {86, 0xffb4},
    {87, 0xffb5},
    {88, 0xffb6},
    {89, 0xffb7},
    {91, 0xffb8},
    {92, 0xffb9}};

// Keys that type no text.
constexpr VirtualKeyEntry kFunctionKeys[] = {
    {36, ks::kReturn},
    {48, ks::kTab},
    {51, ks::kBackSpace},
    {53, 0xff1b /* Escape */},
    {57, 0xffe5 /* Caps_Lock */},
    {71, 0xff0b /* Clear */},
    {72, 0x1008ff13 /* XF86AudioRaiseVolume */},
    {73, 0x1008ff11 /* XF86AudioLowerVolume */},
    {74, 0x1008ff12 /* XF86AudioMute */},
    {76, 0xff8d /* KP_Enter */},
    {114, 0xff63 /* Help: where PC keyboards have Insert */},
    {115, 0xff50 /* Home */},
    {116, 0xff55 /* Prior */},
    {117, 0xffff /* Delete (forward) */},
    {119, 0xff57 /* End */},
    {121, 0xff56 /* Next */},
    {123, 0xff51 /* Left */},
    {124, 0xff53 /* Right */},
    {125, 0xff54 /* Down */},
    {126, 0xff52 /* Up */},
    // F1 to F20.
    {122, 0xffbe},
    {120, 0xffbf},
    {99, 0xffc0},
    {118, 0xffc1},
    {96, 0xffc2},
    {97, 0xffc3},
    {98, 0xffc4},
    {100, 0xffc5},
    {101, 0xffc6},
    {109, 0xffc7},
    {103, 0xffc8},
    {111, 0xffc9},
    {105, 0xffca},
    {107, 0xffcb},
    {113, 0xffcc},
    {106, 0xffcd},
    {64, 0xffce},
    {79, 0xffcf},
    {80, 0xffd0},
    {90, 0xffd1}};

// Modifier keys: Command is Super, Option is Alt.
constexpr VirtualKeyEntry kModifierVirtualKeys[] = {
    {54, 0xffec /* Super_R */}, {55, 0xffeb /* Super_L */},   {56, 0xffe1 /* Shift_L */},
    {58, 0xffe9 /* Alt_L */},   {59, 0xffe3 /* Control_L */}, {60, 0xffe2 /* Shift_R */},
    {61, 0xffea /* Alt_R */},   {62, 0xffe4 /* Control_R */}};
constexpr VirtualKey kFunctionModifier = 63;  // kVK_Function: no X key

// The shifted symbols of a US layout and the keys that give them.
constexpr VirtualKeyEntry kShiftedSymbols[] = {
    {18, '!'}, {19, '@'}, {20, '#'}, {21, '$'}, {23, '%'}, {22, '^'}, {26, '&'},
    {28, '*'}, {25, '('}, {29, ')'}, {27, '_'}, {24, '+'}, {33, '{'}, {30, '}'},
    {42, '|'}, {41, ':'}, {39, '"'}, {43, '<'}, {47, '>'}, {44, '?'}, {50, '~'}};

template <size_t N>
const VirtualKeyEntry* find_key(const VirtualKeyEntry (&table)[N], VirtualKey key) {
  auto it = std::find_if(std::begin(table), std::end(table),
                         [key](const VirtualKeyEntry& e) { return e.key == key; });
  return it == std::end(table) ? nullptr : it;
}

template <size_t N>
const VirtualKeyEntry* find_keysym(const VirtualKeyEntry (&table)[N], Keysym keysym) {
  auto it = std::find_if(std::begin(table), std::end(table),
                         [keysym](const VirtualKeyEntry& e) { return e.keysym == keysym; });
  return it == std::end(table) ? nullptr : it;
}

// Decodes the UTF-8 sequence at `s[i]`: the code point and its length, or length 0 for an
// invalid sequence (overlong forms, surrogates and values past U+10FFFF included).
std::pair<char32_t, size_t> decode_utf8(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  if ((lead & 0xe0) == 0xc0) {
    length = 2, c = lead & 0x1f, minimum = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, c = lead & 0x0f, minimum = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, c = lead & 0x07, minimum = 0x10000;
  } else {
    return {0, 0};
  }
  if (i + length > s.size()) return {0, 0};
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return {0, 0};
    c = (c << 6) | (byte(i + k) & 0x3f);
  }
  if (c < minimum || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return {0, 0};
  return {c, length};
}

std::vector<Keysym> first_of(std::vector<Keysym> keysyms) {
  if (keysyms.size() > 1) keysyms.resize(1);
  return keysyms;
}

}  // namespace

uint8_t modifiers_for_flags(uint64_t flags) {
  uint8_t modifiers = 0;
  if (flags & event_flags::kShift) modifiers |= modifier::kShift;
  if (flags & (event_flags::kControl | event_flags::kCommand)) modifiers |= modifier::kControl;
  if (flags & event_flags::kAlternate) modifiers |= modifier::kAlt;
  return modifiers;
}

uint64_t flags_for_modifier_state(uint16_t state) {
  uint64_t flags = 0;
  if (state & (1 << 0)) flags |= event_flags::kShift;
  if (state & (1 << 1)) flags |= event_flags::kAlphaShift;
  if (state & (1 << 2)) flags |= event_flags::kControl;
  if (state & (1 << 3)) flags |= event_flags::kAlternate;
  if (state & (1 << 6)) flags |= event_flags::kCommand;
  return flags;
}

std::optional<Keysym> keysym_for_virtual_key(VirtualKey key) {
  for (const auto* entry : {find_key(kCharacterKeys, key), find_key(kFunctionKeys, key),
                            find_key(kModifierVirtualKeys, key)})
    if (entry) return entry->keysym;
  return std::nullopt;
}

std::optional<VirtualKey> virtual_key_for_keysym(Keysym keysym) {
  if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';
  for (const auto* entry :
       {find_keysym(kCharacterKeys, keysym), find_keysym(kFunctionKeys, keysym),
        find_keysym(kModifierVirtualKeys, keysym), find_keysym(kShiftedSymbols, keysym)})
    if (entry) return entry->key;
  if (keysym == 0xffe7) return 55;  // Meta_L: the Command key, as Super_L
  return std::nullopt;
}

bool is_modifier_virtual_key(VirtualKey key) {
  return key == kFunctionModifier || find_key(kModifierVirtualKeys, key) != nullptr;
}

bool is_function_virtual_key(VirtualKey key) {
  return find_key(kFunctionKeys, key) != nullptr;
}

std::optional<Keysym> keysym_for_code_point(char32_t c) {
  switch (c) {
    case '\n':
    case '\r':
      return ks::kReturn;
    case '\t':
      return ks::kTab;
    case '\b':
      return ks::kBackSpace;
    default:
      break;
  }
  if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return std::nullopt;  // other control characters
  if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return std::nullopt;
  if (c <= 0xff) return static_cast<Keysym>(c);
  return 0x01000000 | static_cast<Keysym>(c);
}

std::vector<Keysym> keysyms_for_text(std::string_view utf8) {
  std::vector<Keysym> keysyms;
  for (size_t i = 0; i < utf8.size();) {
    auto [c, length] = decode_utf8(utf8, i);
    if (length == 0) {
      ++i;
      continue;
    }
    i += length;
    if (auto keysym = keysym_for_code_point(c)) keysyms.push_back(*keysym);
  }
  return keysyms;
}

std::optional<KeyPlan> key_plan_for(const Event& event) {
  if (event.type != event_type::kKeyDown) return std::nullopt;
  const int64_t code = event.integer_field(EventField::kCGKeyboardEventKeycode);
  const auto key = static_cast<VirtualKey>(std::clamp<int64_t>(code, 0, 0xffff));
  if (is_modifier_virtual_key(key)) return std::nullopt;
  const uint8_t modifiers = modifiers_for_flags(event.flags);
  KeyPlan plan;
  if (is_function_virtual_key(key)) {
    plan.keysyms = {*keysym_for_virtual_key(key)};
    plan.modifiers = modifiers;
    return plan;
  }
  const std::string_view chars = event.characters;
  const std::string_view unmodified = event.characters_ignoring_modifiers;
  const bool shortcut = event.flags & (event_flags::kControl | event_flags::kCommand);
  const bool option = event.flags & event_flags::kAlternate;
  plan.text = true;
  if (shortcut) {
    plan.keysyms = first_of(keysyms_for_text(!unmodified.empty() ? unmodified : chars));
    plan.modifiers = modifiers & (modifier::kControl | modifier::kAlt);
  } else if (option && (chars.empty() || chars == unmodified)) {
    plan.keysyms = first_of(keysyms_for_text(!unmodified.empty() ? unmodified : chars));
    plan.modifiers = modifier::kAlt;
  } else {
    plan.keysyms = keysyms_for_text(!chars.empty() ? chars : unmodified);
  }
  if (plan.keysyms.empty()) {
    // No text: the key itself, with every modifier the flags name.
    const auto keysym = keysym_for_virtual_key(key);
    if (!keysym) return std::nullopt;
    plan.keysyms = {*keysym};
    plan.modifiers = modifiers;
    plan.text = false;
  }
  return plan;
}

}  // namespace platform::x11
