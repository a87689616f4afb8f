// The capturer booster: nudges one of the host application's capturer processes by sending it
// the single frame "cap:boost" over a ZeroMQ PUSH socket at the capturer's ipc endpoint.
// Connections are cached per capturer id in one process-wide map. Failures are logged (target
// `capturer_boost`), never returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace capturer_boost {

inline constexpr std::string_view boost_message = "cap:boost";
// A boost that leaves more entries than this in the map empties it.
inline constexpr size_t win_cap_map_limit = 64;

// "$HOME/Library/Application Support/Trellune/ipc", or "/tmp/ipc" when HOME is unset or not
// valid UTF-8. Read afresh on every call.
std::string endpoint_directory();

// "ipc://<directory>/<id>.ipc".
std::string endpoint_for(std::string_view directory, int64_t id);

// Sends "cap:boost" to capturer `id`, connecting on first use. Never waits for the capturer:
// a message that cannot be queued at once counts as a failed send.
void capturer_booster(int64_t id);

// Removes the endpoint directory; drops the cached connections when `force` is set or the map
// holds more than the limit.
void cleanup_capturer_booster_map(bool force);

// The ids the map holds, ascending; for diagnostics and tests.
std::vector<int64_t> win_cap_map_ids();

// Identity of the socket cached for `id`: nullopt when there is no entry, null when the entry
// records a failed socket creation. Two boosts that reuse a socket see the same identity.
std::optional<const void*> win_cap_socket(int64_t id);

}  // namespace capturer_boost
