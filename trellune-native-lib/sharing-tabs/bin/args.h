// The command line of trellune-sharing-tab.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace trellune_sharing_tab {

struct StandaloneArgs {
  std::vector<uint32_t> displays;
  std::optional<uint64_t> exit_after;  // seconds
  // Present when --remote-window-mode was given; the option alone is one empty string.
  std::optional<std::vector<std::string>> remote_window_mode;
  bool hide_local_tabs = false;
  bool hide_remote_tabs = false;
  bool enable_follow_mode = false;
};

struct SubprocessArgs {
  std::string ipc_parent;       // the parent's response rendezvous name
  std::string init_ipc_parent;  // the parent's init rendezvous name
  bool restrict_to_shareable_windows = false;
};

struct Args {
  bool verbose = false;
  std::variant<StandaloneArgs, SubprocessArgs> mode;
};

// The process ends here instead: help was asked for or the command line is wrong.
struct ParseExit {
  int status = 0;
  std::string out;  // for standard output (help)
  std::string err;  // for standard error (errors)
};

std::variant<Args, ParseExit> parse_args(const std::vector<std::string>& argv);

}  // namespace trellune_sharing_tab
