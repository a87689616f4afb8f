// The window poll on the JavaScript engine's worker pool: the poll runs on a worker thread and
// its result becomes window objects for the host's callback on the JavaScript thread.
#pragma once

#include <napi.h>

#include <vector>

#include "window_monitor.h"

namespace trellune_native {

class AsyncWindowDataWorker : public Napi::AsyncWorker {
 public:
  // `callback` is what the host passed; anything but a function gets the poll without a call.
  AsyncWindowDataWorker(Napi::Env env, Napi::Value callback, WindowMonitor& monitor);

  void Execute() override;
  void OnOK() override;
  void OnError(const Napi::Error& error) override;

 private:
  Napi::FunctionReference callback_;
  WindowMonitor& monitor_;
  std::vector<window_monitor_data> changed_;
  std::vector<window_monitor_data> removed_;
};

// Queues one poll for `callback`; a poll that cannot be queued throws.
void queueWindowDataPoll(Napi::Env env, Napi::Value callback, WindowMonitor& monitor);

// One window of the poll as the host receives it.
Napi::Object windowObject(Napi::Env env, const window_monitor_data& data, bool removed);

}  // namespace trellune_native
