// Subprocess mode: the channel bootstrap with the parent and the message loop between the
// parent's channels and the in-process queues of the tab side.
#pragma once

#include <string>
#include <utility>

#include "sharing-tabs/tab_process_channels.h"
#include "trellune-shared/channel.h"

namespace trellune_sharing_tab::subprocess {

// Capacity of the command queue and of the tab-view queue.
inline constexpr size_t queue_capacity = 8;

struct ParentChannels {
  sharing_tabs::RequestReceiver requests;
  sharing_tabs::ResponseSender responses;
};

// Connects to the parent's rendezvous servers. Every failure ends the process.
ParentChannels init_process_ipc(const std::string& init_ipc_parent, const std::string& ipc_parent);

// Starts the "request-channel-translator" thread and runs the message loop until the parent
// sends Exit, the parent goes away or the tab side ends; then puts Close on the command queue
// and sends Disconnected.
void start_message_tx_rx_thread(
    ParentChannels channels, trellune_shared::Sender<sharing_tabs::TabCommand> commands,
    trellune_shared::Receiver<sharing_tabs::MessageFromTabView> tab_view);

// The body of the message thread: both of the above.
void run(const std::string& init_ipc_parent, const std::string& ipc_parent,
         trellune_shared::Sender<sharing_tabs::TabCommand> commands,
         trellune_shared::Receiver<sharing_tabs::MessageFromTabView> tab_view);

}  // namespace trellune_sharing_tab::subprocess
