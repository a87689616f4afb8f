// Pasteboard data providers that live in a connected process: the desktop asks them through a
// pushed request that only the owning connection may answer, and waits a bounded time, so that a
// process that never pumps its main run loop or has gone cannot hold a reader.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/pasteboard.h"
#include "server.h"

namespace desktop_sim {

// The provider requests pushed to one connection and not answered yet.
class ProviderRequests {
 public:
  // A new request id; 0 once the connection has closed.
  uint64_t open();
  // The data answered for `request`; nothing when the answer carried none, did not come within
  // `timeout`, or the connection closed.
  std::optional<platform::Bytes> await(uint64_t request, std::chrono::milliseconds timeout);
  // Settles an open request of this connection; false for any other id.
  bool answer(uint64_t request, std::optional<platform::Bytes> data);
  // Wakes every waiter without data; later requests fail at once.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable answered_;
  bool closed_ = false;
  uint64_t next_ = 0;
  // request id -> the answer once it came (itself optional: an answer without data)
  std::map<uint64_t, std::optional<std::optional<platform::Bytes>>> pending_;
};

// Stands in the desktop for a provider of a connected process, known there by `id`.
class RemoteProvider final : public platform::PasteboardDataProvider {
 public:
  RemoteProvider(std::weak_ptr<Server::Connection> owner, uint64_t id,
                 std::chrono::milliseconds timeout)
      : owner_(std::move(owner)), id_(id), timeout_(timeout) {}
  // Tells the process that the desktop no longer holds its provider.
  ~RemoteProvider() override;

  std::optional<platform::Bytes> provide_data(const std::string& type) override;
  void finished() override;

 private:
  std::weak_ptr<Server::Connection> owner_;
  uint64_t id_;
  std::chrono::milliseconds timeout_;
};

}  // namespace desktop_sim
