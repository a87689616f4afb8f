#include "osx-ffi/window_utilities.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/platform.h"
#include "trellune-shared/log.h"

namespace osx_ffi::window_utilities {

namespace {

constexpr std::string_view log_target = "osx_ffi::window_utilities";

constexpr uint64_t kContainerStyleMask = platform::window_style::kNonactivatingPanel;  // 128
constexpr int32_t kBackingStoreBuffered = 2;

// AppKit keeps a window's delegate with the window; the platform interface has no delegate
// slot, so the delegates of our container windows live here until their window closes.
struct Delegates {
  std::mutex mutex;
  std::map<platform::WindowId, std::unique_ptr<FullscreenGroupContainerWindowDelegate>> by_window;
};

// Never destroyed: collections on other threads may close container windows during exit.
Delegates& delegates() {
  static auto* instance = new Delegates();
  return *instance;
}

std::unique_ptr<FullscreenGroupContainerWindowDelegate> take_delegate(platform::WindowId window) {
  auto& d = delegates();
  std::lock_guard lock(d.mutex);
  auto it = d.by_window.find(window);
  if (it == d.by_window.end()) return nullptr;
  auto delegate = std::move(it->second);
  d.by_window.erase(it);
  return delegate;
}

}  // namespace

void FullscreenGroupContainerWindowDelegate::window_will_close() const {
  TLOG_INFO("parent container -- windowWillClose called");
}

int32_t space_id_for_window_id(int32_t window_id) {
  auto& ws = platform::window_server();
  auto spaces =
      ws.cgs_copy_spaces_for_windows(ws.cgs_main_connection_id(), platform::space_mask::kAllSpaces,
                                     {static_cast<platform::WindowId>(window_id)});
  if (!spaces || spaces->size() != 1) return -1;
  return static_cast<int32_t>(spaces->front());
}

void get_docked_applications(std::vector<int64_t>& out) {
  for (const auto& app : platform::workspace().ns_workspace_running_applications()) {
    if (app.activation_policy == platform::activation_policy::kRegular) out.push_back(app.pid);
  }
}

int64_t create_fullscreen_parent_container_window(double x, double y, double width, double height,
                                                  const std::string& title) {
  auto& appkit = platform::appkit();
  auto window = appkit.ns_window_create(platform::Rect::make(x, y, width, height),
                                        kContainerStyleMask, kBackingStoreBuffered, false);
  if (!window) return 0;
  appkit.ns_window_set_opaque(*window, false);
  appkit.ns_window_set_background_color(*window, platform::Color{0, 0, 0, 0});
  appkit.ns_window_set_level(*window, platform::window_level::kNormal);
  appkit.ns_window_set_ignores_mouse_events(*window, true);
  {
    auto& d = delegates();
    std::lock_guard lock(d.mutex);
    d.by_window[*window] = std::make_unique<FullscreenGroupContainerWindowDelegate>();
  }
  appkit.ns_window_make_key_and_order_front(*window);
  appkit.ns_window_set_title(*window, title);
  return *window;
}

int32_t destroy_window(int64_t window_number) {
  if (window_number < 0 || window_number > UINT32_MAX) return -1;
  const auto window = static_cast<platform::WindowId>(window_number);
  auto& appkit = platform::appkit();
  if (!appkit.ns_application_window_with_window_number(window)) return -1;
  auto delegate = take_delegate(window);
  if (delegate && !delegate->window_should_close()) return -1;
  if (delegate) delegate->window_will_close();
  appkit.ns_window_close(window);
  return appkit.ns_application_window_with_window_number(window) ? -1 : 0;
}

}  // namespace osx_ffi::window_utilities
