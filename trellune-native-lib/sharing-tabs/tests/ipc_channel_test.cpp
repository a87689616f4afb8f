/*
 * Tests for the typed IPC channel and the one-shot server that starts it, all within one process
 * or, in the last test, a forked child. Channels come in sender and receiver pairs, from
 * ipc_channel or raw_ipc_channel, and a receiver reports "channel closed" once all its senders are
 * gone. A one-shot server publishes a private name, accepts a single client, and hands back that
 * client's first message together with a receiver for the rest. The tests cover message boundaries
 * and order, closing in either direction, decode and framing errors, descriptor handling,
 * deadlines, cancellation, filtering by process id, and an end crossing a process boundary.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "sharing-tabs/ipc_channel.h"
#include "sharing-tabs/tab_process_channels.h"

namespace sharing_tabs {
namespace {

using namespace std::chrono_literals;

// Content depends on both the index and the size, so messages of different sizes differ byte for
// byte; for size 5 the bytes are 5, 12, 19, 26, 33, wrapping modulo 256 for larger sizes.
Bytes filled(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + size);
  return bytes;
}

TEST(IpcChannel, KeepsMessageBoundariesAndOrderForAnySize) {
  auto channel = ipc_channel<Bytes>();
  ASSERT_TRUE(channel.ok()) << channel.error_message();
  auto& [tx, rx] = *channel;
  // Sizes around the packet payload (32 KiB) and far beyond it; sent from another thread so
  // that a full socket buffer blocks the sender, not the test.
  const std::vector<size_t> sizes = {0, 1, 32 * 1024 - 1, 32 * 1024, 32 * 1024 + 1, 3 << 20, 5};
  // The thread sends through its own clone, so the channel's original sender stays with the test.
  std::thread sender([&, tx = tx.clone()] {
    for (size_t size : sizes)
      ASSERT_TRUE(tx.send(filled(size)).ok());
  });
  for (size_t size : sizes) {
    auto message = rx.recv();
    ASSERT_TRUE(message.ok()) << message.error_message();
    EXPECT_EQ(*message, filled(size)) << size;
  }
  sender.join();
}

TEST(IpcChannel, RecvFailsOnceEverySenderHandleIsGone) {
  auto channel = ipc_channel<TabProcessRequest>();
  ASSERT_TRUE(channel.ok());
  auto [tx, rx] = std::move(*channel);
  auto clone = tx.clone();
  ASSERT_TRUE(tx.send({TabProcessRequest::Exit{}}).ok());
  // Dropping the first handle must not close the channel while the clone still lives.
  tx = {};
  ASSERT_TRUE(clone.send({TabProcessRequest::Init{}}).ok());
  clone = {};
  // Exit, sent first, is variant index 2 and Init is index 0, so order holds across two handles,
  // and both messages remain readable after every sender is gone.
  EXPECT_EQ(rx.recv()->value.index(), 2u);
  EXPECT_EQ(rx.recv()->value.index(), 0u);
  auto closed = rx.recv();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error_message(), "channel closed");
}

TEST(IpcChannel, SendFailsOnceTheReceiverIsGone) {
  auto channel = ipc_channel<Bytes>();
  ASSERT_TRUE(channel.ok());
  auto [tx, rx] = std::move(*channel);
  rx = {};
  auto sent = tx.send(Bytes{1});
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error_message(), "channel closed");
}

TEST(IpcChannel, UndecodableMessageIsAReceiveErrorWithTheDecoderText) {
  auto raw = raw_ipc_channel();
  ASSERT_TRUE(raw.ok());
  // Its leading integer names a variant that TabProcessResponse, with three variants per the
  // expected error, does not have.
  ASSERT_TRUE(raw->first.send(IpcMessage{Bytes{9, 0, 0, 0}, {}}).ok());
  ASSERT_TRUE(
      raw->first.send(IpcMessage{encode_response({TabProcessResponse::Connected{}}), {}}).ok());
  IpcReceiver<TabProcessResponse> typed(std::move(raw->second));
  auto decoded = typed.recv();
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error_message(),
            "invalid value: integer `9`, expected variant index 0 <= i < 3");
  EXPECT_TRUE(typed.recv().ok());  // framing is intact: the next message still arrives
}

TEST(IpcChannel, MalformedPacketsBreakTheChannelWithAClearError) {
  struct Case {
    std::vector<std::string> packets;
    std::string_view error;
  };
  const Case cases[] = {
      {{std::string("\x07\x01\x02", 3), std::string("\0ok", 3)}, "invalid packet header 7"},
      {{std::string("\x01\x01\x02", 3)}, "channel closed inside a message"},
  };
  for (const auto& c : cases) {
    int fds[2];
    // A raw socket pair lets the test write arbitrary packets past the sender's framing.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    UniqueFd peer(fds[0]);
    RawIpcReceiver rx{UniqueFd(fds[1])};
    for (const auto& packet : c.packets)
      ASSERT_EQ(::send(peer.get(), packet.data(), packet.size(), 0),
                static_cast<ssize_t>(packet.size()));
    // Closing the peer means the second case's lone packet leaves a message unfinished, which
    // produces its expected error.
    peer.reset();
    auto first = rx.recv();
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error_message(), c.error);
    auto later = rx.recv();  // nothing after the fault is read as a fresh message
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error_message(), c.error);
  }
}

TEST(IpcChannel, DescriptorsOnlyTravelWhereAChannelEndIsExpected) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);

  auto raw = raw_ipc_channel();
  ASSERT_TRUE(raw.ok());
  auto& [tx, rx] = *raw;
  IpcMessage with_pipe;
  // The message owns a duplicate of the pipe's read end, and the same message is sent twice so
  // each decoder below gets one.
  with_pipe.fds.emplace_back(::dup(read_end.get()));
  ASSERT_TRUE(tx.send(with_pipe).ok());
  ASSERT_TRUE(tx.send(with_pipe).ok());

  auto data = rx.recv();
  ASSERT_TRUE(data.ok());
  // Bytes accepts no descriptors, and an IpcSender accepts a descriptor only when it is a channel
  // end, which a pipe is not.
  auto as_bytes = IpcCodec<Bytes>::decode(std::move(*data));
  ASSERT_FALSE(as_bytes.ok());
  EXPECT_EQ(as_bytes.error_message(), "unexpected descriptors in a data message");

  auto end = rx.recv();
  ASSERT_TRUE(end.ok());
  auto as_sender = IpcCodec<IpcSender<Bytes>>::decode(std::move(*end));
  ASSERT_FALSE(as_sender.ok());
  EXPECT_EQ(as_sender.error_message(), "message does not carry a channel end");
}

TEST(IpcOneShotServer, NameIsPrivateUnguessableAndGoodForOneClient) {
  auto server = IpcOneShotServer<Bytes>::create();
  ASSERT_TRUE(server.ok()) << server.error_message();
  const std::string name = server->name();
  const auto directory = std::filesystem::path(name).parent_path();
  struct stat info {};
  ASSERT_EQ(::stat(directory.c_str(), &info), 0);
  // The server's directory is private to the effective user: mode 0700 and owned by it.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(std::filesystem::path(name).filename().string().size(), 32u);  // 128 random bits

  auto client = IpcSender<Bytes>::connect(name);
  ASSERT_TRUE(client.ok()) << client.error_message();
  // Both messages are sent before accept; the first comes back as the pair's first member and the
  // second through the returned receiver.
  ASSERT_TRUE(client->send(Bytes{1}).ok());
  ASSERT_TRUE(client->send(Bytes{2, 2}).ok());

  auto accepted = server->accept();
  ASSERT_TRUE(accepted.ok()) << accepted.error_message();
  EXPECT_EQ(accepted->first, Bytes{1});
  EXPECT_EQ(*accepted->second.recv(), (Bytes{2, 2}));

  // The name is gone: nobody else can connect, and the directory is cleaned up.
  EXPECT_FALSE(std::filesystem::exists(directory));
  EXPECT_FALSE(IpcSender<Bytes>::connect(name).ok());
  // A second accept fails too, since the server serves one client only.
  EXPECT_FALSE(server->accept().ok());

  *client = {};
  // The receiver ends only because the client's sender was dropped.
  EXPECT_EQ(accepted->second.recv().error_message(), "channel closed");
}

TEST(IpcOneShotServer, NamesOfTwoServersDiffer) {
  auto a = IpcOneShotServer<Bytes>::create();
  auto b = IpcOneShotServer<Bytes>::create();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->name(), b->name());
  // The path is saved first; the server is then moved into a block-local that is destroyed at the
  // block's end, while `a` itself still exists, so the cleanup travels with the move.
  std::string directory = std::filesystem::path(a->name()).parent_path();
  { auto moved = std::move(*a); }
  EXPECT_FALSE(std::filesystem::exists(directory));  // a dropped server removes its name
}

TEST(IpcOneShotServer, AcceptEndsAtTheDeadlineOrWhenCancelled) {
  auto server = IpcOneShotServer<Bytes>::create();
  ASSERT_TRUE(server.ok());
  // Accept options, as used here: an optional deadline, a descriptor that cancels the wait when
  // readable (-1 for none), and an optional expected client process id.
  auto timed_out = server->accept({std::chrono::steady_clock::now() + 20ms, -1, {}});
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error_message(), "timed out waiting for a client to connect");

  // The eventfd is created with a count of 1, so it is readable before accept starts waiting.
  UniqueFd cancel(::eventfd(1, EFD_CLOEXEC));  // already readable
  auto cancelled = server->accept({std::nullopt, cancel.get(), {}});
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error_message(), "wait for a client cancelled");

  // A client that connects but never sends its first message does not block accept for good.
  auto silent = RawIpcSender::connect(server->name());
  ASSERT_TRUE(silent.ok());
  // A connection alone does not complete accept; without its first message accept times out with a
  // different error.
  auto no_message = server->accept({std::chrono::steady_clock::now() + 20ms, -1, {}});
  ASSERT_FALSE(no_message.ok());
  EXPECT_EQ(no_message.error_message(), "timed out waiting for a message");
}

TEST(IpcOneShotServer, ConnectionFromAnotherProcessThanTheExpectedOneIsTurnedAway) {
  auto server = IpcOneShotServer<Bytes>::create();
  ASSERT_TRUE(server.ok());
  auto intruder = IpcSender<Bytes>::connect(server->name());
  ASSERT_TRUE(intruder.ok());
  ASSERT_TRUE(intruder->send(Bytes{6, 6}).ok());
  // Expecting a different process id, accept turns the connection away and keeps waiting, so the
  // failure shows up only as the deadline error.
  auto accepted = server->accept({std::chrono::steady_clock::now() + 50ms, -1, ::getpid() + 1});
  ASSERT_FALSE(accepted.ok());
  EXPECT_EQ(accepted.error_message(), "timed out waiting for a client to connect");
  EXPECT_FALSE(intruder->send(Bytes{6}).ok());  // its connection was closed

  auto rightful = IpcSender<Bytes>::connect(server->name());  // the name still works
  ASSERT_TRUE(rightful.ok());
  ASSERT_TRUE(rightful->send(Bytes{1}).ok());
  // The 5-second deadline only guards against a hang; the matching process id lets the same name
  // serve a rightful client after a rejection.
  auto second = server->accept({std::chrono::steady_clock::now() + 5s, -1, ::getpid()});
  ASSERT_TRUE(second.ok()) << second.error_message();
  EXPECT_EQ(second->first, Bytes{1});
}

// The bootstrap in miniature, across a real process boundary: the other process connects,
// sends the sender end of a channel it made, then receives on that channel.
TEST(IpcOneShotServer, SenderEndTravelsToAnotherProcess) {
  auto server = IpcOneShotServer<IpcSender<Bytes>>::create();
  ASSERT_TRUE(server.ok());
  const std::string name = server->name();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // Each failing step exits the child with its own code, 2 to 5, so the parent's status shows
  // which one failed; _exit skips the exit handlers of the copied test process.
  if (pid == 0) {
    auto init = IpcSender<IpcSender<Bytes>>::connect(name);
    auto channel = ipc_channel<Bytes>();
    if (!init || !channel) ::_exit(2);
    auto [tx, rx] = std::move(*channel);
    if (!init->send(std::move(tx))) ::_exit(3);
    auto first = rx.recv();
    if (!first || *first != Bytes{4, 2}) ::_exit(4);
    auto closed = rx.recv();  // the parent drops its sender next
    ::_exit(!closed.ok() && closed.error_message() == "channel closed" ? 0 : 5);
  }
  // Filtering on the child's pid means only the forked process can be accepted.
  auto accepted = server->accept({std::chrono::steady_clock::now() + 10s, -1, pid});
  ASSERT_TRUE(accepted.ok()) << accepted.error_message();
  IpcSender<Bytes> to_child = std::move(accepted->first);
  ASSERT_TRUE(to_child.send(Bytes{4, 2}).ok());
  // Dropping the parent's only sender makes the child's second recv report "channel closed", which
  // is what lets the child exit with 0.
  to_child = {};
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace sharing_tabs
