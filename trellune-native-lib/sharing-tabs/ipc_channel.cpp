/*
 * Implements message channels over Unix-domain SEQPACKET sockets. Each message goes out as one or
 * more packets of a one-byte flag plus up to 32 KiB of payload, with its descriptors riding on the
 * first packet; RawIpcReceiver::recv joins packets until a last-fragment flag and marks itself
 * broken on any malformed packet. Clones of a RawIpcSender share one socket and a send mutex, so
 * two messages never interleave. RawOneShotServer binds a random name inside a private temporary
 * directory, accepts one connection from the same user (and optionally a given pid), removes the
 * name and reads the client's first message.
 */
#include "sharing-tabs/ipc_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sharing_tabs {
namespace {

using trellune_shared::make_error;

// Payload bytes per packet, well under the default socket send buffer so that one packet always
// fits; larger messages are split.
constexpr size_t fragment_payload = 32 * 1024;
// The first byte of every packet; recv rejects any other value and breaks the channel.
constexpr uint8_t last_fragment = 0;
constexpr uint8_t more_fragments = 1;
// Descriptors accepted with one packet; a message never needs more than one.
constexpr size_t max_fds_per_packet = 4;

std::string os_error(std::string_view what, int error) {
  return fmt::format("{}: {}", what, std::strerror(error));
}

// Fills `bytes` bytes from getrandom, retrying short reads and EINTR, then writes two lowercase
// hex digits per byte: 16 bytes give a 32-character name.
Result<std::string> random_hex(size_t bytes) {
  std::vector<uint8_t> random(bytes);
  size_t filled = 0;
  while (filled < bytes) {
    ssize_t n = getrandom(random.data() + filled, bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error("cannot read random bytes", errno));
    }
    filled += static_cast<size_t>(n);
  }
  std::string text;
  for (uint8_t b : random)
    text += fmt::format("{:02x}", b);
  return text;
}

bool fits_socket_path(const std::string& path) {
  // Strict less-than keeps one byte of sun_path for the terminating zero, which socket_address
  // gets only from its zero-initialised address.
  return path.size() < sizeof(sockaddr_un{}.sun_path);
}

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Precondition: fits_socket_path(path), or the copy overruns sun_path.
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// Milliseconds until `deadline` for poll(): -1 without one, 0 once it has passed.
int poll_timeout(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
  if (!deadline) return -1;
  // Rounded up so poll never wakes early: a deadline 2.3 ms away gives 3. The one-hour cap keeps
  // the value inside int; wait_for polls again when the capped time runs out.
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60 * 60 * 1000));
}

enum class Wait { Ready, TimedOut, Cancelled };

// Waits until `fd` is readable, `cancel_fd` is readable or the deadline passes.
Result<Wait> wait_for(int fd, const std::optional<std::chrono::steady_clock::time_point>& deadline,
                      int cancel_fd) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {cancel_fd, POLLIN, 0}};
    // A negative cancel_fd leaves the second entry out of the poll set.
    int n = ::poll(fds, cancel_fd >= 0 ? 2 : 1, poll_timeout(deadline));
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error("poll failed", errno));
    }
    // What the peer already sent is read even when it is gone by now.
    if (fds[0].revents != 0) return Wait::Ready;
    if (cancel_fd >= 0 && fds[1].revents != 0) return Wait::Cancelled;
    // A zero result before the deadline, after a capped timeout, just loops and polls again.
    if (n == 0 && deadline && std::chrono::steady_clock::now() >= *deadline) return Wait::TimedOut;
  }
}

