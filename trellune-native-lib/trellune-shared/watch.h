// A latest-value channel: one sender publishes, any number of receivers wait for changes and
// read only the newest value (a slow receiver skips what it missed). A send fails once every
// receiver is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace trellune_shared {

namespace detail {
// State shared by one sender and every receiver; each field is read and written only under
// `mutex`.
template <class T>
struct WatchCore {
  std::mutex mutex;
  std::condition_variable changed;
  T value;
  // Raised by one on every successful send. A receiver compares it with its own `seen_` to tell
  // whether a change is new.
  uint64_t version = 0;
  bool sender_alive = true;
  // The number of live receivers; send refuses and drops the value once this reaches zero.
  size_t receivers = 0;
};
}  // namespace detail

// Changed takes priority: a wait that finds both a new version and a gone sender reports Changed.
enum class WatchStatus { Changed, Timeout, SenderGone };

template <class T>
class WatchReceiver {
 public:
  // A new receiver starts out having seen the current version, so the initial value never counts
  // as a change.
  explicit WatchReceiver(std::shared_ptr<detail::WatchCore<T>> core) : core_(std::move(core)) {
    std::lock_guard lock(core_->mutex);
    seen_ = core_->version;
    ++core_->receivers;
  }
  WatchReceiver(const WatchReceiver& other) : core_(other.core_), seen_(other.seen_) {
    std::lock_guard lock(core_->mutex);
    ++core_->receivers;
  }
  // The moved-from receiver keeps a null core, so its destructor does not decrement the count, and
  // the total stays the same.
  WatchReceiver(WatchReceiver&& other) noexcept
      : core_(std::move(other.core_)), seen_(other.seen_) {}
  // Taking the argument by value covers both copy and move: after the swap, the old state is
  // destroyed along with `other`, which releases its receiver count.
  WatchReceiver& operator=(WatchReceiver other) noexcept {
    std::swap(core_, other.core_);
    std::swap(seen_, other.seen_);
    return *this;
  }
  ~WatchReceiver() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    --core_->receivers;
  }

  // The newest value; marks it seen.
  T borrow_and_update() {
    std::lock_guard lock(core_->mutex);
    seen_ = core_->version;
    return core_->value;
  }
  T borrow() const {
    std::lock_guard lock(core_->mutex);
    return core_->value;
  }

  // Blocks until a value newer than the last one seen; false once the sender is gone.
  bool changed() { return wait(std::nullopt) == WatchStatus::Changed; }

  template <class Rep, class Period>
  WatchStatus changed_timeout(std::chrono::duration<Rep, Period> timeout) {
    return wait(std::chrono::steady_clock::now() + timeout);
  }

  bool sender_alive() const {
    std::lock_guard lock(core_->mutex);
    return core_->sender_alive;
  }

 private:
  template <class Deadline>
  WatchStatus wait(const Deadline& deadline) {
    std::unique_lock lock(core_->mutex);
    // Wakes the waiter for a new version or for the sender going away, and also filters out
    // spurious wakeups.
    auto news = [&] { return core_->version != seen_ || !core_->sender_alive; };
    if constexpr (std::is_same_v<Deadline, std::nullopt_t>) {
      core_->changed.wait(lock, news);
    } else if (!core_->changed.wait_until(lock, deadline, news)) {
      return WatchStatus::Timeout;
    }
    // Woken with nothing new, so the only possible cause is that the sender closed.
    if (core_->version == seen_) return WatchStatus::SenderGone;
    return WatchStatus::Changed;
  }

  std::shared_ptr<detail::WatchCore<T>> core_;
  uint64_t seen_;
};

template <class T>
class WatchSender {
 public:
  explicit WatchSender(std::shared_ptr<detail::WatchCore<T>> core) : core_(std::move(core)) {}
  // The moved-from sender is left with a null core, so its later close() does nothing and
  // receivers are not told the sender is gone.
  WatchSender(WatchSender&&) noexcept = default;
  // The channel held before the move is closed first, so its receivers see SenderGone rather than
  // waiting forever.
  WatchSender& operator=(WatchSender&& other) noexcept {
    close();
    core_ = std::move(other.core_);
    return *this;
  }
  WatchSender(const WatchSender&) = delete;
  WatchSender& operator=(const WatchSender&) = delete;
  ~WatchSender() { close(); }

  // False when no receiver is left; the value is then dropped.
  bool send(T value) {
    {
      std::lock_guard lock(core_->mutex);
      // Nothing changes in this case: neither value nor version is touched.
      if (core_->receivers == 0) return false;
      core_->value = std::move(value);
      ++core_->version;
    }
    // Notifying after the lock is released keeps woken receivers from blocking straight away on
    // the mutex.
    core_->changed.notify_all();
    return true;
  }

  WatchReceiver<T> subscribe() const { return WatchReceiver<T>(core_); }

 private:
  // Marks the sender gone and wakes every waiter; resetting the core makes a second call, such as
  // the destructor after a move, do nothing.
  void close() {
    if (!core_) return;
    {
      std::lock_guard lock(core_->mutex);
      core_->sender_alive = false;
    }
    core_->changed.notify_all();
    core_.reset();
  }

  std::shared_ptr<detail::WatchCore<T>> core_;
};

// The returned receiver counts as one from the start, so a send succeeds until that receiver and
// every copy of it are destroyed.
template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch(T initial) {
  auto core = std::make_shared<detail::WatchCore<T>>();
  core->value = std::move(initial);
  return {WatchSender<T>(core), WatchReceiver<T>(core)};
}

}  // namespace trellune_shared
