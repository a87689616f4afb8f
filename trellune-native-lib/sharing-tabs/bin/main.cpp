// trellune-sharing-tab: the sharing-tab overlay, started by the host plugin in subprocess mode
// or by hand in standalone mode.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "bin/args.h"
#include "bin/logging.h"
#include "bin/standalone.h"
#include "bin/subprocess.h"
#include "platform/platform.h"
#include "platform/selection_error.h"
#include "sharing-tabs/tab_window/view.h"
#include "trellune-shared/fatal.h"
#include "trellune-shared/log.h"

namespace trellune_sharing_tab {
namespace {

constexpr std::string_view log_target = "trellune_sharing_tab";

// How long main waits for the message thread to finish its shutdown (Disconnected to the
// parent) once the tab side has ended.
constexpr std::chrono::seconds message_thread_grace{1};

int run_subprocess(const SubprocessArgs& args) {
  TLOG_INFO("Starting subprocess mode");
  // Chosen before any thread uses it, so that a platform that cannot be selected ends the
  // overlay here with the cause, before it connects to its parent.
  try {
    (void)platform::current();
  } catch (const platform::SelectionError& error) {
    trellune_shared::fatal(error.what());
  }
  auto [commands_tx, commands_rx] =
      trellune_shared::bounded<sharing_tabs::TabCommand>(subprocess::queue_capacity);
  auto [tab_view_tx, tab_view_rx] =
      trellune_shared::bounded<sharing_tabs::MessageFromTabView>(subprocess::queue_capacity);
  // Closed when the message thread ends.
  auto [finished_tx, finished_rx] = trellune_shared::bounded<int>(1);
  try {
    std::thread([args, commands = std::move(commands_tx), tab_view = std::move(tab_view_rx),
                 finished = std::move(finished_tx)]() mutable {
      subprocess::run(args.init_ipc_parent, args.ipc_parent, std::move(commands),
                      std::move(tab_view));
      finished.reset();
    }).detach();
  } catch (const std::system_error&) {
    trellune_shared::fatal("failed to spawn thread");
  }

  auto ended = sharing_tabs::tab_window::TabWindow::run(
      {std::move(commands_rx), std::move(tab_view_tx), args.restrict_to_shareable_windows});
  if (!ended) trellune_shared::fatal("running sharing tab window: " + ended.error_message());
  (void)finished_rx.recv_timeout(message_thread_grace);
  return 0;
}

int main_with(const std::vector<std::string>& argv) {
  auto parsed = parse_args(argv);
  if (auto* exit = std::get_if<ParseExit>(&parsed)) {
    std::cout << exit->out << std::flush;
    std::cerr << exit->err << std::flush;
    return exit->status;
  }
  const Args& args = std::get<Args>(parsed);
  install_logging(args.verbose);
  if (const auto* standalone_args = std::get_if<StandaloneArgs>(&args.mode)) {
    TLOG_INFO("Starting standalone mode");
    return standalone::run(*standalone_args, args.verbose);
  }
  return run_subprocess(std::get<SubprocessArgs>(args.mode));
}

}  // namespace
}  // namespace trellune_sharing_tab

int main(int argc, char** argv) {
  // Log lines go to a pipe read by the parent. If the parent is gone, writing them must fail
  // quietly rather than kill the process before it has shut down in order.
  std::signal(SIGPIPE, SIG_IGN);
  return trellune_sharing_tab::main_with(std::vector<std::string>(argv, argv + argc));
}
