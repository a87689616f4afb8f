// Request handling for one connection: the platform calls made as the connection's process, and
// the desktop-control requests of the command line and the tests.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/accessibility.h"
#include "platform/events.h"
#include "platform/sim/sim_platform.h"
#include "remote_provider.h"
#include "server.h"

namespace desktop_sim {

struct Server::Connection {
  int fd = -1;
  platform::Pid pid = 0;
  std::shared_ptr<platform::sim::SimPlatform> platform;

  std::mutex write_mutex;
  std::mutex objects_mutex;
  std::map<uint64_t, platform::EventTap> taps;
  std::map<uint64_t, platform::AxObserver> observers;
  // The proxies of the pasteboard providers this process wrote, by the id it gave them; the
  // desktop's items own them. A mutex of its own: a proxy can end under the desktop's lock,
  // while the objects above end under objects_mutex and then take the desktop's.
  std::mutex providers_mutex;
  std::map<uint64_t, std::weak_ptr<RemoteProvider>> providers;
  ProviderRequests provider_requests;
  bool closed = false;  // under write_mutex: the socket may be closed and its number reused

  // Writes one JSON line; false when the peer is gone.
  bool send(const nlohmann::json& message);
  // Drops the connection's taps and observers and the pasteboard types its providers promised
  // (outside any desktop lock); nothing is sent to it any more.
  void release();
};

// Answers one request line: {"id", "result"} or {"id", "error"}; never throws.
nlohmann::json handle_line(Server& server, Server::Connection& connection, const std::string& line);

}  // namespace desktop_sim
