// The local user's pointer moves and drags, seen through a listen-only event tap on the main
// run loop. Events the addon injected (recognised by the event marker) are not reported, and
// the first hardware event after them puts the pointer back where the user left it.
#pragma once

#include <functional>
#include <memory>

#include "platform/events.h"

namespace trellune_native {

class MouseEventsObserver {
 public:
  using CallbackBlock = std::function<void(platform::Point)>;

  explicit MouseEventsObserver(CallbackBlock callbackBlock);
  // Stops the tap: its run-loop source is invalidated and tap and source released.
  ~MouseEventsObserver();
  MouseEventsObserver(const MouseEventsObserver&) = delete;
  MouseEventsObserver& operator=(const MouseEventsObserver&) = delete;

  bool isTapping() const { return tap_ != nullptr; }

 private:
  struct State;
  static void handle(State& state, platform::EventType type, const platform::Event& event);

  std::shared_ptr<State> state_;
  platform::EventTap tap_;
  std::shared_ptr<platform::RunLoopSource> source_;
};

}  // namespace trellune_native
