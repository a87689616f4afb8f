#include "run_loop_tick.h"

#include <cstdint>

#include "platform/platform.h"
#include "share_box.h"

namespace trellune_native {

namespace {

constexpr uint64_t kAnyEvent = UINT64_MAX;  // NSEventMaskAny

}  // namespace

void runLoopTick() {
  auto& platform = platform::current();
  static bool launched = false;  // only the JavaScript thread calls this
  if (!launched) {
    platform.appkit().ns_application_finish_launching();
    launched = true;
  }
  // nextEventMatchingMask:untilDate:distantPast inMode:default runs the loop once, without
  // waiting, before it looks at the queue.
  for (;;) {
    platform.run_loops().cf_run_loop_run_in_mode(platform::kCFRunLoopDefaultMode, 0, false);
    auto event = platform.appkit().ns_application_next_event_matching_mask(kAnyEvent, true);
    if (!event) break;
    platform.appkit().ns_application_send_event(*event);
    // sendEvent: hands window input to the window's views: the share boxes are ours.
    deliverShareBoxEvent(*event);
  }
  trackShareBoxPointers();
}

}  // namespace trellune_native
