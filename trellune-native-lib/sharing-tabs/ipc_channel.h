// Channels between processes over Unix-domain SEQPACKET sockets.
//
// - ipc_channel<T>() makes an anonymous pair. The sender end can itself travel inside a message
//   to another process (its socket goes along as SCM_RIGHTS ancillary data).
// - IpcOneShotServer<T> is a rendezvous point named by an unguessable socket path inside a fresh
//   directory that only this user can enter. One client connects and sends a first message;
//   accept() returns it with a receiver for the client's further messages. The server takes one
//   connection only: once it has accepted, its name is gone.
// - recv() blocks for one whole message and fails once every sender of the peer is gone.
//
// Messages keep their boundaries. A message larger than one packet travels as several packets,
// each starting with a byte that says whether more follow.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sharing-tabs/unique_fd.h"
#include "sharing-tabs/wire.h"
#include "trellune-shared/result.h"

namespace sharing_tabs {

using trellune_shared::Result;

struct IpcMessage {
  Bytes bytes;
  std::vector<UniqueFd> fds;
};

// Largest message a receiver accepts; more is an error that breaks the channel.
inline constexpr size_t max_ipc_message_size = 64u << 20;

class RawIpcSender {
 public:
  RawIpcSender() = default;
  explicit RawIpcSender(UniqueFd fd);

  // Connects to the one-shot server called `name`.
  static Result<RawIpcSender> connect(const std::string& name);

  // Sends one message; its descriptors go with its first packet. Safe to call from several
  // threads on clones of one sender: messages never interleave.
  Result<void> send(const IpcMessage& message) const;
  // Another handle on the same channel; the channel closes when the last handle goes.
  RawIpcSender clone() const { return RawIpcSender(*this); }
  // A new descriptor for the same socket, for sending this end to another process.
  Result<UniqueFd> duplicate_fd() const;
  explicit operator bool() const { return state_ != nullptr; }

 private:
  struct State {
    UniqueFd fd;
    std::mutex send_mutex;
  };
  std::shared_ptr<State> state_;
};

struct RecvOptions {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // When this descriptor becomes readable (for example a process descriptor of a child that
  // exited) the wait ends with an error.
  int cancel_fd = -1;
};

class RawIpcReceiver {
 public:
  RawIpcReceiver() = default;
  explicit RawIpcReceiver(UniqueFd fd) : fd_(std::move(fd)) {}

  // Blocks until one whole message arrives. Fails with "channel closed" once every sender is
  // gone; a malformed packet breaks the channel and every later call fails with its error.
  Result<IpcMessage> recv(const RecvOptions& options = {});
  explicit operator bool() const { return static_cast<bool>(fd_); }

 private:
  Result<void> wait_readable(const RecvOptions& options);
  Result<IpcMessage> fail(std::string message);

  UniqueFd fd_;
  std::optional<std::string> broken_;
  std::vector<uint8_t> packet_buffer_;
};

Result<std::pair<RawIpcSender, RawIpcReceiver>> raw_ipc_channel();

struct AcceptOptions {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  int cancel_fd = -1;  // as in RecvOptions
  // Connections from any other process are closed and the server keeps waiting.
  std::optional<pid_t> expected_peer_pid;
};

class RawOneShotServer {
 public:
  static Result<RawOneShotServer> create();
  RawOneShotServer(RawOneShotServer&& other) noexcept;
  RawOneShotServer& operator=(RawOneShotServer&& other) noexcept;
  ~RawOneShotServer();

  const std::string& name() const { return name_; }
  // Waits for the one client and its first message.
  Result<std::pair<IpcMessage, RawIpcReceiver>> accept(const AcceptOptions& options = {});

 private:
  RawOneShotServer() = default;
  void close_listener();

  UniqueFd listener_;
  std::string directory_;
  std::string name_;
};

// How a typed message becomes an IpcMessage and back. Specialised per message type.
template <class T>
struct IpcCodec;

template <class T>
class IpcSender {
 public:
  IpcSender() = default;
  explicit IpcSender(RawIpcSender raw) : raw_(std::move(raw)) {}

  static Result<IpcSender> connect(const std::string& name) {
    auto raw = RawIpcSender::connect(name);
    if (!raw) return raw.error();
    return IpcSender(std::move(*raw));
  }

  Result<void> send(T value) const {
    auto message = IpcCodec<T>::encode(std::move(value));
    if (!message) return message.error();
    return raw_.send(*message);
  }
  IpcSender clone() const { return IpcSender(raw_.clone()); }
  const RawIpcSender& raw() const { return raw_; }
  explicit operator bool() const { return static_cast<bool>(raw_); }

 private:
  RawIpcSender raw_;
};

template <class T>
class IpcReceiver {
 public:
  IpcReceiver() = default;
  explicit IpcReceiver(RawIpcReceiver raw) : raw_(std::move(raw)) {}

  Result<T> recv(const RecvOptions& options = {}) {
    auto message = raw_.recv(options);
    if (!message) return message.error();
    return IpcCodec<T>::decode(std::move(*message));
  }
  explicit operator bool() const { return static_cast<bool>(raw_); }

 private:
  RawIpcReceiver raw_;
};

template <class T>
Result<std::pair<IpcSender<T>, IpcReceiver<T>>> ipc_channel() {
  auto raw = raw_ipc_channel();
  if (!raw) return raw.error();
  return std::pair{IpcSender<T>(std::move(raw->first)), IpcReceiver<T>(std::move(raw->second))};
}

template <class T>
class IpcOneShotServer {
 public:
  static Result<IpcOneShotServer> create() {
    auto raw = RawOneShotServer::create();
    if (!raw) return raw.error();
    return IpcOneShotServer(std::move(*raw));
  }

  const std::string& name() const { return raw_.name(); }

  Result<std::pair<T, IpcReceiver<T>>> accept(const AcceptOptions& options = {}) {
    auto accepted = raw_.accept(options);
    if (!accepted) return accepted.error();
    auto first = IpcCodec<T>::decode(std::move(accepted->first));
    if (!first) return first.error();
    return std::pair{std::move(*first), IpcReceiver<T>(std::move(accepted->second))};
  }

 private:
  explicit IpcOneShotServer(RawOneShotServer raw) : raw_(std::move(raw)) {}
  RawOneShotServer raw_;
};

// Checks that a data message carries no descriptors (any that came along are closed).
Result<void> expect_no_fds(const IpcMessage& message);
// Takes the one sender descriptor out of a message that carries a channel end.
Result<RawIpcSender> sender_from_message(IpcMessage message);

// Plain bytes, for tests and measurements.
template <>
struct IpcCodec<Bytes> {
  static Result<IpcMessage> encode(Bytes value) { return IpcMessage{std::move(value), {}}; }
  static Result<Bytes> decode(IpcMessage message) {
    if (auto ok = expect_no_fds(message); !ok) return ok.error();
    return std::move(message.bytes);
  }
};

// A sender end travelling to another process.
template <class U>
struct IpcCodec<IpcSender<U>> {
  static Result<IpcMessage> encode(IpcSender<U> sender) {
    auto fd = sender.raw().duplicate_fd();
    if (!fd) return fd.error();
    IpcMessage message;
    message.fds.push_back(std::move(*fd));
    return message;
  }
  static Result<IpcSender<U>> decode(IpcMessage message) {
    auto raw = sender_from_message(std::move(message));
    if (!raw) return raw.error();
    return IpcSender<U>(std::move(*raw));
  }
};

}  // namespace sharing_tabs
