// The screen list belongs to the main thread; this is the one place that goes there for it.
#include "display-reader/display_info.h"
#include "platform/platform.h"

namespace display_reader {

std::vector<DisplayInfo> DisplayInfo::list() {
  auto body = [] { return displays_from_screens(platform::appkit().ns_screen_screens()); };
  if (platform::run_loops().pthread_main_np()) return body();
  std::vector<DisplayInfo> result;
  platform::run_loops().dispatch_sync_main([&] { result = body(); });
  return result;
}

}  // namespace display_reader
