// Input for the program on a terminal, written without ever waiting for the program to read.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "pty-host/pseudo_terminal.h"

namespace pty_host {

// What the terminal does not take at once (its input buffer is full while the program is not
// reading) waits here, in order, and a thread of its own writes it as the program reads. The
// queue is bounded: a write that would take it past `limit` bytes fails whole, with nothing of
// it taken, so the caller knows exactly what did not reach the program.
class InputQueue {
 public:
  static constexpr size_t kDefaultLimit = 8 << 20;

  InputQueue(const Pty& pty, size_t limit = kDefaultLimit) : pty_(pty), limit_(limit) {}
  // Stops the writer; input still waiting goes with the terminal.
  ~InputQueue();
  InputQueue(const InputQueue&) = delete;
  InputQueue& operator=(const InputQueue&) = delete;

  // Fails when the bytes would pass the bound, when the terminal refuses input, or when input
  // queued earlier could not be written (that input is then dropped, and the failure says how
  // much of it there was).
  Result<void> write(std::string_view bytes);
  // Bytes waiting for the program.
  size_t waiting() const;

 private:
  void run();
  Result<void> start_writer();
  size_t waiting_locked() const { return queue_.size() - written_; }

  const Pty& pty_;
  const size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string queue_;  // bytes from `written_` on are still to be written
  size_t written_ = 0;
  std::optional<std::string> failure_;  // of the writer, told by the next write
  bool quit_ = false;
  UniqueFd wake_;  // an eventfd that wakes the writer from its wait for room
  std::thread writer_;
};

}  // namespace pty_host
