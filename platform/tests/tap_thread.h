// A listen-only event tap whose run loop runs on a thread of its own, as the overlay's monitor
// runs it: each event the tap is called with arrives on `seen`, its type the one the tap was
// called with (a "tap disabled" notice carries no event of its own).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/events.h"
#include "platform/run_loop.h"
#include "trellune-shared/channel.h"

namespace platform::test_support {

struct TapThread {
  trellune_shared::Receiver<Event> seen;
  EventTap tap;
  std::shared_ptr<RunLoop> loop;
  std::thread thread;

  TapThread(Events& ev, TapLocation location, uint64_t mask) {
    auto [tx, rx] = trellune_shared::unbounded<Event>();
    seen = std::move(rx);
    auto created =
        ev.cg_event_tap_create(location, TapPlacement::HeadInsert, TapOptions::ListenOnly, mask,
                               [tx](EventType type, const Event& event) {
                                 Event copy = event;
                                 copy.type = type;
                                 (void)tx.send(std::move(copy));
                               });
    if (!created) throw std::runtime_error("no tap");
    tap = *created;
    auto [ready_tx, ready_rx] = trellune_shared::bounded<std::shared_ptr<RunLoop>>(1);
    thread = std::thread([this, &ev, tx = std::move(ready_tx)]() mutable {
      auto current = RunLoop::current();
      current->add_source(ev.cf_mach_port_create_run_loop_source(tap), kCFRunLoopCommonModes);
      ev.cg_event_tap_enable(tap, true);
      (void)tx.send(current);
      current->run();
    });
    loop = *ready_rx.recv();
  }
  ~TapThread() {
    loop->stop();
    thread.join();
  }
  TapThread(const TapThread&) = delete;
  TapThread& operator=(const TapThread&) = delete;

  // The next event of `type`, passing over others; nothing within the limit.
  std::optional<Event> next(EventType type,
                            std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto got = seen.recv_timeout(deadline - std::chrono::steady_clock::now());
      if (!got.value) return std::nullopt;
      if (got.value->type == type) return got.value;
    }
  }
  // Passes over what arrives until 100 ms go by with nothing.
  void drain() {
    while (seen.recv_timeout(std::chrono::milliseconds(100)).value) {
    }
  }
};

}  // namespace platform::test_support
