/*
 * Formats a ViewMode for logs in a debug form, choosing one branch per variant at compile time.
 * The final else covers RemoteWindow, the last alternative. user_name and a present browser_url
 * are written quoted and escaped through fmt's {:?}; an absent URL prints None.
 */
#include "sharing-tabs/tab_window/view_mode.h"

#include <fmt/format.h>

#include <type_traits>

namespace sharing_tabs {

std::string debug_string(const ViewMode& mode) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, ViewMode::Initial>) {
          return "Initial";
        } else if constexpr (std::is_same_v<V, ViewMode::Hidden>) {
          return "Hidden";
        } else if constexpr (std::is_same_v<V, ViewMode::LocalWindow>) {
          return fmt::format(
              "LocalWindow(LocalWindowTab {{ sharing: {}, enable_follow_mode: {} }})",
              v.tab.sharing, v.tab.enable_follow_mode);
        } else {
          std::string url =
              v.tab.browser_url ? fmt::format("Some({:?})", *v.tab.browser_url) : "None";
          return fmt::format(
              "RemoteWindow(RemoteWindowTab {{ drawing: {}, remote_control_allowed: {}, "
              "user_name: {:?}, browser_url: {} }})",
              v.tab.drawing, v.tab.remote_control_allowed, v.tab.user_name, url);
        }
      },
      mode.value);
}

}  // namespace sharing_tabs
