#include "plugin/threads.h"

#include <pthread.h>

#include <system_error>

#include "plugin/panic.h"
#include "trellune-shared/thread.h"

namespace trellune_native_plugin {

std::thread spawn_plugin_thread(std::string name, std::function<void()> body) {
  try {
    return std::thread([os_name = trellune_shared::os_thread_name(name), body = std::move(body)] {
      pthread_setname_np(pthread_self(), os_name.c_str());
      run_reporting_panics(body);
    });
  } catch (const std::system_error&) {
    panic("failed to spawn thread");
  }
}

}  // namespace trellune_native_plugin
