// Captures every log event of the test process, including those of detached threads, so a test
// can wait for a line that another thread relays.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "trellune-shared/log.h"

namespace sharing_tabs::testing {

struct CapturedEvent {
  std::string target;
  std::string message;
  std::string text;  // message and fields as "name=value"
};

class LogCapture : public trellune_shared::log::Subscriber {
 public:
  // The process-wide capture, installed as the global default on first use.
  static LogCapture& global() {
    static LogCapture* capture = [] {
      auto owned = std::make_unique<LogCapture>();
      LogCapture* raw = owned.get();
      trellune_shared::log::try_set_global_default(std::move(owned));
      return raw;
    }();
    return *capture;
  }

  bool enabled(trellune_shared::log::Level, std::string_view) const override { return true; }

  void on_event(const trellune_shared::log::Event& event) override {
    CapturedEvent captured{std::string(event.metadata.target), std::string(event.message()), ""};
    captured.text = captured.message;
    for (const auto& field : event.fields) {
      if (field.name == "message") continue;
      captured.text += " " + field.name + "=";
      std::visit(
          [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, trellune_shared::log::DebugValue>) {
              captured.text += v.text;
            } else if constexpr (std::is_same_v<V, std::string>) {
              captured.text += v;
            } else {
              captured.text += std::to_string(v);
            }
          },
          field.value);
    }
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(captured));
    }
    changed_.notify_all();
  }

  // Waits until an event satisfies `match`; false when none does within `limit` (a guard
  // against a hang, not a measurement).
  bool wait_for(const std::function<bool(const CapturedEvent&)>& match,
                std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& event : events_)
        if (match(event)) return true;
      return false;
    });
  }

  // Waits until at least `n` events satisfy `match`.
  bool wait_for_count(const std::function<bool(const CapturedEvent&)>& match, size_t n,
                      std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return count_locked(match) >= n; });
  }
  size_t count(const std::function<bool(const CapturedEvent&)>& match) {
    std::lock_guard lock(mutex_);
    return count_locked(match);
  }

  bool contains(const std::function<bool(const CapturedEvent&)>& match) {
    std::lock_guard lock(mutex_);
    for (const auto& event : events_)
      if (match(event)) return true;
    return false;
  }

 private:
  size_t count_locked(const std::function<bool(const CapturedEvent&)>& match) const {
    size_t n = 0;
    for (const auto& event : events_)
      if (match(event)) ++n;
    return n;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<CapturedEvent> events_;
};

}  // namespace sharing_tabs::testing
