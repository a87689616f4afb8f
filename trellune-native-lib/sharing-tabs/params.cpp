/*
 * Creates the channels that link the controller, the tab window and the event tap, and hands each
 * end to one party. The controller gets the command, event and pointer receivers plus the view and
 * exit senders; the window gets the matching receivers; the tap gets the two senders.
 */
#include "sharing-tabs/params.h"

namespace sharing_tabs {

SharingTabParams SharingTabParams::create(TabOptions options) {
  auto [events_tx, events_rx] = trellune_shared::bounded<MonitoredEvent>(event_queue_capacity);
  auto [signals_tx, signals_rx] = trellune_shared::bounded<PointerSignal>(pointer_signal_capacity);
  auto [view_tx, view_rx] = trellune_shared::watch(WindowUpdate{});
  auto [exit_tx, exit_rx] = trellune_shared::bounded<ExitSignal>(exit_signal_capacity);
  return SharingTabParams{
      ParamsForController{std::move(options.commands), std::move(events_rx), std::move(signals_rx),
                          std::move(view_tx), std::move(exit_tx),
                          options.restrict_to_shareable_windows, options.tab_moved},
      ParamsForWindow{std::move(view_rx), std::move(exit_rx), std::move(options.tab_view)},
      ParamsForEventTap{std::move(events_tx), std::move(signals_tx)},
  };
}

}  // namespace sharing_tabs