Result<void> send_packet(int fd, uint8_t flag, const uint8_t* data, size_t size,
                         const std::vector<UniqueFd>& fds) {
  // Two iovecs put the flag byte and the payload in one packet without copying; an empty payload
  // drops the second part, so an empty message is one flag byte.
  iovec parts[2] = {{&flag, 1}, {const_cast<uint8_t*>(data), size}};
  msghdr header{};
  header.msg_iov = parts;
  header.msg_iovlen = size > 0 ? 2 : 1;
  std::vector<char> control;
  if (!fds.empty()) {
    // CMSG_SPACE sizes the buffer with its padding, CMSG_LEN the record itself.
    control.resize(CMSG_SPACE(sizeof(int) * fds.size()));
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    cmsghdr* cmsg = CMSG_FIRSTHDR(&header);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    for (size_t i = 0; i < fds.size(); ++i) {
      int raw = fds[i].get();
      std::memcpy(CMSG_DATA(cmsg) + i * sizeof(int), &raw, sizeof(int));
    }
  }
  for (;;) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error here instead of a SIGPIPE.
    if (::sendmsg(fd, &header, MSG_NOSIGNAL) >= 0) return trellune_shared::ok();
    if (errno == EINTR) continue;
    if (errno == EPIPE || errno == ECONNRESET) return make_error("channel closed");
    return make_error(os_error("send failed", errno));
  }
}

// Moves the descriptors of SCM_RIGHTS records into `fds`.
void collect_fds(msghdr& header, std::vector<UniqueFd>& fds) {
  for (cmsghdr* cmsg = CMSG_FIRSTHDR(&header); cmsg; cmsg = CMSG_NXTHDR(&header, cmsg)) {
    if (cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS) continue;
    // The descriptor count comes from the record length minus its header: cmsg_len equal to
    // CMSG_LEN(2 * sizeof(int)) gives 2.
    size_t count = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int raw;
      std::memcpy(&raw, CMSG_DATA(cmsg) + i * sizeof(int), sizeof(int));
      // Each received descriptor is held by the message from here on, so an error return still
      // drops it with the message.
      fds.emplace_back(raw);
    }
  }
}

}  // namespace

RawIpcSender::RawIpcSender(UniqueFd fd) : state_(std::make_shared<State>()) {
  state_->fd = std::move(fd);
}

Result<RawIpcSender> RawIpcSender::connect(const std::string& name) {
  if (!fits_socket_path(name)) return make_error("invalid channel name");
  // SOCK_SEQPACKET keeps packet boundaries, which the fragment flags rely on.
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd) return make_error(os_error("cannot create socket", errno));
  sockaddr_un address = socket_address(name);
  for (;;) {
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) break;
    if (errno == EINTR) continue;
    return make_error(os_error("cannot connect to " + name, errno));
  }
  return RawIpcSender(std::move(fd));
}

Result<void> RawIpcSender::send(const IpcMessage& message) const {
  // A default-constructed sender has no state and always fails.
  if (!state_) return make_error("channel closed");
  // Held across every fragment, so clones sending from other threads cannot mix their packets into
  // this message.
  std::lock_guard lock(state_->send_mutex);
  const Bytes& bytes = message.bytes;
  size_t offset = 0;
  static const std::vector<UniqueFd> no_fds;
  // do-while so an empty message still sends one packet. A 70000-byte message goes as 32768, 32768
  // and 4464 bytes with flags more, more, last.
  do {
    size_t size = std::min(fragment_payload, bytes.size() - offset);
    bool last = offset + size == bytes.size();
    auto sent = send_packet(state_->fd.get(), last ? last_fragment : more_fragments,
                            bytes.data() + offset, size, offset == 0 ? message.fds : no_fds);
    if (!sent) return sent;
    offset += size;
  } while (offset < bytes.size());
  return trellune_shared::ok();
}

