#pragma once

#include <functional>
#include <string>
#include <thread>

namespace trellune_shared {

// Starts `body` on a thread whose OS-visible name is `name` (cut to the 15 bytes Linux allows,
// never inside a UTF-8 sequence). Failing to start the thread ends the process with
// "failed to spawn thread '<name>'".
std::thread spawn_named_thread(std::string name, std::function<void()> body);

// The name as the OS will hold it.
std::string os_thread_name(std::string_view name);

}  // namespace trellune_shared
