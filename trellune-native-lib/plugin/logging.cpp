#include "plugin/logging.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "trellune-shared/log_json.h"

namespace trellune_native_plugin::logging {
namespace {

constexpr std::string_view log_target = "trellune_native_plugin::logging";

namespace log = trellune_shared::log;

void write_stderr_line(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

std::string message_of_record(const std::string& record) {
  auto parsed = nlohmann::json::parse(record, nullptr, false);
  if (parsed.is_object() && parsed.contains("message") && parsed["message"].is_string()) {
    return parsed["message"].get<std::string>();
  }
  return "";
}

void write_after_shutdown(const std::string& record) {
  write_stderr_line(fmt::format("[native log after JS shutdown] {}", message_of_record(record)));
}

std::string describe_js_error(const Napi::Error& error) {
  try {
    return error.Value().ToString().Utf8Value();
  } catch (...) {
    return error.Message();
  }
}

class BridgeSubscriber : public log::Subscriber {
 public:
  explicit BridgeSubscriber(std::vector<JsCallbackTracingLayer> layers)
      : layers_(std::move(layers)) {}

  // No level filter: the host filters by level and target.
  bool enabled(log::Level, std::string_view) const override { return true; }

  void on_event(const log::Event& event) override {
    for (const auto& layer : layers_)
      layer.on_event(event);
  }

 private:
  std::vector<JsCallbackTracingLayer> layers_;
};

// The installed bridge; never torn down.
struct Logging {};

Logging* LOGGER = nullptr;  // set once, on the JS thread

void log_panic(const PanicInfo& info) {
  TLOG_ERROR("Panic: {}", panic_debug_form(info));
}

Logging* install(Napi::Env env, const Napi::Function& callback) {
  std::shared_ptr<HostChannel> channel;
  try {
    channel = HostChannel::shared(env);
  } catch (const Napi::Error& error) {
    write_stderr_line(fmt::format("unable to initialize logger: {}", error.Message()));
    return new Logging{};  // events are dropped from now on
  }
  auto rooted = std::make_shared<Napi::FunctionReference>(Napi::Persistent(callback));
  std::vector<JsCallbackTracingLayer> layers;
  layers.emplace_back(std::move(channel), std::move(rooted));
  if (!log::try_set_global_default(std::make_unique<BridgeSubscriber>(std::move(layers)))) {
    panic("failed to set global default subscriber");
  }
  set_panic_hook(log_panic);
  TLOG_INFO("trellune-native-lib plugin initialized by process={} thread=ThreadId({})", getpid(),
            gettid());
  return new Logging{};
}

}  // namespace

void JsCallbackTracingLayer::on_event(const log::Event& event) const {
  auto record = log::serialize_event_json(event);
  if (!record) {
    write_stderr_line(fmt::format("[failed to serialize: {}] {}", record.error_message(),
                                  log::event_debug_form(event)));
    return;
  }
  std::string text = std::move(record).value();
  bool posted = channel_->post([callback = callback_, text](Napi::Env env) {
    if (!env) {
      write_after_shutdown(text);
      return;
    }
    try {
      callback->Call(env.Undefined(), {Napi::String::New(env, text)});
    } catch (const Napi::Error& error) {
      write_stderr_line(fmt::format("JS error in log callback: {}", describe_js_error(error)));
    }
  });
  if (!posted) write_after_shutdown(text);
}

Napi::Value init_logger(CallContext& cx) {
  Napi::Function callback = cx.function(0);
  if (!LOGGER) LOGGER = install(cx.env(), callback);
  return cx.undefined();
}

}  // namespace trellune_native_plugin::logging
