// Scene files: a whole simulated desktop as JSON (examples/scenes/README.md describes the
// format). Loading checks every key it knows and names the key, the element and the reason of
// the first fault it finds; raw platform values (descriptions, properties, accessibility
// attributes) are taken as written, wrong types included.
#pragma once

#include <string>
#include <string_view>

#include "platform/sim/desktop.h"
#include "platform/sim/spec.h"
#include "trellune-shared/result.h"

namespace platform::sim {

trellune_shared::Result<DesktopSpec> load_scene_text(std::string_view text);
trellune_shared::Result<DesktopSpec> load_scene_file(const std::string& path);

// Raw values in the scene notation: JSON, with one-key objects for the types JSON lacks
// ({"$url": ..}, {"$element": node} or {"$element": [pid, node]}, {"$point": [x, y]},
// {"$size": [w, h]}, {"$rect": [x, y, w, h]}, {"$data": ".."}). Elements written as a bare
// node belong to `element_pid`.
trellune_shared::Result<Value> value_from_json_text(std::string_view text, Pid element_pid = 0);
std::string value_to_json_text(const Value& value);

// One entry of the posted-event log as a JSON object: target, pids, window under the pointer,
// type (number and name), location, flags, timestamp, every field by name, characters.
std::string posted_event_to_json_text(const PostedEvent& posted);

}  // namespace platform::sim
