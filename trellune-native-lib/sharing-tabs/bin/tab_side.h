// The tab side of the overlay process: what runs on the main thread in subprocess mode.
//
// Until the tab window application takes this place it creates a bare window titled
// "Trellune Tab" (not ordered in), starts the tab controller for it and serves the main thread (the
// controller reads the display list there) until the controller asks to stop. The controller's
// updates are published but nothing draws them yet. It keeps the tab-view sender alive while it
// runs (the message loop ends when that queue closes).
#pragma once

#include "sharing-tabs/commands.h"
#include "sharing-tabs/tab_window/messages.h"
#include "trellune-shared/channel.h"
#include "trellune-shared/result.h"

namespace trellune_sharing_tab {

struct TabSideOptions {
  trellune_shared::Receiver<sharing_tabs::TabCommand> commands;
  trellune_shared::Sender<sharing_tabs::MessageFromTabView> tab_view;
  bool restrict_to_shareable_windows = false;
};

// Returns when the tab side has ended; an error means it could not run at all.
trellune_shared::Result<void> run_tab_side(TabSideOptions options);

}  // namespace trellune_sharing_tab
