// Stands in for trellune-sharing-tab where a test needs a child that misbehaves during the
// bootstrap. FAKE_SHARING_TAB_MODE picks how:
//   crash                 aborts before connecting
//   hang                  never connects
//   wrong-first-response  completes the bootstrap but answers Disconnected instead of Connected
//   ignore-exit           connects properly, then ignores every request until its parent goes
//   user-inputs           connects properly, sends Connected a second time, then one UserInput
//                         of each kind (for windows 300, 301, …) and Disconnected on Exit
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sharing-tabs/tab_process_channels.h"

using namespace sharing_tabs;

int main(int argc, char** argv) {
  std::string init_name, response_name;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--init-ipc-parent") init_name = argv[i + 1];
    if (std::string(argv[i]) == "--ipc-parent") response_name = argv[i + 1];
  }
  const char* mode_env = std::getenv("FAKE_SHARING_TAB_MODE");
  const std::string mode = mode_env ? mode_env : "";
  std::printf("  fake child pid=%d mode=%s \n", ::getpid(), mode.c_str());
  std::fflush(stdout);

  if (mode == "crash") std::abort();
  if (mode == "hang") {
    for (;;)
      ::pause();
  }
  if (mode == "wrong-first-response" || mode == "ignore-exit" || mode == "user-inputs") {
    auto init = IpcSender<RequestSender>::connect(init_name);
    auto channel = ipc_channel<TabProcessRequest>();
    if (!init || !channel) return 2;
    auto [tx, rx] = std::move(*channel);
    if (!init->send(std::move(tx))) return 3;
    if (!rx.recv()) return 4;
    auto responses = ResponseSender::connect(response_name);
    TabProcessResponse first{TabProcessResponse::Connected{}};
    if (mode == "wrong-first-response") first = {TabProcessResponse::Disconnected{}};
    if (!responses || !responses->send(first)) return 5;
    if (mode == "user-inputs") {
      if (!responses->send({TabProcessResponse::Connected{}})) return 6;
      for (uint32_t kind = 0; kind < FromTabViewForTabOwner::kind_count; ++kind) {
        FromTabViewForTabOwner input{static_cast<FromTabViewForTabOwner::Kind>(kind), 300 + kind};
        if (!responses->send({input})) return 7;
      }
    }
    for (auto request = rx.recv(); request.ok(); request = rx.recv()) {
      if (mode == "user-inputs" &&
          std::holds_alternative<TabProcessRequest::Exit>(request->value)) {
        (void)responses->send({TabProcessResponse::Disconnected{}});
        break;
      }
    }
    return 0;
  }
  return 1;
}
