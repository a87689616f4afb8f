/*
 * Plays the parent's part for a child tab process built here. It sends the initial view, colour,
 * display and remote-window commands taken from the command line, and can arm a timer that later
 * asks the child to exit. It then answers the child's clicks until the child disconnects, and
 * finally waits for the child to end. The click loop keeps one ToggleSets for its whole run, so
 * each click flips one id and the whole updated set goes back to the child. Any failed send ends
 * the harness through fatal.
 */
#include "bin/standalone.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "sharing-tabs/tab_process.h"
#include "trellune-shared/fatal.h"
#include "trellune-shared/log.h"

namespace trellune_sharing_tab::standalone {
namespace {

constexpr std::string_view log_target = "trellune_sharing_tab::standalone";

using sharing_tabs::FromTabViewForTabOwner;
using sharing_tabs::RemoteWindowInfo;
using sharing_tabs::TabCommand;
using sharing_tabs::TabProcessRequest;
using sharing_tabs::TabProcessResponse;
using trellune_shared::fatal;

// Wraps the command in a request; if the send fails, the process ends with the given label
// followed by the sender's error text.
void send_or_die(const sharing_tabs::RequestSender& sender, TabCommand::Value command,
                 std::string_view failure) {
  auto sent = sender.send({TabCommand{std::move(command)}});
  if (!sent) fatal(std::string(failure) + ": " + sent.error_message());
}

// Plain substring test on owner name or title. An empty pattern matches every window, because find
// of an empty text returns 0. An empty pattern list matches none.
bool matches(const WindowRecord& window, const std::vector<std::string>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    return window.owner_name.find(pattern) != std::string::npos ||
           window.title.find(pattern) != std::string::npos;
  });
}

