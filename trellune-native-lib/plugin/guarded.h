// Guarded<T>: a value behind a mutex, for state that plugin threads share.
#pragma once

#include <exception>
#include <mutex>

#include "plugin/panic.h"

namespace trellune_native_plugin {

// A value behind a mutex that remembers a failure while it was held: every later lock fails
// too, since the value may be half-updated.
template <class T>
class Guarded {
 public:
  class Lock {
   public:
    explicit Lock(Guarded& owner) : owner_(owner), lock_(owner.mutex_) {
      if (owner_.poisoned_) panic("lock poisoned by an earlier failure");
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() {
      if (std::uncaught_exceptions() > exceptions_) owner_.poisoned_ = true;
    }
    T& operator*() const { return owner_.value_; }
    T* operator->() const { return &owner_.value_; }

   private:
    Guarded& owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_ = std::uncaught_exceptions();
  };

  Lock lock() { return Lock(*this); }

 private:
  std::mutex mutex_;
  T value_{};
  bool poisoned_ = false;
};

}  // namespace trellune_native_plugin
