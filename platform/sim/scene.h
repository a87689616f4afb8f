// Scene files: a whole simulated desktop as JSON (examples/scenes/README.md describes the
// format). Loading checks every key it knows and names the key, the element and the reason of
// the first fault it finds; raw platform values (descriptions, properties, accessibility
// attributes) are taken as written, wrong types included.
#pragma once

#include <string>
#include <string_view>

#include "platform/sim/spec.h"
#include "trellune-shared/result.h"

namespace platform::sim {

trellune_shared::Result<DesktopSpec> load_scene_text(std::string_view text);
trellune_shared::Result<DesktopSpec> load_scene_file(const std::string& path);

}  // namespace platform::sim
