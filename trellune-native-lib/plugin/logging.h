// The logging bridge: every event of every target and level, from any thread, goes to the
// host's log callback as one JSON record, delivered on the JS thread in posting order.
#pragma once

#include <memory>
#include <vector>

#include "plugin/binding.h"
#include "trellune-shared/log.h"

namespace trellune_native_plugin::logging {

// `initLogger(callback)`: installs the bridge once per process; later calls do nothing.
Napi::Value init_logger(CallContext& cx);

// One sink of the bridge: posts each record to the host callback without blocking.
class JsCallbackTracingLayer {
 public:
  JsCallbackTracingLayer(std::shared_ptr<HostChannel> channel, RootedFunction callback)
      : channel_(std::move(channel)), callback_(std::move(callback)) {}

  void on_event(const trellune_shared::log::Event& event) const;

 private:
  std::shared_ptr<HostChannel> channel_;
  RootedFunction callback_;  // the layer lives for the rest of the process, and so does the root
};

}  // namespace trellune_native_plugin::logging
