#pragma once

#include <functional>
#include <string>
#include <thread>

namespace trellune_native_plugin {

// A plugin thread: named (as the OS allows), and anything escaping `body` is reported as a
// panic and ends the thread, never the process. Failing to start it is a panic
// ("failed to spawn thread").
std::thread spawn_plugin_thread(std::string name, std::function<void()> body);

}  // namespace trellune_native_plugin