Result<UniqueFd> RawIpcSender::duplicate_fd() const {
  if (!state_) return make_error("channel closed");
  // The copy is close-on-exec and refers to the same socket, so it can be sent to another process
  // while this end stays usable.
  UniqueFd fd(::fcntl(state_->fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!fd) return make_error(os_error("cannot duplicate channel", errno));
  return fd;
}

Result<IpcMessage> RawIpcReceiver::fail(std::string message) {
  // Remembered so every later recv fails with the same text.
  broken_ = message;
  return make_error(std::move(message));
}

Result<void> RawIpcReceiver::wait_readable(const RecvOptions& options) {
  // With neither a deadline nor a cancel descriptor, recvmsg simply blocks.
  if (!options.deadline && options.cancel_fd < 0) return trellune_shared::ok();
  auto waited = wait_for(fd_.get(), options.deadline, options.cancel_fd);
  if (!waited) return waited.error();
  if (*waited == Wait::TimedOut) return make_error("timed out waiting for a message");
  if (*waited == Wait::Cancelled) return make_error("wait for a message cancelled");
  return trellune_shared::ok();
}

Result<IpcMessage> RawIpcReceiver::recv(const RecvOptions& options) {
  if (broken_) return make_error(*broken_);
  if (!fd_) return make_error("channel closed");
  IpcMessage message;
  std::vector<uint8_t>& packet = packet_buffer_;
  // Room for the flag byte plus one full fragment, so a well-formed packet never truncates; a
  // larger one sets MSG_TRUNC.
  packet.resize(1 + fragment_payload);
  // Room for max_fds_per_packet descriptors; more set MSG_CTRUNC.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * max_fds_per_packet)];
  for (;;) {
    if (auto ready = wait_readable(options); !ready) return ready.error();
    iovec part = {packet.data(), packet.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof(control);
    // MSG_CMSG_CLOEXEC makes received descriptors close-on-exec.
    ssize_t n = ::recvmsg(fd_.get(), &header, MSG_CMSG_CLOEXEC);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ECONNRESET) return fail("channel closed");
      return fail(os_error("receive failed", errno));
    }
    // Collected before any check below, so descriptors that came with a bad packet are still held
    // by the message.
    collect_fds(header, message.fds);
    // Zero bytes on SEQPACKET means the peer has closed; it counts as a clean close only between
    // messages.
    if (n == 0) {
      return fail(message.bytes.empty() && message.fds.empty() ? "channel closed"
                                                               : "channel closed inside a message");
    }
    if (header.msg_flags & MSG_CTRUNC) return fail("too many descriptors in a message");
    if (header.msg_flags & MSG_TRUNC) return fail("packet larger than a message fragment");
    uint8_t flag = packet[0];
    if (flag != last_fragment && flag != more_fragments) {
      return fail(fmt::format("invalid packet header {}", flag));
    }
    size_t payload = static_cast<size_t>(n) - 1;
    // Checked before appending, so at most 64 MiB is ever buffered.
    if (message.bytes.size() + payload > max_ipc_message_size) {
      return fail(fmt::format("message larger than {} bytes", max_ipc_message_size));
    }
    message.bytes.insert(message.bytes.end(), packet.begin() + 1, packet.begin() + n);
    // Otherwise wait for the next fragment under the same options; the deadline is absolute, so it
    // bounds the whole message.
    if (flag == last_fragment) return message;
  }
}

Result<std::pair<RawIpcSender, RawIpcReceiver>> raw_ipc_channel() {
  int fds[2];
  // Both ends are close-on-exec, so they reach another process only when sent explicitly.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
    return make_error(os_error("cannot create channel", errno));
  }
  // Each end is used in one direction only; shutting the other direction makes a stray write
  // on the receiving end fail instead of queueing data nobody reads.
  ::shutdown(fds[1], SHUT_WR);
  // fds[0] writes and fds[1] reads.
  return std::pair{RawIpcSender(UniqueFd(fds[0])), RawIpcReceiver(UniqueFd(fds[1]))};
}

Result<RawOneShotServer> RawOneShotServer::create() {
  RawOneShotServer server;
  std::string base = "/tmp";
  // Only an absolute TMPDIR is used; otherwise /tmp alone is tried.
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && tmpdir[0] == '/') base = tmpdir;
  // mkdtemp makes the directory with mode 0700: no other user can reach the socket inside.
  for (const std::string& root : {base, std::string("/tmp")}) {
    std::string pattern = root + "/trellune-ipc-XXXXXX";
    // Skips a root whose final name would not fit: directory, slash and the 32 hex characters.
    // Under /tmp that is 57 characters.
    if (!fits_socket_path(pattern + "/" + std::string(32, 'x'))) continue;
    if (::mkdtemp(pattern.data()) == nullptr) {
      // Failing under TMPDIR falls back to /tmp; only a failure under /tmp is returned.
      if (root == "/tmp") return make_error(os_error("cannot create channel directory", errno));
      continue;
    }
    server.directory_ = pattern;
    break;
  }
  // Reached when no root leaves room for the name.
  if (server.directory_.empty()) return make_error("no directory for channel names");
  auto random = random_hex(16);
  if (!random) return random.error();
  server.name_ = server.directory_ + "/" + *random;

  server.listener_.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!server.listener_) return make_error(os_error("cannot create socket", errno));
  sockaddr_un address = socket_address(server.name_);
  if (::bind(server.listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    return make_error(os_error("cannot bind channel name", errno));
  }
  // A backlog of 4 lets several connections queue, since accept may reject some before the right
  // client.
  if (::listen(server.listener_.get(), 4) != 0) {
    return make_error(os_error("cannot listen on channel name", errno));
  }
  return server;
}

