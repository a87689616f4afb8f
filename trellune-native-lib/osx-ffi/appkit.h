// AppKit tweaks for the overlay's own windows. Each must run on the main thread (any other
// thread gets the error "must be on the main thread"); a window number that this application
// does not own is ignored.
#pragma once

#include <cstdint>

#include "trellune-shared/result.h"

namespace osx_ffi::appkit {

// Accessory activation policy: no Dock icon, no menu bar.
trellune_shared::Result<void> setup_background_app();
// Out of the Windows menu, no shadow, on all spaces and transient.
trellune_shared::Result<void> prepare_window_to_be_sharing_tab(int64_t window_number);
// Moves the window's top-left corner to (x, y) in global top-left-origin points.
trellune_shared::Result<void> set_position(int64_t window_number, double x, double y);
// Orders the window directly above the other one.
trellune_shared::Result<void> set_window_above(int64_t window_number, int64_t other_number);

}  // namespace osx_ffi::appkit
