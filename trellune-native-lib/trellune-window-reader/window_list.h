// The window reader's entry points for the host-facing modules.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "trellune-shared/result.h"
#include "trellune-window-reader/window_info.h"

namespace trellune_window_reader::window_list {

// Every shareable window in ascending id order. A failing window-server list is logged and
// gives no windows; only a fault that ends the collection is an error.
trellune_shared::Result<std::vector<WindowInfo>> list_app_windows();

struct BrowserUrlResult {
  std::optional<std::string> url;  // only an http:// or https:// address
  std::chrono::nanoseconds look_up_time{0};
  uint32_t wid = 0;
  bool blocked = false;  // an address was found but it is not http or https
};

// The address shown by a Chrome or Safari window; nothing for other owners, for windows that
// are gone and for windows accessibility does not reach. An error only if the wall clock went
// backwards during the look-up.
trellune_shared::Result<std::optional<BrowserUrlResult>> get_browser_url(uint32_t window_id);

// The result for an address found (or not) in a web area; `blocked` for any other scheme.
BrowserUrlResult browser_url_result(uint32_t window_id, const std::optional<std::string>& url);

}  // namespace trellune_window_reader::window_list
