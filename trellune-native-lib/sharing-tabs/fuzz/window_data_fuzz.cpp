// Feeds arbitrary text to the shareable-windows reader. Records that parse are written back out
// as JSON, which must read back to the same records, and then go through the window filter the
// controller rebuilds from them.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "sharing-tabs/commands.h"
#include "sharing-tabs/window_filter.h"

namespace {

using sharing_tabs::WindowDataForFiltering;

std::string to_json(const std::vector<WindowDataForFiltering>& records) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& r : records) {
    array.push_back({{"wid", r.wid},
                     {"title", r.title},
                     {"owner", r.owner},
                     {"level", r.level},
                     {"pid", r.pid},
                     {"visible", r.visible},
                     {"bounds_x", r.bounds_x},
                     {"bounds_y", r.bounds_y},
                     {"bounds_w", r.bounds_w},
                     {"bounds_h", r.bounds_h}});
  }
  return array.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto records = sharing_tabs::parse_window_data_json(text);
  if (!records.ok()) {
    if (records.error_message().empty()) std::abort();
    return 0;
  }
  auto again = sharing_tabs::parse_window_data_json(to_json(*records));
  if (!again.ok() || *again != *records) std::abort();

  std::vector<uint32_t> candidates;
  for (const auto& r : *records)
    candidates.push_back(r.wid);
  sharing_tabs::WindowFilter filter({}, 4242);
  filter.rebuild(candidates, *records);
  for (uint32_t id : candidates)
    if (const auto* found = filter.find(id)) (void)found->bounds();
  return 0;
}
