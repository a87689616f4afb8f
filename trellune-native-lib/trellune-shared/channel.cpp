/*
 * select registers one shared signal with every queue, then loops. Each pass resets the signal,
 * polls the queues in order, and, if none is ready, waits until a push or a last-sender drop fires
 * the signal or the deadline passes. The signal is unregistered from every queue before returning.
 */
#include "trellune-shared/channel.h"

namespace trellune_shared {

SelectResult select(const std::vector<detail::Selectable*>& queues,
                    std::optional<std::chrono::milliseconds> timeout) {
  auto signal = std::make_shared<detail::SelectSignal>();
  for (auto* queue : queues)
    queue->add_observer(signal);
  // Without a timeout this deadline is never used.
  auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));

  SelectResult result{SelectResult::Kind::Timeout, 0};
  for (;;) {
    // Clear before checking so a send landing after the check still wakes the wait below.
    {
      std::lock_guard lock(signal->mutex);
      signal->fired = false;
    }
    bool found = false;
    for (size_t i = 0; i < queues.size() && !found; ++i) {
      bool closed = false;
      if (queues[i]->ready_or_closed(closed)) {
        result = {closed ? SelectResult::Kind::Closed : SelectResult::Kind::Ready, i};
        found = true;
      }
    }
    if (found) break;
    std::unique_lock lock(signal->mutex);
    if (timeout) {
      // A false return means the deadline passed without a fire, so the loop ends with the preset
      // Timeout result.
      if (!signal->ready.wait_until(lock, deadline, [&] { return signal->fired; })) break;
    } else {
      signal->ready.wait(lock, [&] { return signal->fired; });
    }
  }
  // Unregistering stops later sends from firing a signal nobody waits on; the shared_ptr keeps it
  // alive while any queue still holds it.
  for (auto* queue : queues)
    queue->remove_observer(signal);
  return result;
}

}  // namespace trellune_shared
