// The window data reader: window snapshots for the host, with the browser addresses of the
// windows the host names looked up in the background.
#pragma once

#include <napi.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "plugin/binding.h"
#include "plugin/guarded.h"
#include "trellune-shared/channel.h"
#include "trellune-window-reader/window_list.h"

namespace trellune_native_plugin::window_data {

using BrowserUrlResult = trellune_window_reader::window_list::BrowserUrlResult;
using UrlResults = std::map<uint32_t, BrowserUrlResult>;

struct DataRequest {
  RootedFunction callback;
  UrlResults url_results;  // as they were when the host asked
};
struct StopReader {};
using JsWindowDataReaderMessage = std::variant<DataRequest, StopReader>;

class JsWindowDataReader {
 public:
  static constexpr std::string_view type_name = "JsWindowDataReader";

  // Starts the relay thread (posting requests to `host`) and the URL thread, which looks the
  // listed windows up every `url_interval`.
  JsWindowDataReader(std::shared_ptr<HostChannel> host, std::chrono::milliseconds url_interval);
  JsWindowDataReader(const JsWindowDataReader&) = delete;
  JsWindowDataReader& operator=(const JsWindowDataReader&) = delete;
  ~JsWindowDataReader();

  // False when the relay thread is gone.
  bool request(RootedFunction callback);
  void set_look_up_ids(std::vector<uint32_t> ids);
  // Ends both threads and waits for them; a second call does nothing.
  void stop();

 private:
  trellune_shared::Sender<JsWindowDataReaderMessage> relay_requests_;
  trellune_shared::Sender<JsWindowDataReaderMessage> url_requests_;
  std::optional<std::thread> relay_thread_;
  std::optional<std::thread> url_thread_;
  std::shared_ptr<Guarded<UrlResults>> url_results_;
  std::shared_ptr<Guarded<std::vector<uint32_t>>> look_up_ids_;
};

inline constexpr std::chrono::milliseconds default_url_interval{3000};

// One pass of the URL thread: looks every listed window up and keeps results only for them.
void look_up_browser_urls(Guarded<std::vector<uint32_t>>& ids, Guarded<UrlResults>& results);

// The reader with a URL interval of the caller's choosing (tests need not wait 3 seconds).
Napi::Value start(CallContext& cx, std::chrono::milliseconds url_interval);

Napi::Value js_new(CallContext& cx);
Napi::Value js_stop(CallContext& cx);
Napi::Value js_get_window_visible_data(CallContext& cx);
Napi::Value js_set_window_ids_for_url_look_up(CallContext& cx);

}  // namespace trellune_native_plugin::window_data
