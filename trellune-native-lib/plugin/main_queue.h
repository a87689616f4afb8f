// The platform's main queue served on the host's JavaScript thread, which is the process's main
// thread: work that background threads submit to the main thread (display lists read by the
// window inventory) runs between the host's JS tasks, as it does on an Electron main thread.
#pragma once

#include <napi.h>

namespace trellune_native_plugin {

// From the first call on (JS thread only; later calls do nothing), every block queued on the
// main run loop makes the JS thread run that loop once. Does not keep the host alive.
void serve_main_queue(Napi::Env env);

}  // namespace trellune_native_plugin
