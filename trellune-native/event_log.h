// One log line per injected event, for tracing what remote input did.
#pragma once

#include <string>

#include "platform/event.h"

namespace trellune_native {

// The prefix followed by the event's type name and fields.
std::string describeCGEvent(const platform::Event& event);
void logCGEvent(const std::string& prefix, const platform::Event& event);

}  // namespace trellune_native
