/*
 * Gives threads an OS-visible name: os_thread_name trims a name to 15 bytes without splitting a
 * UTF-8 sequence, and spawn_named_thread sets that name from inside the new thread before it runs
 * the body.
 */
#include "trellune-shared/thread.h"

#include <pthread.h>

#include <system_error>

#include "trellune-shared/fatal.h"

namespace trellune_shared {

std::string os_thread_name(std::string_view name) {
  constexpr size_t max_bytes = 15;  // 16 with the terminating NUL
  if (name.size() <= max_bytes) return std::string(name);
  size_t cut = max_bytes;
  // Steps back over continuation bytes (10xxxxxx). For "abcdefghijklmn" followed by a two-byte
  // character, byte 15 is a continuation byte, so the cut lands at 14.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
    --cut;
  return std::string(name.substr(0, cut));
}

std::thread spawn_named_thread(std::string name, std::function<void()> body) {
  try {
    return std::thread([os_name = os_thread_name(name), body = std::move(body)] {
      pthread_setname_np(pthread_self(), os_name.c_str());
      body();
    });
  } catch (const std::system_error&) {
    // The only thread-creation failure handled is std::thread throwing system_error, and it ends
    // the process.
    fatal("failed to spawn thread '" + name + "'");
  }
}

}  // namespace trellune_shared
