#include "plugin/main_queue.h"

#include <atomic>
#include <memory>

#include "platform/run_loop.h"
#include "plugin/binding.h"

namespace trellune_native_plugin {

void serve_main_queue(Napi::Env env) {
  static std::atomic<bool> serving{false};
  if (serving.exchange(true)) return;
  std::weak_ptr<HostChannel> channel = HostChannel::shared(env);
  // One pass runs every block queued so far; a block queued during the pass asks for another.
  platform::RunLoop::main()->set_work_observer([channel] {
    auto live = channel.lock();
    if (!live) return;
    live->post([](Napi::Env env) {
      if (!env) return;
      platform::RunLoop::main()->run_in_mode(platform::kCFRunLoopDefaultMode, 0, false);
    });
  });
}

}  // namespace trellune_native_plugin
