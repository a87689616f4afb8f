/*
 * Creates a borderless 155 by 40 window with the tab title and builds the sharing-tab params from
 * the options. It starts the controller threads with a finder that polls for that window. It then
 * serves the main run loop in 10 ms slices until the controller's exit queue yields a value or
 * closes, and finally closes the window.
 */
#include "bin/tab_side.h"

#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "sharing-tabs/controller.h"
#include "sharing-tabs/params.h"
#include "sharing-tabs/tab_window/view_update.h"
#include "sharing-tabs/window_filter.h"
#include "trellune-shared/log.h"

namespace trellune_sharing_tab {
namespace {

constexpr std::string_view log_target = "trellune_sharing_tab::tab_side";
constexpr double tab_width = 155;
constexpr double tab_height = 40;
// Each run-loop slice is limited to 0.01 s, so the view and exit queues are checked at least that
// often.
constexpr double main_loop_slice_seconds = 0.01;

trellune_shared::Result<platform::WindowId> open_tab_window() {
  auto& appkit = platform::appkit();
  auto window = appkit.ns_window_create(platform::Rect::make(0, 0, tab_width, tab_height),
                                        platform::window_style::kBorderless, 2, false);
  if (!window) return trellune_shared::make_error("the tab window could not be created");
  // Not ordered in: nothing draws it yet, and the window server lists it all the same.
  appkit.ns_window_set_title(*window, std::string(sharing_tabs::tab_window_title));
  return *window;
}

// Waits until the window server lists the window.
sharing_tabs::TabWindowFound find_window(platform::WindowId wid) {
  // Polls every 10 ms with no limit, so it returns only once the window server lists the window.
  for (;;) {
    if (auto descriptor = trellune_window_reader::WindowDescriptor::for_window_id(wid)) {
      return {std::move(*descriptor), wid};
    }
    TLOG_INFO("waiting for tab window");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

trellune_shared::Result<void> run_tab_side(TabSideOptions options) {
  auto wid = open_tab_window();
  // An error returns before any params or threads exist.
  if (!wid) return wid.error();
  auto params = sharing_tabs::SharingTabParams::create({std::move(options.commands),
                                                        std::move(options.tab_view),
                                                        options.restrict_to_shareable_windows});
  sharing_tabs::TabController::start_threads(std::move(params.controller),
                                             std::move(params.event_tap),
                                             [wid = *wid] { return find_window(wid); });

  auto& loops = platform::run_loops();
  for (;;) {
    loops.cf_run_loop_run_in_mode(platform::kCFRunLoopDefaultMode, main_loop_slice_seconds, false);
    // A zero time-out makes this a poll; the update is only traced.
    if (params.window.view.changed_timeout(std::chrono::seconds(0)) ==
        trellune_shared::WatchStatus::Changed) {
      TLOG_TRACE("update: {}", sharing_tabs::debug_string(params.window.view.borrow_and_update()));
    }
    auto exit = params.window.exit.try_recv();
    // Both a value and a closed queue end the loop; only an empty queue continues it.
    if (exit.status != trellune_shared::RecvStatus::Empty) break;
  }
  TLOG_DEBUG("tab side stopping");
  platform::appkit().ns_window_close(*wid);
  return trellune_shared::ok();
}

}  // namespace trellune_sharing_tab
