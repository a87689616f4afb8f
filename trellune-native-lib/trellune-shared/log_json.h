// The JSON record of one event, as the host's log callback receives it:
// {"metadata":{"name","target","level","module_path","file","line","fields","is_span","is_event"},
//  then one key per field in recording order}.
#pragma once

#include <string>

#include "trellune-shared/log.h"
#include "trellune-shared/result.h"

namespace trellune_shared::log {

// Fails only when a text is not valid UTF-8.
Result<std::string> serialize_event_json(const Event& event);

// The event's debug form, for diagnostics when serialisation fails.
std::string event_debug_form(const Event& event);

}  // namespace trellune_shared::log