RawOneShotServer::RawOneShotServer(RawOneShotServer&& other) noexcept
    : listener_(std::move(other.listener_)),
      directory_(std::exchange(other.directory_, {})),
      name_(std::exchange(other.name_, {})) {}

RawOneShotServer& RawOneShotServer::operator=(RawOneShotServer&& other) noexcept {
  if (this != &other) {
    // Any name this server still holds is removed before taking over the other's.
    close_listener();
    listener_ = std::move(other.listener_);
    directory_ = std::exchange(other.directory_, {});
    name_ = std::exchange(other.name_, {});
  }
  return *this;
}

RawOneShotServer::~RawOneShotServer() {
  close_listener();
}

void RawOneShotServer::close_listener() {
  listener_.reset();
  // The socket file goes first; rmdir only succeeds on an empty directory. Clearing both fields
  // makes a second call a no-op.
  if (!name_.empty()) ::unlink(name_.c_str());
  if (!directory_.empty()) ::rmdir(directory_.c_str());
  name_.clear();
  directory_.clear();
}

Result<std::pair<IpcMessage, RawIpcReceiver>> RawOneShotServer::accept(
    const AcceptOptions& options) {
  // A listener is gone after one accept, so a second call fails here.
  if (!listener_) return make_error("channel server has already accepted its client");
  for (;;) {
    auto waited = wait_for(listener_.get(), options.deadline, options.cancel_fd);
    if (!waited) return waited.error();
    if (*waited == Wait::TimedOut) return make_error("timed out waiting for a client to connect");
    if (*waited == Wait::Cancelled) return make_error("wait for a client cancelled");

    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) {
      // These errors concern only one pending connection, so the server keeps waiting.
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      return make_error(os_error("accept failed", errno));
    }
    ucred peer{};
    socklen_t length = sizeof(peer);
    // Connections whose credentials cannot be read, or from another user or an unexpected pid, are
    // dropped when `connection` goes out of scope and the loop waits for the next.
    if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) continue;
    if (peer.uid != ::geteuid()) continue;
    if (options.expected_peer_pid && peer.pid != *options.expected_peer_pid) continue;

    // One client only: the name disappears as soon as it has connected.
    close_listener();
    ::shutdown(connection.get(), SHUT_WR);
    // The client's first message is read with the same deadline and cancel descriptor as the wait
    // for the connection.
    RawIpcReceiver receiver(std::move(connection));
    auto first = receiver.recv({options.deadline, options.cancel_fd});
    if (!first) return first.error();
    return std::pair{std::move(*first), std::move(receiver)};
  }
}

Result<void> expect_no_fds(const IpcMessage& message) {
  // On error the caller's message still holds the descriptors.
  if (!message.fds.empty()) return make_error("unexpected descriptors in a data message");
  return trellune_shared::ok();
}

Result<RawIpcSender> sender_from_message(IpcMessage message) {
  // A channel-end message is exactly one descriptor with no bytes, as the IpcSender codec encodes
  // it.
  if (message.fds.size() != 1 || !message.bytes.empty()) {
    return make_error("message does not carry exactly one channel end");
  }
  UniqueFd fd = std::move(message.fds[0]);
  int type = 0;
  socklen_t length = sizeof(type);
  // The socket type is checked so that a descriptor that is not a SEQPACKET socket is not taken as
  // a channel end.
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) {
    return make_error("message does not carry a channel end");
  }
  return RawIpcSender(std::move(fd));
}

}  // namespace sharing_tabs
