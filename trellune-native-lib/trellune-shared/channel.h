// Queues between threads.
//
// bounded(n) / unbounded(): many senders (copyable Sender), one receiver (movable Receiver).
// The receiver sees "disconnected" once every sender is gone and the queue is empty; senders
// see it once the receiver is gone. select() waits on several receivers at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace trellune_shared {

enum class TrySend { Sent, Full, Disconnected };
enum class RecvStatus { Received, Empty, Timeout, Disconnected };

template <class T>
struct Received {
  RecvStatus status;
  std::optional<T> value;  // set when status is Received
  explicit operator bool() const { return status == RecvStatus::Received; }
};

namespace detail {

// Wakes a select() waiting on several queues.
struct SelectSignal {
  std::mutex mutex;
  std::condition_variable ready;
  bool fired = false;
  void fire() {
    {
      std::lock_guard lock(mutex);
      fired = true;
    }
    ready.notify_all();
  }
};

// Shared by all queue kinds for select(): readiness and observer registration.
class Selectable {
 public:
  virtual ~Selectable() = default;
  // True when a receive would not block (a value is queued, or the queue is closed).
  virtual bool ready_or_closed(bool& closed) = 0;
  virtual void add_observer(std::shared_ptr<SelectSignal> signal) = 0;
  virtual void remove_observer(const std::shared_ptr<SelectSignal>& signal) = 0;
};

template <class T>
class QueueCore : public Selectable {
 public:
  explicit QueueCore(std::optional<size_t> capacity) : capacity_(capacity) {}

  // Blocks while full; false when the receiver is gone (the value is dropped).
  bool send(T value) {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] { return !receiver_alive_ || !full(); });
    if (!receiver_alive_) return false;
    push(lock, std::move(value));
    return true;
  }

  TrySend try_send(T& value) {
    std::unique_lock lock(mutex_);
    if (!receiver_alive_) return TrySend::Disconnected;
    if (full()) return TrySend::Full;
    push(lock, std::move(value));
    return TrySend::Sent;
  }

  template <class Deadline>
  Received<T> recv_until(const Deadline& deadline, bool block) {
    std::unique_lock lock(mutex_);
    auto has_news = [&] { return !items_.empty() || senders_ == 0; };
    if (block) {
      if constexpr (std::is_same_v<Deadline, std::nullopt_t>) {
        not_empty_.wait(lock, has_news);
      } else if (!not_empty_.wait_until(lock, deadline, has_news)) {
        return {RecvStatus::Timeout, std::nullopt};
      }
    }
    if (items_.empty()) {
      return {senders_ == 0 ? RecvStatus::Disconnected : RecvStatus::Empty, std::nullopt};
    }
    T value = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    not_full_.notify_one();
    return {RecvStatus::Received, std::move(value)};
  }

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }

  void drop_sender() {
    std::vector<std::shared_ptr<SelectSignal>> observers;
    {
      std::lock_guard lock(mutex_);
      if (--senders_ != 0) return;
      observers = observers_;
    }
    not_empty_.notify_all();
    for (auto& observer : observers)
      observer->fire();
  }

  void drop_receiver() {
    {
      std::lock_guard lock(mutex_);
      receiver_alive_ = false;
      items_.clear();
    }
    not_full_.notify_all();
  }

  size_t size() {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

  bool ready_or_closed(bool& closed) override {
    std::lock_guard lock(mutex_);
    closed = items_.empty() && senders_ == 0;
    return !items_.empty() || closed;
  }

  void add_observer(std::shared_ptr<SelectSignal> signal) override {
    std::lock_guard lock(mutex_);
    observers_.push_back(std::move(signal));
  }

  void remove_observer(const std::shared_ptr<SelectSignal>& signal) override {
    std::lock_guard lock(mutex_);
    std::erase(observers_, signal);
  }

 private:
  bool full() const { return capacity_ && items_.size() >= *capacity_; }

  void push(std::unique_lock<std::mutex>& lock, T value) {
    items_.push_back(std::move(value));
    auto observers = observers_;
    lock.unlock();
    not_empty_.notify_one();
    for (auto& observer : observers)
      observer->fire();
  }

  std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<T> items_;
  std::optional<size_t> capacity_;
  size_t senders_ = 1;
  bool receiver_alive_ = true;
  std::vector<std::shared_ptr<SelectSignal>> observers_;
};

}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::QueueCore<T>> core) : core_(std::move(core)) {}
  Sender(const Sender& other) : core_(other.core_) {
    if (core_) core_->add_sender();
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() { reset(); }

  // Blocks while a bounded queue is full; false when the receiver is gone.
  [[nodiscard]] bool send(T value) const { return core_ && core_->send(std::move(value)); }
  // Never blocks; on Full or Disconnected `value` is left with the caller.
  TrySend try_send(T& value) const {
    return core_ ? core_->try_send(value) : TrySend::Disconnected;
  }
  TrySend try_send(T&& value) const { return try_send(value); }

  explicit operator bool() const { return core_ != nullptr; }
  void reset() {
    if (core_) core_->drop_sender();
    core_.reset();
  }

 private:
  std::shared_ptr<detail::QueueCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::QueueCore<T>> core) : core_(std::move(core)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    reset();
    core_ = std::move(other.core_);
    return *this;
  }
  ~Receiver() { reset(); }

  // Blocks until a value arrives; nullopt once every sender is gone and the queue is empty.
  std::optional<T> recv() { return core_->recv_until(std::nullopt, true).value; }
  Received<T> try_recv() { return core_->recv_until(std::nullopt, false); }
  template <class Rep, class Period>
  Received<T> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    return core_->recv_until(std::chrono::steady_clock::now() + timeout, true);
  }
  size_t size() const { return core_->size(); }

  detail::Selectable* selectable() const { return core_.get(); }
  explicit operator bool() const { return core_ != nullptr; }
  void reset() {
    if (core_) core_->drop_receiver();
    core_.reset();
  }

 private:
  std::shared_ptr<detail::QueueCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(size_t capacity) {
  auto core = std::make_shared<detail::QueueCore<T>>(capacity == 0 ? 1 : capacity);
  return {Sender<T>(core), Receiver<T>(core)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
  auto core = std::make_shared<detail::QueueCore<T>>(std::nullopt);
  return {Sender<T>(core), Receiver<T>(core)};
}

struct SelectResult {
  enum class Kind { Ready, Closed, Timeout } kind;
  size_t index = 0;  // which receiver, for Ready and Closed
};

// Waits until one of the queues holds a value (Ready) or is closed and empty (Closed), checking
// them in the order given, or until `timeout` passes. A Ready queue's value is taken with
// try_recv() by the caller.
SelectResult select(const std::vector<detail::Selectable*>& queues,
                    std::optional<std::chrono::milliseconds> timeout = std::nullopt);

}  // namespace trellune_shared
