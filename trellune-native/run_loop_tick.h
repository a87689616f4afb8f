// The run-loop pump the host calls on its main thread: the addon's windows, timers, taps and
// observers only work while it runs.
#pragma once

namespace trellune_native {

// The first call finishes the application's launch; every call then dispatches each
// application event already queued, running the main run loop once before each look.
void runLoopTick();

}  // namespace trellune_native
