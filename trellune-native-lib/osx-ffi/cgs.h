// Private window-server property reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"
#include "trellune-shared/result.h"

namespace osx_ffi {

struct CgsStringProperty {
  platform::ConnectionId connection = 0;  // the default connection the read went through
  std::string text;                       // empty when the window has no such string property
};

// CGSCopyWindowProperty on the default connection. A window id outside the signed 32-bit range
// is an error; a failed read, a null value or a value that is not a string gives an empty text.
trellune_shared::Result<CgsStringProperty> get_cgs_string_property(int64_t window_id,
                                                                   std::string_view name);

}  // namespace osx_ffi
