// The channels between the tab window, the controller and the event monitor.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "sharing-tabs/commands.h"
#include "sharing-tabs/event_monitor.h"
#include "sharing-tabs/tab_window/messages.h"
#include "sharing-tabs/tab_window/view_update.h"
#include "trellune-shared/channel.h"
#include "trellune-shared/watch.h"

namespace sharing_tabs {

// Pushed by the controller to make the tab window stop.
struct ExitSignal {
  bool operator==(const ExitSignal&) const = default;
};

inline constexpr size_t exit_signal_capacity = 4;

// What the tab window is started with.
struct TabOptions {
  trellune_shared::Receiver<TabCommand> commands;
  trellune_shared::Sender<MessageFromTabView> tab_view;
  bool restrict_to_shareable_windows = false;
  // Whether the user moved an inside tab to the right end: set by the tab window, read by the
  // controller, which must know where the tab stands.
  std::shared_ptr<std::atomic<bool>> tab_moved = std::make_shared<std::atomic<bool>>(false);
};

struct ParamsForController {
  trellune_shared::Receiver<TabCommand> commands;
  trellune_shared::Receiver<MonitoredEvent> events;
  trellune_shared::Receiver<PointerSignal> pointer_signals;
  trellune_shared::WatchSender<WindowUpdate> view;
  trellune_shared::Sender<ExitSignal> exit;
  bool restrict_to_shareable_windows = false;
  std::shared_ptr<const std::atomic<bool>> tab_moved = std::make_shared<std::atomic<bool>>(false);
};

// Kept by the tab window: the updates to apply, the signal to stop, and the queue for the
// user's clicks.
struct ParamsForWindow {
  trellune_shared::WatchReceiver<WindowUpdate> view;
  trellune_shared::Receiver<ExitSignal> exit;
  trellune_shared::Sender<MessageFromTabView> tab_view;
};

struct SharingTabParams {
  ParamsForController controller;
  ParamsForWindow window;
  ParamsForEventTap event_tap;

  // The view channel starts with no target, no display, Hidden and the default colours.
  static SharingTabParams create(TabOptions options);
};

}  // namespace sharing_tabs
