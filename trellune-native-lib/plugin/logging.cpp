#include "plugin/logging.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "plugin/crash_report.h"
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
  BridgeSubscriber(crash_report::Client& crash_reporter, std::vector<JsCallbackTracingLayer> layers)
      : crash_reporter_(crash_reporter), layers_(std::move(layers)) {}

  // No level filter: the host filters by level and target.
  bool enabled(log::Level, std::string_view) const override { return true; }

  void on_event(const log::Event& event) override {
    crash_reporter_.add_breadcrumb(event);
    for (const auto& layer : layers_)
      layer.on_event(event);
  }

 private:
  crash_report::Client& crash_reporter_;
  std::vector<JsCallbackTracingLayer> layers_;
};

// The installed bridge; never torn down. Holds the crash-reporting client (null when it could not
// start, and the bridge was left uninstalled).
struct Logging {
  std::unique_ptr<crash_report::Client> crash_reporter;
};

Logging* LOGGER = nullptr;  // set once, on the JS thread

Logging* install(Napi::Env env, const Napi::Function& callback) {
  auto crash_reporter = crash_report::Client::start(crash_report::options_from_environment());
  if (!crash_reporter) {
    write_stderr_line(
        fmt::format("unable to initialize logger: {}", crash_reporter.error_message()));
    return new Logging{};
  }
  std::shared_ptr<HostChannel> channel;
  try {
    channel = HostChannel::shared(env);
  } catch (const Napi::Error& error) {
    write_stderr_line(fmt::format("unable to initialize logger: {}", error.Message()));
    return new Logging{std::move(crash_reporter).value()};  // events are dropped from now on
  }
  RootedFunction rooted(env, callback);
  std::vector<JsCallbackTracingLayer> layers;
  layers.emplace_back(std::move(channel), std::move(rooted));
  auto* logging = new Logging{std::move(crash_reporter).value()};
  crash_report::Client& client = *logging->crash_reporter;
  if (!log::try_set_global_default(std::make_unique<BridgeSubscriber>(client, std::move(layers)))) {
    panic("failed to set global default subscriber");
  }
  set_panic_hook([&client](const PanicInfo& info) {
    TLOG_ERROR("Panic: {}", panic_debug_form(info));
    client.capture_panic(info);
  });
  crash_report::Client::install_terminate_handler();
  TLOG_INFO("trellune-native-lib plugin initialized by process={} thread=ThreadId({})", getpid(),
            gettid());
  return logging;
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
      // A host past running scripts gets the record as any record after its shutdown.
      if (!callback.try_call(env, {Napi::String::New(env, text)})) write_after_shutdown(text);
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
