#include "osx-ffi/cgs.h"

#include <fmt/format.h>

#include <limits>

#include "platform/platform.h"

namespace osx_ffi {

trellune_shared::Result<CgsStringProperty> get_cgs_string_property(int64_t window_id,
                                                                   std::string_view name) {
  if (window_id < std::numeric_limits<int32_t>::min() ||
      window_id > std::numeric_limits<int32_t>::max()) {
    return trellune_shared::make_error(
        fmt::format("window id {} does not fit in a signed 32-bit number", window_id));
  }
  auto& ws = platform::window_server();
  CgsStringProperty result;
  result.connection = ws.cgs_default_connection();
  // The window server takes the id as a signed 32-bit number; ours are its unsigned form.
  auto wid = static_cast<platform::WindowId>(static_cast<int32_t>(window_id));
  auto value = ws.cgs_copy_window_property(result.connection, wid, name);
  if (value.ok()) {
    if (const std::string* text = value->as_string()) result.text = *text;
  }
  return result;
}

}  // namespace osx_ffi
