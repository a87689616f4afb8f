// The desktop-sim server: one simulated desktop shared by every process that connects over a
// Unix socket (JSON lines; README.md documents the protocol). Each connection talks to the
// desktop as its own process (the peer's pid from the socket); when it disconnects, its windows,
// taps and observers go.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/desktop.h"
#include "trellune-shared/result.h"

namespace desktop_sim {

class Server {
 public:
  // Listens on `socket_path` (replacing a stale socket file). Requests are served on a thread
  // per connection; tap and observer callbacks run on the calling thread's run loop via run().
  static trellune_shared::Result<std::unique_ptr<Server>> start(
      std::shared_ptr<platform::sim::Desktop> desktop, const std::string& socket_path);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Runs the main run loop (where taps and observers are delivered) until stop().
  void run();
  // Stops run() and closes every connection; safe from any thread.
  void stop();

  const std::shared_ptr<platform::sim::Desktop>& desktop() const { return desktop_; }
  // How long a read waits for a pasteboard provider of another process before it gets no data.
  void set_provider_timeout(std::chrono::milliseconds timeout) { provider_timeout_ = timeout; }
  std::chrono::milliseconds provider_timeout() const { return provider_timeout_.load(); }
  size_t connections() const;

  struct Connection;
  std::vector<std::shared_ptr<Connection>> connection_list() const;

 private:
  Server(std::shared_ptr<platform::sim::Desktop> desktop, int listen_fd, std::string path);
  void accept_loop();
  void serve(std::shared_ptr<Connection> connection);

  std::shared_ptr<platform::sim::Desktop> desktop_;
  int listen_fd_;
  std::string path_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::chrono::milliseconds> provider_timeout_{std::chrono::seconds(2)};
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Connection>> connections_;
  // Each connection's thread with a flag it sets when done; finished ones are joined as new
  // connections arrive, so a long-lived server keeps no dead threads.
  std::vector<std::pair<std::shared_ptr<std::atomic<bool>>, std::thread>> threads_;
  std::thread acceptor_;
};

// Renders the whole desktop (displays side by side as laid out, wallpaper, windows back to
// front, the pointer) to PNG bytes.
trellune_shared::Result<std::vector<uint8_t>> render_png(const platform::sim::Desktop& desktop);
// Frees the font and surface caches that drawing keeps for the life of the process; call once
// nothing draws any more (the server's exit).
void release_drawing_caches();

}  // namespace desktop_sim
