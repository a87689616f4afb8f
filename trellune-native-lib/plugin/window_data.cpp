#include "plugin/window_data.h"

#include <algorithm>
#include <string>

#include "plugin/convert.h"
#include "plugin/threads.h"
#include "trellune-shared/log.h"

namespace trellune_native_plugin::window_data {
namespace {

constexpr std::string_view log_target = "trellune_native_plugin::window_data";

using trellune_shared::RecvStatus;
using trellune_window_reader::WindowInfo;
namespace window_list = trellune_window_reader::window_list;

// Properties are set through the raw call so that a failure is this operation's own, with a
// text naming what could not be set.
void set_property(Napi::Env env, napi_value object, const char* key, napi_value value,
                  std::string_view failure) {
  if (napi_set_named_property(env, object, key, value) != napi_ok) panic(std::string(failure));
}

class ObjectBuilder {
 public:
  explicit ObjectBuilder(Napi::Env env) : env_(env), object_(Napi::Object::New(env)) {}

  ObjectBuilder& number(const char* key, double value) {
    return set(key, Napi::Number::New(env_, value));
  }
  ObjectBuilder& boolean(const char* key, bool value) {
    return set(key, Napi::Boolean::New(env_, value));
  }
  ObjectBuilder& string(const char* key, const std::string& value) {
    return set(key, Napi::String::New(env_, value));
  }
  ObjectBuilder& set(const char* key, napi_value value) {
    set_property(env_, object_, key, value, std::string("Failed to set ") + key);
    return *this;
  }
  Napi::Object object() const { return object_; }

 private:
  Napi::Env env_;
  Napi::Object object_;
};

double look_up_millis(std::chrono::nanoseconds time) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
  auto nanos = time - seconds;
  return static_cast<double>(seconds.count() * 1000 + nanos.count() / 1'000'000);
}

Napi::Object browser_url_lookup(Napi::Env env, const BrowserUrlResult& result) {
  Napi::Object object = Napi::Object::New(env);
  if (result.url) {
    set_property(env, object, "url", Napi::String::New(env, *result.url),
                 "Failed to set url on browser lookup result");
  }
  set_property(env, object, "wid", Napi::Number::New(env, result.wid),
               "Failed to set wid on result");
  set_property(env, object, "blocked", Napi::Boolean::New(env, result.blocked),
               "Failed to set blocked on result");
  set_property(env, object, "lookUpTime",
               Napi::Number::New(env, look_up_millis(result.look_up_time)),
               "Failed to set lookUpTime on result");
  return object;
}

Napi::Object window_object(Napi::Env env, const WindowInfo& w, const UrlResults& urls) {
  ObjectBuilder b(env);
  b.number("id", w.id)
      .number("level", static_cast<double>(w.level))
      .number("order", static_cast<double>(w.order))
      .number("spaceId", w.space_id)
      .boolean("missionControl", w.mission_control)
      .boolean("fullscreen", w.fullscreen)
      .number("menuBars", static_cast<double>(w.menu_bars))
      .boolean("mainWindow", w.main_window)
      .string("title", w.title);
  if (w.parent) b.number("parent", *w.parent);
  b.string("owner", w.owner)
      .number("subrole", w.subrole)
      .number("pid", static_cast<double>(w.pid))
      .boolean("visible", w.visible)
      .number("x", w.x)
      .number("y", w.y)
      .number("w", w.w)
      .number("h", w.h)
      .number("scaleFactor", 1)
      .boolean("trellune", w.is_trellune)
      .number("fullscreenGroupId", w.fullscreen_group_id)
      .number("fullscreenGroupParentId", w.fullscreen_group_parent_id);
  const auto& display = w.owning_display;
  geometry::ScreenBounds none{};
  const geometry::ScreenBounds& bounds = display ? display->bounds : none;
  const geometry::ScreenBounds& work = display ? display->work_bounds : none;
  b.number("owningDisplayId", display ? static_cast<double>(display->id) : -1)
      .number("owningDisplayBoundsX", bounds.x())
      .number("owningDisplayBoundsY", bounds.y())
      .number("owningDisplayBoundsW", bounds.width())
      .number("owningDisplayBoundsH", bounds.height())
      .number("owningDisplayWorkAreaX", work.x())
      .number("owningDisplayWorkAreaY", work.y())
      .number("owningDisplayWorkAreaW", work.width())
      .number("owningDisplayWorkAreaH", work.height());
  if (auto url = urls.find(w.id); url != urls.end()) {
    b.set("browserUrlLookup", browser_url_lookup(env, url->second));
  }
  return b.object();
}

Napi::Array snapshot(Napi::Env env, const UrlResults& urls) {
  auto windows = window_list::list_app_windows();
  if (!windows) TLOG_WARN("window snapshot: {}", windows.error_message());
  const std::vector<WindowInfo> empty;
  const auto& list = windows ? *windows : empty;
  Napi::Array array = Napi::Array::New(env, list.size());
  for (uint32_t i = 0; i < list.size(); ++i) {
    Napi::Object object = window_object(env, list[i], urls);
    if (napi_set_element(env, array, i, object) != napi_ok) panic("Failed to set window object");
    if (list[i].main_share_box) {
      set_property(env, object, "mainShareBox", Napi::Boolean::New(env, true),
                   "Failed to set mainShareBox");
    }
  }
  return array;
}

std::string describe_js_error(const Napi::Error& error) {
  try {
    return error.Value().ToString().Utf8Value();
  } catch (...) {
    return error.Message();
  }
}

void deliver_snapshot(Napi::Env env, const DataRequest& request) {
  Napi::Array windows = snapshot(env, request.url_results);
  try {
    request.callback.call(env, {windows});
  } catch (const Napi::Error& error) {
    TLOG_ERROR("Error calling display change callback {}", describe_js_error(error));
  }
}

void relay_loop(trellune_shared::Receiver<JsWindowDataReaderMessage> requests,
                std::shared_ptr<HostChannel> host) {
  while (auto message = requests.recv()) {
    auto* request = std::get_if<DataRequest>(&*message);
    if (!request) break;
    // A request the host can no longer take (it has shut down) is dropped.
    host->post([request = std::make_shared<DataRequest>(std::move(*request))](Napi::Env env) {
      if (env) deliver_snapshot(env, *request);
    });
  }
}

void url_loop(trellune_shared::Receiver<JsWindowDataReaderMessage> requests,
              std::chrono::milliseconds interval,
              std::shared_ptr<Guarded<std::vector<uint32_t>>> ids,
              std::shared_ptr<Guarded<UrlResults>> results) {
  for (;;) {
    auto received = requests.recv_timeout(interval);
    if (received.status == RecvStatus::Disconnected) break;
    if (received.status == RecvStatus::Received) {
      if (std::holds_alternative<StopReader>(*received.value)) break;
      continue;  // only stop means anything here
    }
    look_up_browser_urls(*ids, *results);
  }
}

}  // namespace

