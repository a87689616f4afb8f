/*
 * Flattens the collector's window map into a list and looks up the address shown in a browser
 * window. get_browser_url goes from window id to descriptor, checks the owner name, opens the
 * window through accessibility, searches it for a URL and times that search.
 */
#include "trellune-window-reader/window_list.h"

#include "trellune-shared/log.h"
#include "trellune-window-reader/ax_window.h"
#include "trellune-window-reader/collector.h"
#include "trellune-window-reader/window_descriptor.h"

namespace trellune_window_reader::window_list {

namespace {
constexpr std::string_view log_target = "trellune_window_reader::window_list";

bool is_browser_owner(const std::string& owner) {
  // A substring match, so any owner name containing Chrome or Safari counts.
  return owner.find("Chrome") != std::string::npos || owner.find("Safari") != std::string::npos;
}
}  // namespace

trellune_shared::Result<std::vector<WindowInfo>> list_app_windows() {
  auto windows = collector::window_list(false);
  if (!windows) {
    // Only a window-list failure becomes a warning and an empty list; any other collector error is
    // returned.
    if (!collector::is_window_list_failure(windows.error())) return windows.error();
    TLOG_WARN("Failed to get window list: {}", windows.error_message());
    return std::vector<WindowInfo>{};
  }
  std::vector<WindowInfo> out;
  out.reserve(windows->size());
  for (auto& [id, window] : *windows)
    out.push_back(std::move(window));
  return out;
}

BrowserUrlResult browser_url_result(uint32_t window_id, const std::optional<std::string>& url) {
  BrowserUrlResult result;
  result.wid = window_id;
  // No address found gives only the window id: url empty and blocked false.
  if (!url) return result;
  if (url->starts_with("http://") || url->starts_with("https://")) {
    result.url = *url;
  } else {
    result.blocked = true;
  }
  return result;
}

trellune_shared::Result<std::optional<BrowserUrlResult>> get_browser_url(uint32_t window_id) {
  using None = std::optional<BrowserUrlResult>;
  auto window = WindowDescriptor::for_window_id(window_id);
  if (!window) return None();
  if (!is_browser_owner(window->owner())) return None();
  // Timing starts after the descriptor and owner checks, so look_up_time covers only the handle
  // and the search.
  const auto start = std::chrono::system_clock::now();
  auto handle = AXWindowHandle::for_window_info(*window);
  if (!handle) return None();
  auto url = handle->find_browser_url();
  BrowserUrlResult result = browser_url_result(
      window_id, url ? std::optional<std::string>(url->absolute_string) : std::nullopt);
  const auto elapsed = std::chrono::system_clock::now() - start;
  // system_clock can be set back during the look-up; a negative elapsed time becomes an error
  // rather than a negative look_up_time.
  if (elapsed.count() < 0) {
    return trellune_shared::make_error("overflow when subtracting durations");
  }
  result.look_up_time = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
  return None(std::move(result));
}

}  // namespace trellune_window_reader::window_list
