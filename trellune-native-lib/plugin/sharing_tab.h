// The sharing-tab API: the host starts one overlay process per SharingTabPlugin, sends it the
// session state as commands and hears the user's clicks on its tabs through a callback.
#pragma once

#include <napi.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "plugin/binding.h"
#include "sharing-tabs/tab_process.h"

namespace trellune_native_plugin::sharing_tab {

// The overlay child, shared by the host's calls, the stop thread and the receive thread: the
// receive thread reaps a child whose channel has closed, so no zombie waits for a stop, and the
// host's calls then say how it ended.
struct OverlayChild {
  explicit OverlayChild(sharing_tabs::TabProcess process) : process(std::move(process)) {}
  std::mutex mutex;
  sharing_tabs::TabProcess process;
};

struct SharingTabProcessState {
  std::shared_ptr<OverlayChild> child;
  sharing_tabs::RequestSender requests;
};

class SharingTabPlugin {
 public:
  static constexpr std::string_view type_name = "SharingTabPlugin";

  // Takes the running child; `receive_thread` delivers its responses to the host.
  SharingTabPlugin(napi_env env, SharingTabProcessState state, std::thread receive_thread);
  SharingTabPlugin(const SharingTabPlugin&) = delete;
  SharingTabPlugin& operator=(const SharingTabPlugin&) = delete;
  ~SharingTabPlugin();

  // "sharing tab process not running" once stopped; "sharing tab process exited (<status>)" once
  // the child has ended; otherwise the channel's error, if any.
  trellune_shared::Result<void> send(sharing_tabs::TabProcessRequest request);
  // Hands the child to a stop thread and returns at once; a second call does nothing.
  void stop();

 private:
  static void on_host_exit(void* self);
  void stop_before_exit();

  napi_env env_;
  std::optional<SharingTabProcessState> state_;
  std::thread receive_thread_;
  std::thread stop_thread_;
};

// Starts the child as `builder` says (the program next to this module unless it names one);
// the callback is argument 0.
Napi::Value start(CallContext& cx, sharing_tabs::TabProcessBuilder builder);

Napi::Value js_new(CallContext& cx);
Napi::Value js_stop(CallContext& cx);
Napi::Value js_show(CallContext& cx);
Napi::Value js_hide(CallContext& cx);
Napi::Value js_set_color(CallContext& cx);
Napi::Value js_set_shared_wids(CallContext& cx);
Napi::Value js_set_shareable_wids(CallContext& cx);
Napi::Value js_set_shareable_windows_json(CallContext& cx);
Napi::Value js_set_remote_windows(CallContext& cx);
Napi::Value js_set_remote_windows_in_draw_mode(CallContext& cx);
Napi::Value js_set_remote_windows_in_remote_control_mode(CallContext& cx);
Napi::Value js_show_only_on_displays(CallContext& cx);
Napi::Value js_set_current_mouse_position(CallContext& cx);

}  // namespace trellune_native_plugin::sharing_tab