void look_up_browser_urls(Guarded<std::vector<uint32_t>>& ids, Guarded<UrlResults>& results) {
  auto list = ids.lock();  // held for the whole pass
  for (uint32_t id : *list) {
    auto found = window_list::get_browser_url(id);
    if (!found) panic(found.error_message());
    // Nothing found keeps an earlier result.
    if (*found) (*results.lock())[id] = **found;
  }
  auto map = results.lock();
  std::erase_if(*map, [&](const auto& entry) {
    return std::find(list->begin(), list->end(), entry.first) == list->end();
  });
}

JsWindowDataReader::JsWindowDataReader(std::shared_ptr<HostChannel> host,
                                       std::chrono::milliseconds url_interval)
    : url_results_(std::make_shared<Guarded<UrlResults>>()),
      look_up_ids_(std::make_shared<Guarded<std::vector<uint32_t>>>()) {
  auto [relay_tx, relay_rx] = trellune_shared::unbounded<JsWindowDataReaderMessage>();
  auto [url_tx, url_rx] = trellune_shared::unbounded<JsWindowDataReaderMessage>();
  relay_requests_ = std::move(relay_tx);
  url_requests_ = std::move(url_tx);
  // Thread bodies are copyable functions; the receivers go in through shared owners.
  auto relay_end = std::make_shared<decltype(relay_rx)>(std::move(relay_rx));
  auto url_end = std::make_shared<decltype(url_rx)>(std::move(url_rx));
  relay_thread_ = spawn_plugin_thread(
      "window-data-relay", [relay_end, host] { relay_loop(std::move(*relay_end), host); });
  try {
    url_thread_ = spawn_plugin_thread(
        "browser-url-lookup", [url_end, url_interval, ids = look_up_ids_, results = url_results_] {
          url_loop(std::move(*url_end), url_interval, ids, results);
        });
  } catch (...) {
    stop();  // the relay thread must not outlive a reader that never existed
    throw;
  }
}

JsWindowDataReader::~JsWindowDataReader() {
  run_reporting_panics([this] { stop(); });
}

bool JsWindowDataReader::request(RootedFunction callback) {
  UrlResults copy = *url_results_->lock();
  return relay_requests_.send(DataRequest{std::move(callback), std::move(copy)});
}

void JsWindowDataReader::set_look_up_ids(std::vector<uint32_t> ids) {
  *look_up_ids_->lock() = std::move(ids);
}

void JsWindowDataReader::stop() {
  if (relay_thread_) {
    (void)relay_requests_.send(StopReader{});
    relay_thread_->join();
    relay_thread_.reset();
  }
  if (url_thread_) {
    (void)url_requests_.send(StopReader{});
    url_thread_->join();
    url_thread_.reset();
  }
}

Napi::Value start(CallContext& cx, std::chrono::milliseconds url_interval) {
  select_platform();  // the URL thread looks addresses up through it
  auto reader = std::make_unique<JsWindowDataReader>(HostChannel::shared(cx.env()), url_interval);
  return box_object(cx.env(), std::move(reader));
}

Napi::Value js_new(CallContext& cx) {
  return start(cx, default_url_interval);
}

Napi::Value js_stop(CallContext& cx) {
  cx.this_mut<JsWindowDataReader>()->stop();
  return cx.undefined();
}

Napi::Value js_get_window_visible_data(CallContext& cx) {
  auto reader = cx.this_mut<JsWindowDataReader>();
  RootedFunction callback(cx.env(), cx.function(0));
  select_platform();  // the snapshot is built later, in a closure posted to this thread
  if (!reader->request(std::move(callback))) fail("unable to request window data");
  return cx.undefined();
}

Napi::Value js_set_window_ids_for_url_look_up(CallContext& cx) {
  auto reader = cx.this_mut<JsWindowDataReader>();
  Napi::Array array = cx.array(0);
  std::vector<uint32_t> ids;
  ids.reserve(array.Length());
  for (uint32_t i = 0; i < array.Length(); ++i) {
    Napi::Value element = array.Get(i);
    if (!element.IsNumber()) panic("Failed to cast a window ID to JsNumber");
    ids.push_back(convert::to_u32(element.As<Napi::Number>().DoubleValue()));
  }
  reader->set_look_up_ids(std::move(ids));
  return cx.undefined();
}

}  // namespace trellune_native_plugin::window_data