// The thread holds its own clone of the sender and outlives this call. The Exit send result is
// ignored because the child may already be gone. Example: the cap is the signed 64-bit maximum
// over 10^9, which is 9223372036 seconds.
void start_exit_timer(const sharing_tabs::RequestSender& sender, uint64_t seconds) {
  TLOG_INFO("Will automatically exit after {} seconds.", seconds);
  // A count beyond what the clock holds sleeps as long as it can instead of wrapping to zero.
  auto duration = std::chrono::seconds(static_cast<int64_t>(
      std::min<uint64_t>(seconds, std::numeric_limits<int64_t>::max() / 1'000'000'000)));
  try {
    std::thread([sender = sender.clone(), duration] {
      std::this_thread::sleep_for(duration);
      TLOG_INFO("EXITING NOW");
      (void)sender.send({TabProcessRequest::Exit{}});
    }).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
}

// One set per toggle kind; std::set keeps ids sorted, so every list sent back is in ascending
// order.
struct ToggleSets {
  std::set<uint32_t> shared;
  std::set<uint32_t> drawing;
  std::set<uint32_t> remote_control;
};

// Enable and disable kinds are handled alike: the set alone decides whether the window is added or
// removed. Example: ShareWindow for 5 and then UnshareWindow for 5 send [5] and then [].
void handle_user_input(const FromTabViewForTabOwner& input, ToggleSets& sets,
                       const sharing_tabs::RequestSender& sender) {
  using Kind = FromTabViewForTabOwner::Kind;
  TLOG_INFO("Got sharing tab input {}", sharing_tabs::debug_string(input));
  switch (input.kind) {
    case Kind::ShareWindow:
    case Kind::UnshareWindow:
      send_or_die(sender, TabCommand::SetSharedWindows{toggle(sets.shared, input.wid)},
                  "set shared windows");
      break;
    case Kind::EnableDrawingOnWindow:
    case Kind::DisableDrawingOnWindow:
      send_or_die(sender, TabCommand::SetRemoteWindowsInDrawMode{toggle(sets.drawing, input.wid)},
                  "set draw windows");
      break;
    case Kind::EnableRemoteControl:
    case Kind::DisableRemoteControl:
      send_or_die(
          sender,
          TabCommand::SetRemoteWindowsInRemoteControlMode{toggle(sets.remote_control, input.wid)},
          "set rc windows");
      break;
    // Follow requests are only logged; nothing is sent back.
    case Kind::RequestFollow:
      TLOG_INFO("Request to follow message received");
      break;
  }
}

}  // namespace

std::vector<RemoteWindowInfo> remote_windows_for_mode(const std::vector<WindowRecord>& windows,
                                                      const std::vector<std::string>& patterns) {
  // Only a list of exactly one empty pattern selects all windows; any other list goes through
  // matches.
  const bool every_window = patterns.size() == 1 && patterns[0].empty();
  std::vector<RemoteWindowInfo> remote;
  for (const auto& window : windows) {
    if (!every_window && !matches(window, patterns)) continue;
    // n counts the windows matched so far, so colours cycle over the eight entries while color_id
    // keeps rising. The ninth match gets n = 8, colour "#9D28B2" again and color_id 8. Local and
    // remote id are both the window id.
    const auto n = remote.size();
    remote.push_back({window.id, window.id, "jid", remote_colors[n % std::size(remote_colors)],
                      static_cast<int32_t>(n), window.owner_name, std::nullopt});
  }
  return remote;
}

std::vector<WindowRecord> on_screen_window_records() {
  // TODO(platform): cg_window_list_copy_window_info with on-screen-only and
  // exclude-desktop-elements, relative window 0; take kCGWindowOwnerName, kCGWindowName and
  // kCGWindowNumber of each description.
  return {};
}

std::vector<uint32_t> toggle(std::set<uint32_t>& set, uint32_t wid) {
  if (!set.erase(wid)) set.insert(wid);
  return {set.begin(), set.end()};
}

// Connected is logged and skipped. A response that is neither Connected nor a click ends the loop,
// and so does a failed receive.
void respond_to_child(sharing_tabs::ResponseReceiver& responses,
                      const sharing_tabs::RequestSender& sender) {
  ToggleSets sets;
  for (;;) {
    auto response = responses.recv();
    if (!response) break;
    if (std::holds_alternative<TabProcessResponse::Connected>(response->value)) {
      TLOG_WARN("unexpected connected message, ignoring");
    } else if (auto* input = std::get_if<FromTabViewForTabOwner>(&response->value)) {
      handle_user_input(*input, sets, sender);
    } else {
      TLOG_INFO("sharing tab process disconnected");
      break;
    }
  }
}

// restrict_to_shareable_windows is false, so the child considers all windows. Show goes first, and
// displays are sent only when some are given. The exit timer is armed before the remote windows
// are read.
int run(const StandaloneArgs& args, bool verbose) {
  sharing_tabs::TabProcessBuilder builder;
  builder.verbose = verbose;
  builder.restrict_to_shareable_windows = false;
  auto built = builder.build();
  if (!built) fatal("creating sharing tab process: " + built.error_message());
  sharing_tabs::TabProcess& process = *built;
  const auto& sender = process.request_sender;

  send_or_die(
      sender,
      TabCommand::Show{!args.hide_local_tabs, !args.hide_remote_tabs, args.enable_follow_mode},
      "set initial view mode");
  send_or_die(sender, TabCommand::UserColor{"#9D28B2", 0}, "set initial view mode");
  if (!args.displays.empty()) {
    send_or_die(
        sender,
        TabCommand::SetSharedDisplays{{sharing_tabs::ShowOnDisplays::DisplayIds{args.displays}}},
        "set shared displays");
  }
  if (args.exit_after) start_exit_timer(sender, *args.exit_after);
  if (args.remote_window_mode) {
    send_or_die(sender,
                TabCommand::SetRemoteWindows{
                    remote_windows_for_mode(on_screen_window_records(), *args.remote_window_mode)},
                "set remote window ids");
  }

  respond_to_child(process.response_receiver, sender);

  TLOG_DEBUG("exiting");
  // Waiting comes only after the response loop, so by then the child has disconnected or its
  // channel has failed.
  if (auto waited = process.wait(); !waited) fatal("exit process: " + waited.error_message());
  return 0;
}

}  // namespace trellune_sharing_tab::standalone
