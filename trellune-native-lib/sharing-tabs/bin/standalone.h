// Standalone mode: a test harness that starts a second copy of this program in subprocess mode
// and plays the parent's part with data from the command line and the window server.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "bin/args.h"
#include "sharing-tabs/commands.h"
#include "sharing-tabs/tab_process_channels.h"

namespace trellune_sharing_tab::standalone {

// One entry of the window server's on-screen window list.
struct WindowRecord {
  std::string owner_name;  // empty when the window server gives none
  std::string title;       // empty when the window server gives none
  uint32_t id = 0;
};

// The colour texts that remote windows cycle through.
inline constexpr const char* remote_colors[] = {"#9D28B2", "#FF960C", "#008578", "#D0144B",
                                                "#574AE2", "#CE4301", "#0D78C7", "#0A8940"};

// The windows whose owner name or title contains one of `patterns` (every window when the
// patterns are exactly one empty text), in list order, as remote windows with cycling colours.
std::vector<sharing_tabs::RemoteWindowInfo> remote_windows_for_mode(
    const std::vector<WindowRecord>& windows, const std::vector<std::string>& patterns);

// The window server's on-screen window list, without desktop elements.
std::vector<WindowRecord> on_screen_window_records();

// Inserts `wid` when absent, removes it when present; returns the set as a list.
std::vector<uint32_t> toggle(std::set<uint32_t>& set, uint32_t wid);

// Answers the child's clicks until it disconnects or its channel fails: share, draw and
// remote-control clicks toggle the window in their set and send the whole set back.
void respond_to_child(sharing_tabs::ResponseReceiver& responses,
                      const sharing_tabs::RequestSender& sender);

// Runs the harness until the child disconnects; returns the process exit status.
int run(const StandaloneArgs& args, bool verbose);

}  // namespace trellune_sharing_tab::standalone
