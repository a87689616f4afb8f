/*
 * Runs the overlay's message thread in subprocess mode. init_process_ipc bootstraps with the
 * parent: it hands over a request sender on the init channel, requires Init as the first request,
 * then connects the response channel and reports Connected. start_message_tx_rx_thread has a
 * translator thread copy parent requests into an in-process queue, so that one select can wait on
 * them and on tab-view messages. Commands go to the tab side and tab-view messages go to the
 * parent until Exit arrives or a queue closes; then Close and Disconnected are sent.
 */
#include "bin/subprocess.h"

#include <unistd.h>

#include "trellune-shared/fatal.h"
#include "trellune-shared/log.h"
#include "trellune-shared/thread.h"

namespace trellune_sharing_tab::subprocess {
namespace {

constexpr std::string_view log_target = "trellune_sharing_tab::subprocess";

using sharing_tabs::TabCommand;
using sharing_tabs::TabProcessRequest;
using sharing_tabs::TabProcessResponse;
using trellune_shared::fatal;

// Forwards every request from the parent into the message loop's queue until the channel fails
// (parent gone, channel broken, a request that does not decode) or the loop has ended.
void translate_requests(sharing_tabs::RequestReceiver requests,
                        trellune_shared::Sender<TabProcessRequest> forward) {
  // Owns both channel ends. A failed forward send is how this thread learns that the loop has
  // ended, but it only finds out on the next request from the parent.
  for (;;) {
    auto request = requests.recv();
    if (!request) {
      TLOG_DEBUG("process request channel: {}", request.error_message());
      break;
    }
    if (!forward.send(std::move(*request))) {
      TLOG_WARN("[pid={} ]tab process exited, stop receiving process requests", ::getpid());
      break;
    }
  }
  TLOG_INFO("inner_request_rx thread exiting").field("pid", ::getpid());
}

enum class Step { Continue, Leave };

// Commands go to the tab side and Exit ends the loop. Anything else, such as a second Init, is
// logged and skipped. A failed command send means the tab side has dropped its queue.
Step handle_request(TabProcessRequest request,
                    const trellune_shared::Sender<TabCommand>& commands) {
  if (auto* command = std::get_if<TabCommand>(&request.value)) {
    // What the parent sent, as it arrived; lets a parent's tests see it in the relayed output.
    TLOG_DEBUG("command from parent: {}", sharing_tabs::debug_string(*command));
    if (!commands.send(std::move(*command))) {
      TLOG_WARN("command channel closed");
      return Step::Leave;
    }
    return Step::Continue;
  }
  if (std::holds_alternative<TabProcessRequest::Exit>(request.value)) {
    TLOG_INFO("tab process received exit request");
    return Step::Leave;
  }
  TLOG_ERROR("Unexpected process request: {}, ignoring", sharing_tabs::debug_string(request));
  return Step::Continue;
}

// Each tab-view message becomes one response to the parent; a failed send ends the loop.
Step handle_tab_view(sharing_tabs::MessageFromTabView message,
                     const sharing_tabs::ResponseSender& responses) {
  if (!responses.send({message})) {
    TLOG_WARN("outgoing process channel closed");
    return Step::Leave;
  }
  return Step::Continue;
}

}  // namespace

// The order is fixed. The parent can send requests only after it holds the sender, and the
// response channel is connected only after Init, so any other first request ends the process.
ParentChannels init_process_ipc(const std::string& init_ipc_parent, const std::string& ipc_parent) {
  TLOG_INFO("sharing tab subprocess starting").field("pid", ::getpid());
  auto init = sharing_tabs::IpcSender<sharing_tabs::RequestSender>::connect(init_ipc_parent);
  if (!init) fatal("[ipc] cannot connect to init channel of parent");
  auto channel = sharing_tabs::ipc_channel<TabProcessRequest>();
  if (!channel) fatal("[ipc] cannot connect to command channel");
  auto [request_sender, request_receiver] = std::move(*channel);
  if (!init->send(std::move(request_sender))) fatal("[ipc] cannot send command handle");

  auto first = request_receiver.recv();
  if (!first) fatal("Failure to receive init command");
  if (!std::holds_alternative<TabProcessRequest::Init>(first->value)) {
    fatal("Instead of init command received: " + sharing_tabs::debug_string(*first));
  }
  TLOG_DEBUG("init received, connecting...");
  auto responses = sharing_tabs::ResponseSender::connect(ipc_parent);
  if (!responses) fatal("[ipc] could not connect to event channel of parent");
  (void)responses->send({TabProcessResponse::Connected{}});
  TLOG_DEBUG("connected");
  return {std::move(request_receiver), std::move(*responses)};
}

void start_message_tx_rx_thread(
    ParentChannels channels, trellune_shared::Sender<TabCommand> commands,
    trellune_shared::Receiver<sharing_tabs::MessageFromTabView> tab_view) {
  // Unbounded, so the queue between the translator and the loop has no capacity limit of its own.
  auto [forward, requests] = trellune_shared::unbounded<TabProcessRequest>();
  // The thread body must be copyable; the channel ends it owns are moved in through this.
  auto ends = std::make_shared<
      std::pair<sharing_tabs::RequestReceiver, trellune_shared::Sender<TabProcessRequest>>>(
      std::move(channels.requests), std::move(forward));
  // Detached and never joined. It ends by itself when the parent's channel fails or when a forward
  // finds the loop gone.
  trellune_shared::spawn_named_thread("request-channel-translator", [ends] {
    translate_requests(std::move(ends->first), std::move(ends->second));
  }).detach();

  for (Step step = Step::Continue; step == Step::Continue;) {
    auto ready = trellune_shared::select({requests.selectable(), tab_view.selectable()});
    // Index 0 is the parent's requests and 1 is the tab view, by their position in the select
    // list. A try_recv that finds nothing leaves step unchanged, and the loop selects again.
    if (ready.index == 0) {
      if (ready.kind == trellune_shared::SelectResult::Kind::Closed) {
        TLOG_WARN("process request channel closed");
        break;
      }
      if (auto request = requests.try_recv())
        step = handle_request(std::move(*request.value), commands);
    } else {
      if (ready.kind == trellune_shared::SelectResult::Kind::Closed) {
        TLOG_WARN("tab input channel closed");
        break;
      }
      if (auto message = tab_view.try_recv())
        step = handle_tab_view(*message.value, channels.responses);
    }
  }

  // Release the tab-view queue first: a tab side blocked on a full queue then gets an error
  // instead of waiting for a loop that has ended, and goes on to take Close.
  tab_view.reset();
  (void)commands.send(TabCommand{TabCommand::Close{}});
  (void)channels.responses.send({TabProcessResponse::Disconnected{}});
  TLOG_INFO("sharing tab subprocess exiting").field("pid", ::getpid());
}

// Blocks for the whole message loop and returns only after Close and Disconnected have been sent.
void run(const std::string& init_ipc_parent, const std::string& ipc_parent,
         trellune_shared::Sender<TabCommand> commands,
         trellune_shared::Receiver<sharing_tabs::MessageFromTabView> tab_view) {
  auto channels = init_process_ipc(init_ipc_parent, ipc_parent);
  start_message_tx_rx_thread(std::move(channels), std::move(commands), std::move(tab_view));
}

}  // namespace trellune_sharing_tab::subprocess
