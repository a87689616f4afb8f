// Looks arbitrary key and code texts up in the key tables (both remote-control paths read
// them) and checks every answer against a plain scan of the table, with arbitrary host numbers
// as the modifier set. Input: 8 bytes of a double, then the key text, a 0 byte, the code text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "osx-remote-control/keyboard/keycodes.h"

namespace {

namespace kb = osx_remote_control::keyboard;

template <class V>
std::optional<V> scan(const kb::KeyTable<V>& table, std::string_view name) {
  for (const auto& entry : table)
    if (entry.name == name) return entry.value;
  return std::nullopt;
}

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  double flags = 0;
  if (size >= sizeof flags) {
    std::memcpy(&flags, data, sizeof flags);
    data += sizeof flags;
    size -= sizeof flags;
  }
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  size_t split = rest.find('\0');
  std::string_view key = rest.substr(0, split);
  std::string_view code =
      split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);

  for (std::string_view text : {key, code}) {
    auto expected = scan(kb::KEYS_MAP, text);
    if (!expected) expected = scan(kb::SPECIAL_KEYS_MAP, text);
    check(kb::keycode_for(text) == expected);
    check(kb::is_special_code(text) == scan(kb::SPECIAL_KEYS_MAP, text).has_value());
    check(kb::is_flags_key(text) == scan(kb::FLAGS_KEYS_MAP, text).has_value());
    check(kb::unmod_char_for_code(text) == scan(kb::UNMOD_CHAR_MAP, text));
  }

  auto host_flags = kb::TrelluneEventFlags::from_host(flags);
  check(host_flags.bits < 16);
  check((host_flags.to_event_flags() & ~kb::platform_flags::kKeyEventMask) == 0);
  return 0;
}
