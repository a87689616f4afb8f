#include "bin/logging.h"

#include <cstdio>
#include <memory>

#include "trellune-shared/log_fmt.h"

namespace trellune_sharing_tab {

std::vector<std::string> log_directives(bool verbose) {
  const std::string render = gui_render_target_prefix;
  const std::string gui = gui_target_prefix;
  // There is no separate shader translator: drawing is cairo inside the GUI toolkit, so its
  // directive has no target of its own here.
  if (verbose) {
    return {"sharing_tab=trace", "trellune=trace", render + "=warn", gui + "=warn", "debug"};
  }
  return {"sharing_tab=info", "trellune=info", render + "=error", gui + "=warn", "info"};
}

void install_logging(bool verbose) {
  using namespace trellune_shared::log;
  LevelFilter filter(parse_directives(log_directives(verbose)));
  set_global_default(std::make_unique<FormattedLineWriter>(std::move(filter), stdout));
}

}  // namespace trellune_sharing_tab
