#include "bin/tab_side.h"

#include "trellune-shared/log.h"

namespace trellune_sharing_tab {
namespace {
constexpr std::string_view log_target = "trellune_sharing_tab::tab_side";
}

trellune_shared::Result<void> run_tab_side(TabSideOptions options) {
  while (auto command = options.commands.recv()) {
    TLOG_DEBUG("command: {}", sharing_tabs::debug_string(*command));
    if (std::holds_alternative<sharing_tabs::TabCommand::Close>(command->value)) break;
  }
  return trellune_shared::ok();
}

}  // namespace trellune_sharing_tab
