// The desktop-sim client backend: every facade answered by a desktop-sim server over its Unix
// socket, so that several processes share one simulated desktop. Callers cannot tell it from
// the in-process desktop: the same facades, the same tap and observer objects on their own run
// loops.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"
#include "trellune-shared/result.h"

namespace platform::client {

class ClientPlatform : public Platform {
 public:
  // Connects to the server at `socket_path`; the error says why it could not.
  static trellune_shared::Result<std::shared_ptr<ClientPlatform>> connect(
      const std::string& socket_path);
  ~ClientPlatform() override;

  WindowServer& window_server() override;
  Accessibility& accessibility() override;
  Events& events() override;
  AppKit& appkit() override;
  Workspace& workspace() override;
  Pasteboard& pasteboard() override;
  System& system() override;
  std::string_view backend_name() const override { return "client"; }

  struct Connection;

 private:
  struct Facades;
  explicit ClientPlatform(std::shared_ptr<Connection> connection);
  std::shared_ptr<Connection> connection_;
  std::unique_ptr<Facades> facades_;
};

}  // namespace platform::client
