// The event monitor's drop rules and ends, in process on a simulated desktop (the shared-desktop
// behaviour is tested end to end in tests/sharing-tabs).
#include <gtest/gtest.h>

#include <thread>

#include "platform/sim/desktop.h"
#include "platform/sim/sim_platform.h"
#include "sharing-tabs/event_monitor_impl.h"
#include "sharing-tabs/tests/log_capture.h"

namespace sharing_tabs {
namespace {

using testing::CapturedEvent;
using testing::LogCapture;

// Builds a predicate that matches a captured log event whose message equals `text` exactly; the
// lambda keeps only the view, so `text` must outlive it, which holds here because every caller
// passes a literal.
auto message_is(std::string_view text) {
  return [text](const CapturedEvent& e) { return e.message == text; };
}

// Members initialise in declaration order, so `desktop` exists before `scoped` hands it to the
// simulated platform, and the scoped platform is torn down first, for as long as the rig lives.
struct MonitorRig {
  std::shared_ptr<platform::sim::Desktop> desktop =
      *platform::sim::Desktop::create(platform::sim::default_desktop_spec());
  platform::ScopedPlatform scoped{std::make_shared<platform::sim::SimPlatform>(desktop)};
};

// The log capture is process-wide and keeps every line from earlier tests, so counts taken before
// starting become the baselines that later checks add one to.
TEST(EventMonitor, FullQueuesDropAndAClosedQueueStopsTheMonitor) {
  auto& log = LogCapture::global();
  size_t enabled_before = log.count(message_is("Event tap enabled: true"));
  size_t exits_before = log.count(message_is("event tap exiting"));
  MonitorRig rig;
  auto [events_tx, events_rx] = trellune_shared::bounded<MonitoredEvent>(event_queue_capacity);
  auto [signals_tx, signals_rx] = trellune_shared::bounded<PointerSignal>(pointer_signal_capacity);
  // After the two resets the monitor thread's copies are the only senders left.
  std::thread monitor(run_event_monitor, ParamsForEventTap{events_tx, signals_tx});
  events_tx.reset();
  signals_tx.reset();
  // Waiting for the enable line keeps the hardware events below from arriving before the tap
  // exists.
  ASSERT_TRUE(log.wait_for_count(message_is("Event tap enabled: true"), enabled_before + 1));

  // Nobody reads: the signals stop at 4 without a word, button events at 32 with a warning.
  for (int i = 0; i < 40; ++i)
    rig.desktop->hardware_button({10.0 + i, 20}, 0, i % 2 == 0);
  // The warning appears once a button event finds the event queue already holding its 32 entries.
  ASSERT_TRUE(log.wait_for(message_is("event monitor channel is full, passing through event")));
  // Both queues sit exactly at capacity: surplus items were dropped, never queued beyond the limit
  // and never blocking the monitor.
  EXPECT_EQ(signals_rx.size(), pointer_signal_capacity);
  EXPECT_EQ(events_rx.size(), event_queue_capacity);
  // The earliest events are the ones kept, with x running from 10 + i, so the first two are at 10
  // and 11.
  EXPECT_EQ(*events_rx.recv(), MonitoredEvent::mouse_button(10, 20, false));
  EXPECT_EQ(*events_rx.recv(), MonitoredEvent::mouse_button(11, 20, true));

  // The controller's end gone: the next event stops the monitor.
  events_rx.reset();
  rig.desktop->hardware_key(0, true);
  // The join returns only because the monitor ended after its failed send.
  monitor.join();
  EXPECT_TRUE(
      log.contains(message_is("event monitor is stopping because the channel was disconnected")));
  EXPECT_EQ(log.count(message_is("event tap exiting")), exits_before + 1);
  // Zero live taps shows the monitor released its tap on the way out.
  EXPECT_EQ(rig.desktop->taps_alive(), 0u);
}

TEST(EventMonitor, NoTapWithoutInputMonitoring) {
  MonitorRig rig;
  // With both permissions withdrawn, start fails before anything is sent, so single-slot queues
  // are enough.
  auto trust = rig.desktop->trust();
  trust.input_monitoring = false;
  trust.accessibility = false;
  rig.desktop->set_trust(trust);
  auto [events_tx, events_rx] = trellune_shared::bounded<MonitoredEvent>(1);
  auto [signals_tx, signals_rx] = trellune_shared::bounded<PointerSignal>(1);
  auto monitor = WindowMonitorInternal::start({events_tx, signals_tx});
  ASSERT_FALSE(monitor.ok());
  EXPECT_EQ(monitor.error_message(), "Failed to create event tap");
}

// Calls the tap callback directly for each event type and checks what lands in each queue.
TEST(EventMonitor, TapCallbackClassifiesEveryType) {
  MonitorRig rig;
  auto [events_tx, events_rx] = trellune_shared::bounded<MonitoredEvent>(8);
  auto [signals_tx, signals_rx] = trellune_shared::bounded<PointerSignal>(8);
  ParamsForEventTap senders{events_tx, signals_tx};
  struct Case {
    platform::EventType type;
    bool signal;
    std::optional<MonitoredEvent> event;
  };
  const Case cases[] = {
      {1, true, MonitoredEvent::mouse_button(5, 6, false)},
      {2, true, MonitoredEvent::mouse_button(5, 6, true)},
      {3, true, MonitoredEvent::mouse_button(5, 6, false)},
      {4, true, MonitoredEvent::mouse_button(5, 6, true)},
      {5, true, {}},
      {6, true, {}},
      {7, true, {}},
      {10, false, MonitoredEvent::keyboard()},
      {11, false, MonitoredEvent::keyboard()},
      {12, false, {}},
      {22, false, {}},
      {platform::event_type::kTapDisabledByUserInput, false, {}},
  };
  for (const auto& c : cases) {
    platform::Event event;
    event.type = c.type;
    // The location becomes the (5, 6) expected in the button cases.
    event.location = {5, 6};
    handle_tap_event(&senders, c.type, event);
    // Both queues are drained with try_recv on every pass, so no case leaves an item behind for
    // the next one and the capacity of 8 is never reached.
    EXPECT_EQ(signals_rx.try_recv().status == trellune_shared::RecvStatus::Received, c.signal)
        << c.type;
    auto got = events_rx.try_recv();
    // An empty optional is expected where the case queues no event.
    EXPECT_EQ(got.value, c.event) << c.type;
  }
}

}  // namespace
}  // namespace sharing_tabs
