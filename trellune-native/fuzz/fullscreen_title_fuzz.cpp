// Marker titles come from window names that any application can set: the parser must take any
// bytes without crashing, and what it reads must be consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fullscreen_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view title(reinterpret_cast<const char*>(data), size);
  auto parsed = trellune_native::parseFullscreenComponentTitle(title);
  if (parsed) {
    if (!title.starts_with(trellune_native::kFullscreenContainerTitlePrefix)) std::abort();
    if (parsed->valid() && parsed->menuBarWindow() != parsed->members.back()) std::abort();
    if (parsed->members.size() > title.size()) std::abort();
  }
  return 0;
}
