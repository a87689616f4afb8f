// One timed listing of the window-list benchmark. Apart from the backend's headers, which Xlib's
// macros (Success, None) would break.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

struct Measure {
  double ms = 0;
  unsigned long requests = 0;
  size_t listed = 0;
};

// A plain Xlib listing: open the display, then each property of each client window in turn.
Measure xlib_listing(const std::string& display);

}  // namespace bench
