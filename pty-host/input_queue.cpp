/*
 * Passes input to the program through the terminal, queuing whatever the terminal does not take at
 * once. `write` writes directly while nothing waits, appends the rest to `queue_`, and starts the
 * writer thread when it is first needed. The writer sleeps on `changed_` until bytes wait, then
 * polls for room on the master end or a signal on `wake_`, and writes from `written_` on under the
 * mutex. A writer failure drops the queue and is reported by the next `write`.
 */
#include "pty-host/input_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace pty_host {

using trellune_shared::make_error;

InputQueue::~InputQueue() {
  {
    std::lock_guard guard(mutex_);
    quit_ = true;
  }
  // The eventfd write also ends a writer blocked in poll, which the condition variable cannot
  // reach.
  changed_.notify_all();
  if (wake_) {
    const uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
  }
  if (writer_.joinable()) writer_.join();
}

size_t InputQueue::waiting() const {
  std::lock_guard guard(mutex_);
  return waiting_locked();
}

Result<void> InputQueue::write(std::string_view bytes) {
  std::lock_guard guard(mutex_);
  if (failure_) {
    std::string failure = std::move(*failure_);
    failure_.reset();
    return make_error(failure);
  }
  const size_t waiting = waiting_locked();
  // Subtracting keeps the sum from overflowing; with a limit of 8 MiB and 8 MiB − 1 bytes waiting,
  // 2 bytes fail whole and 1 passes.
  if (bytes.size() > limit_ - waiting) {
    return make_error(fmt::format(
        "the program is not reading its input: {} bytes are still waiting for it, and {} more "
        "would pass the limit of {} bytes; none of them were written",
        waiting, bytes.size(), limit_));
  }
  // Bytes go straight to the terminal only when nothing waits; otherwise they would overtake
  // queued input.
  if (waiting == 0) {
    auto written = pty_.write_some(bytes);
    if (!written) return written.error();
    bytes.remove_prefix(*written);
    if (bytes.empty()) return {};
  }
  if (!writer_.joinable()) {
    if (auto started = start_writer(); !started) return started;
  }
  // The written prefix is erased only once it is at least half the queue, so erasing does not run
  // on every call.
  if (written_ > 0 && written_ >= queue_.size() / 2) {
    queue_.erase(0, written_);
    written_ = 0;
  }
  queue_.append(bytes);
  changed_.notify_all();
  return {};
}

Result<void> InputQueue::start_writer() {
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return make_error(std::string("no input writer: ") + std::strerror(errno));
  wake_.reset(wake);
  try {
    writer_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    wake_.reset();
    return make_error(std::string("no input writer: ") + e.what());
  }
  return {};
}

void InputQueue::run() {
  std::unique_lock guard(mutex_);
  for (;;) {
    changed_.wait(guard, [this] { return quit_ || waiting_locked() > 0; });
    if (quit_) return;
    guard.unlock();
    std::array<pollfd, 2> wait{pollfd{pty_.master_fd(), POLLOUT, 0},
                               pollfd{wake_.get(), POLLIN, 0}};
    while (::poll(wait.data(), wait.size(), -1) < 0 && errno == EINTR) {
    }
    guard.lock();
    if (quit_) return;
    if (waiting_locked() == 0) continue;
    auto written = pty_.write_some(std::string_view(queue_).substr(written_));
    if (!written) {
      failure_ = fmt::format("{} bytes written earlier did not reach the program: {}",
                             waiting_locked(), written.error_message());
      queue_ = std::string();
      written_ = 0;
      continue;
    }
    written_ += *written;
    if (written_ == queue_.size()) {
      // A large paste's storage is not kept once it has gone.
      if (queue_.capacity() > (1 << 20)) queue_ = std::string();
      queue_.clear();
      written_ = 0;
    }
  }
}

}  // namespace pty_host
