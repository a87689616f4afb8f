// Any bytes as a scene: loading answers a desktop or an error, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/sim/desktop.h"
#include "platform/sim/scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto spec = platform::sim::load_scene_text(text);
  if (spec) (void)platform::sim::Desktop::create(std::move(*spec));
  return 0;
}
